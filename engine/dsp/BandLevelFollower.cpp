/*
 * Turns an input block into a per-sample envelope. An optional high-pass and two identical
 * low-pass biquads band-limit the signal. A peak follower then rises with the attack coefficient
 * and falls with the release one. prepare must run before process; it rebuilds the coefficients
 * and clears the state.
 */
#include "engine/dsp/BandLevelFollower.h"

#include "engine/dsp/OnePole.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
// Butterworth Q for each section; the two low-pass sections in cascade are -6 dB at the cutoff.
constexpr float followerQ = 0.70710677f;
}

void BandLevelFollower::prepare (double newSampleRate, float newLowPassHz, float highPassHz,
                                 float attackMs, float releaseMs) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    lowPassHz = newLowPassHz;
    // With no high-pass its coefficients are left as they were, and process skips that section.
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

namespace
{
/** The follower's loop over local copies of its state, so that nothing is reloaded from memory
    per sample (the output may alias any float). */
template <bool withHighPass>
void followBlock (BandLevelFollower& f, const float* input, float* output, int n) noexcept
{
    // The state is copied in here and written back after the loop, so the object holds it only
    // between blocks.
    auto highPass = f.highPass, lowPass1 = f.lowPass1, lowPass2 = f.lowPass2;
    auto level = f.level;
    const auto attack = f.attackCoeff, release = f.releaseCoeff;

    for (int i = 0; i < n; ++i)
    {
        auto x = input[i];
        if constexpr (withHighPass)
            x = highPass.processSample (x);
        x = lowPass2.processSample (lowPass1.processSample (x));
        const auto v = std::abs (x);
        // Example: level 0, v 1 and attack coefficient 0.1 give a level of 0.1 after one sample.
        level += (v - level) * (v > level ? attack : release);
        output[i] = level;
    }

    f.highPass = highPass;
    f.lowPass1 = lowPass1;
    f.lowPass2 = lowPass2;
    f.level = level;
}
} // namespace

// The high-pass choice is made once per block through the template, not per sample.
void BandLevelFollower::process (const float* input, float* output, int n) noexcept
{
    if (hasHighPass)
        followBlock<true> (*this, input, output, n);
    else
        followBlock<false> (*this, input, output, n);

    // Flushing runs after the block, so tiny values may persist within a block but do not carry
    // over to the next.
    highPass.flushDenormals();
    lowPass1.flushDenormals();
    lowPass2.flushDenormals();
    if (level < 1.0e-15f)
        level = 0.0f;
}
} // namespace korvath::dsp
