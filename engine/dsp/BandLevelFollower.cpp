#include "engine/dsp/BandLevelFollower.h"

#include "engine/dsp/OnePole.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
constexpr float followerQ = 0.70710677f;
}

void BandLevelFollower::prepare (double newSampleRate, float newLowPassHz, float highPassHz,
                                 float attackMs, float releaseMs) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    lowPassHz = newLowPassHz;
    hasHighPass = highPassHz > 0.0f;
    if (hasHighPass)
        makeHighPassBiquad (highPass, sampleRate, highPassHz, followerQ);
    makeLowPassBiquad (lowPass1, sampleRate, lowPassHz, followerQ);
    makeLowPassBiquad (lowPass2, sampleRate, lowPassHz, followerQ);
    attackCoeff = onePoleCoefficient (attackMs, sampleRate);
    releaseCoeff = onePoleCoefficient (releaseMs, sampleRate);
    resetState();
}

void BandLevelFollower::resetState() noexcept
{
    highPass.resetState();
    lowPass1.resetState();
    lowPass2.resetState();
    level = 0.0f;
}

void BandLevelFollower::process (const float* input, float* output, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        auto x = input[i];
        if (hasHighPass)
            x = highPass.processSample (x);
        x = lowPass2.processSample (lowPass1.processSample (x));
        const auto v = std::abs (x);
        level += (v - level) * (v > level ? attackCoeff : releaseCoeff);
        output[i] = level;
    }

    highPass.flushDenormals();
    lowPass1.flushDenormals();
    lowPass2.flushDenormals();
    if (level < 1.0e-15f)
        level = 0.0f;
}
} // namespace korvath::dsp
