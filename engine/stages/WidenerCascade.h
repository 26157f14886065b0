#pragma once

#include "engine/blocks/TransposedSection.h"

#include <juce_core/juce_core.h>

#include <array>
#include <emmintrin.h>
#include <limits>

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

    explicit WidenerCascade (const std::array<TransposedSection, 4>& sections) noexcept
    {
        auto lanes = [&sections] (float TransposedSection::*field) noexcept
        { return _mm_setr_ps (sections[0].*field, sections[1].*field, sections[2].*field, sections[3].*field); };
        b0 = lanes (&TransposedSection::b0);
        b1 = lanes (&TransposedSection::b1);
        b2 = lanes (&TransposedSection::b2);
        a1 = lanes (&TransposedSection::a1);
        a2 = lanes (&TransposedSection::a2);
        s1 = lanes (&TransposedSection::s1);
        s2 = lanes (&TransposedSection::s2);
    }

    void storeState (std::array<TransposedSection, 4>& sections) const noexcept
    {
        alignas (16) float v1[4], v2[4];
        _mm_store_ps (v1, s1);
        _mm_store_ps (v2, s2);
        for (size_t k = 0; k < 4; ++k)
            sections[k].s1 = v1[k], sections[k].s2 = v2[k];
    }

    /** The first section's input: a non-finite mid sample must not latch the filter, it enters as silence. */
    static forcedinline __m128 input (const float* mid) noexcept
    {
        const auto x = _mm_load_ss (mid);
        const auto magnitude = _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        return _mm_and_ps (_mm_cmplt_ss (magnitude, _mm_set_ss (std::numeric_limits<float>::infinity())), x);
    }

    /** One step with every lane busy; returns the last section's output (sample t - 3) in lane 3. */
    forcedinline __m128 step (__m128 firstInput) noexcept
    {
        // Lanes 0..2 of the previous output move up one lane; shuffles stay in the float domain.
        const auto x = _mm_move_ss (_mm_shuffle_ps (previous, previous, _MM_SHUFFLE (2, 1, 0, 0)), firstInput);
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
        s1 = _mm_or_ps (_mm_and_ps (busy, s1), _mm_andnot_ps (busy, oldS1));
        s2 = _mm_or_ps (_mm_and_ps (busy, s2), _mm_andnot_ps (busy, oldS2));
        return y;
    }

    /** Lanes k with 0 <= t - k < count, i.e. the sections that have a sample at step t. */
    static forcedinline __m128 busyLanes (int t, int count) noexcept
    {
        const auto lane = _mm_setr_epi32 (0, 1, 2, 3);
        const auto started = _mm_cmpgt_epi32 (_mm_set1_epi32 (t + 1), lane);
        const auto notDone = _mm_cmpgt_epi32 (lane, _mm_set1_epi32 (t - count));
        return _mm_castsi128_ps (_mm_and_si128 (started, notDone));
    }

    static forcedinline float lastLane (__m128 y) noexcept
    {
        return _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3)));
    }
};
} // namespace korvath::dsp
