#pragma once

#include "engine/dsp/GeneratorTuning.h"
#include "engine/dsp/OnePole.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>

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

/** Sets a decaying value to 0 once it is too small to matter, before it can turn denormal. */
inline void flushTiny (float& value) noexcept
{
    if (std::abs (value) < 1.0e-15f)
        value = 0.0f;
}

/** 0 below gateLow x the running level, 1 above gateHigh x the running level, linear between. */
inline float gateOpening (float bodyLevel, float runningLevel, const GeneratorTuning& tuning) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (bodyLevel - tuning.gateLow * runningLevel)
                                         / std::max ((tuning.gateHigh - tuning.gateLow) * runningLevel, 0.000001f));
}
} // namespace korvath::dsp
