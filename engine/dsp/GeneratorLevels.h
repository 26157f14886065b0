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
    float lanes[4] {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            lanes[k] = std::max (lanes[k], bodyLevels[i + k]);
    for (; i < n; ++i)
        lanes[0] = std::max (lanes[0], bodyLevels[i]);
    const auto peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));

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
