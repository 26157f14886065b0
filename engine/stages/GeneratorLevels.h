#pragma once

#include "engine/stages/GeneratorTuning.h"
#include "engine/blocks/OnePole.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include "engine/simd/SseLanes.h"
#endif

namespace korvath::dsp
{
/** Moves the generators' running level once per block towards the block's largest body level; blocks
    without signal leave it alone. The time constants hold whatever block lengths the host delivers. */
inline void updateRunningLevel (float& runningLevel, const float* bodyLevels, int n, const GeneratorTuning& tuning,
                                double sampleRate) noexcept
{
    // Four running maxima keep the loop off one long chain; the largest level is the same in any order.
    auto m0 = 0.0f, m1 = 0.0f, m2 = 0.0f, m3 = 0.0f;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        m0 = std::max (m0, bodyLevels[i]);
        m1 = std::max (m1, bodyLevels[i + 1]);
        m2 = std::max (m2, bodyLevels[i + 2]);
        m3 = std::max (m3, bodyLevels[i + 3]);
    }
    for (; i < n; ++i)
        m0 = std::max (m0, bodyLevels[i]);
    const auto peak = std::max (std::max (m0, m1), std::max (m2, m3));

    if (peak > 0.0001f)
    {
        const auto ms = peak > runningLevel ? tuning.levelAttackMs : tuning.levelReleaseMs;
        runningLevel += (peak - runningLevel) * perBlockCoefficient (ms, sampleRate, n);
    }
}

/** std::max (peak x decay, level), computed with a branch instead of a select, so that while a note
    rises or decays steadily the multiplication is the only operation on the peak's serial chain. */
inline float decayedPeak (float peak, float decay, float level) noexcept
{
    auto decayed = peak * decay;
    if (decayed < level)
    {
        decayed = level;
       #if defined (__GNUC__) && (defined (__x86_64__) || defined (__i386__))
        __asm__ volatile ("" : "+x" (decayed));  // keeps the branch from being turned back into a select
       #endif
    }
    return decayed;
}

/** Sets a decaying value to 0 once it is too small to matter, before it can turn denormal. */
inline void flushTiny (float& value) noexcept
{
    if (std::abs (value) < 1.0e-15f)
        value = 0.0f;
}

/** The gate's edges for one block: gateLow x the running level, and the width over which it opens. */
struct GateEdges
{
    float low, span;

    GateEdges (float runningLevel, const GeneratorTuning& tuning) noexcept
        : low (tuning.gateLow * runningLevel),
          span (std::max ((tuning.gateHigh - tuning.gateLow) * runningLevel, 0.000001f))
    {
    }
};

/** 0 below gateLow x the running level, 1 above gateHigh x the running level, linear between. */
inline float gateOpening (float bodyLevel, const GateEdges& edges) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (bodyLevel - edges.low) / edges.span);
}

#if defined (__SSE2__) || defined (_M_X64)
 #define KORVATH_GENERATOR_LANES 1

/** Operations on four samples at once that the generators' block loops use; each lane does exactly what
    the scalar form does, so the results are the same. */
namespace lanes
{
/** std::min (1.0f, x). */
inline __m128 atMostOne (__m128 x) noexcept { return _mm_min_ps (x, _mm_set1_ps (1.0f)); }

/** gateOpening, juce::jlimit's comparisons included. */
inline __m128 gateOpening (__m128 bodyLevel, const GateEdges& edges) noexcept
{
    const auto x = _mm_div_ps (_mm_sub_ps (bodyLevel, _mm_set1_ps (edges.low)), _mm_set1_ps (edges.span));
    const auto one = _mm_set1_ps (1.0f);
    const auto capped = select (_mm_cmplt_ps (one, x), one, x);
    return _mm_andnot_ps (_mm_cmplt_ps (x, _mm_setzero_ps()), capped);
}
} // namespace lanes
#else
 #define KORVATH_GENERATOR_LANES 0
#endif
} // namespace korvath::dsp
