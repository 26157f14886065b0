#pragma once

#include "engine/blocks/TransposedSection.h"
#include "engine/simd/SseLanes.h"

#include <juce_core/juce_core.h>

#include <array>

namespace korvath::dsp
{
/** The widener's four high-pass sections in series as a skewed pipeline in SIMD lanes: at step t,
    lane k runs section k on sample t - k, fed by lane k - 1's output of the step before. Each lane
    does exactly the operations of TransposedSection::process, so the samples are the same as
    running the sections one after another; the steps overlap instead of waiting for each other. */
struct WidenerCascade
{
    static constexpr int latency = 3;

    __m128 b0, b1, b2, a1, a2, s1, s2;
    __m128 previous = _mm_setzero_ps();

    forcedinline explicit WidenerCascade (const std::array<TransposedSection, 4>& sections) noexcept
        : b0 (lanes::gather (sections, &TransposedSection::b0)), b1 (lanes::gather (sections, &TransposedSection::b1)),
          b2 (lanes::gather (sections, &TransposedSection::b2)), a1 (lanes::gather (sections, &TransposedSection::a1)),
          a2 (lanes::gather (sections, &TransposedSection::a2)), s1 (lanes::gather (sections, &TransposedSection::s1)),
          s2 (lanes::gather (sections, &TransposedSection::s2))
    {
    }

    void storeState (std::array<TransposedSection, 4>& sections) const noexcept
    {
        lanes::scatter (sections, &TransposedSection::s1, s1);
        lanes::scatter (sections, &TransposedSection::s2, s2);
    }

    /** The first section's input: a non-finite mid sample must not latch the filter, it enters as silence. */
    static forcedinline __m128 input (const float* mid) noexcept { return lanes::finiteOrZero (_mm_load_ss (mid)); }

    /** One step with every lane busy; returns the last section's output (sample t - 3) in lane 3. */
    forcedinline __m128 step (__m128 firstInput) noexcept
    {
        const auto x = lanes::shiftedUp (previous, firstInput);
        const auto y = _mm_add_ps (_mm_mul_ps (b0, x), s1);
        s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y));
        previous = y;
        return y;
    }

    /** A step while the pipeline fills or drains: lanes outside the mask keep their state. */
    forcedinline __m128 maskedStep (__m128 firstInput, __m128 busy) noexcept
    {
        const auto oldS1 = s1, oldS2 = s2;
        const auto y = step (firstInput);
        s1 = lanes::select (busy, s1, oldS1);
        s2 = lanes::select (busy, s2, oldS2);
        return y;
    }

    /** Lanes k with 0 <= t - k < count, i.e. the sections that have a sample at step t. */
    static forcedinline __m128 busyLanes (int t, int count) noexcept
    {
        return lanes::lanesWithSample (t, count, _mm_setr_epi32 (0, 1, 2, 3));
    }

    static forcedinline float lastLane (__m128 y) noexcept
    {
        return _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));
    }

};
} // namespace korvath::dsp
