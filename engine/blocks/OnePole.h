#pragma once

#include <algorithm>
#include <cmath>

namespace korvath::dsp
{
/** Per-sample coefficient of a one-pole smoother with the given time constant; a smoother moves by
    coefficient x (target - value) per sample. Times below 0.1 ms count as 0.1 ms. 1 - exp(-x) is taken
    as -expm1(-x), which keeps its precision in float for long time constants. */
inline float onePoleCoefficient (float ms, double sampleRate) noexcept
{
    return -std::expm1 (-1.0f / (std::max (ms, 0.1f) * 0.001f * (float) sampleRate));
}

/** Coefficient of a smoother that steps once per block: the time constant in ms with a floor of 1 ms,
    over the number of samples the block actually held, so short host blocks keep the same timing. */
inline float perBlockCoefficient (float ms, double sampleRate, int blockSamples) noexcept
{
    const auto blockRate = sampleRate / (double) std::max (1, blockSamples);
    return (float) -std::expm1 (-1.0 / ((double) std::max (ms, 1.0f) * 0.001 * blockRate));
}
} // namespace korvath::dsp
