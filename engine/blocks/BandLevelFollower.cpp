/*
 * Filters a signal down to its low band and follows that band's peak level, giving one level per
 * sample. prepare designs the optional high-pass and two low-pass sections, then clears all state.
 * process and processPair copy the state into a LocalFollower, step each sample and write the
 * state back. After each block they flush tiny state values to zero.
 */
#include "engine/blocks/BandLevelFollower.h"

#include "engine/blocks/FollowerPairLanes.h"
#include "engine/blocks/OnePole.h"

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
    // A rate of 0, a negative rate or NaN falls back to 48 kHz, so the coefficient designs never
    // divide by zero.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    lowPassHz = newLowPassHz;
    hasHighPass = highPassHz > 0.0f;
    // Without a high-pass, its section keeps whatever coefficients it had, and the block loops
    // never run it.
    if (hasHighPass)
        makeHighPassBiquad (highPass, sampleRate, highPassHz, followerQ);
    makeLowPassBiquad (lowPass1, sampleRate, lowPassHz, followerQ);
    makeLowPassBiquad (lowPass2, sampleRate, lowPassHz, followerQ);
    attackCoeff = onePoleCoefficient (attackMs, sampleRate);
    releaseCoeff = onePoleCoefficient (releaseMs, sampleRate);
    // The coefficient designs leave section state alone, so this clear is what starts the follower
    // from silence.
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
/** The follower's state as locals, so that a block loop keeps it in registers instead of reloading it
    per sample (an output array may alias any float). */
template <bool withHighPass>
struct LocalFollower
{
    Biquad highPass, lowPass1, lowPass2;
    float level, attack, release;

    explicit LocalFollower (const BandLevelFollower& f) noexcept
        : highPass (f.highPass), lowPass1 (f.lowPass1), lowPass2 (f.lowPass2),
          level (f.level), attack (f.attackCoeff), release (f.releaseCoeff)
    {
    }

    float step (float x) noexcept
    {
        if constexpr (withHighPass)
            x = highPass.processSample (x);
        x = lowPass2.processSample (lowPass1.processSample (x));
        const auto v = std::abs (x);
        // The level attacks while the magnitude rises above it and releases otherwise. For
        // example, level 0.2, magnitude 1.0 and attack 0.1 give 0.2 + 0.8 × 0.1 = 0.28.
        level += (v - level) * (v > level ? attack : release);
        return level;
    }

    // Only filter state and the level change during a block, so the coefficients are not written
    // back.
    void storeTo (BandLevelFollower& f) const noexcept
    {
        f.highPass = highPass;
        f.lowPass1 = lowPass1;
        f.lowPass2 = lowPass2;
        f.level = level;
    }
};

template <bool withHighPass>
void followBlock (BandLevelFollower& f, const float* input, float* output, int n) noexcept
{
    LocalFollower<withHighPass> local (f);
    for (int i = 0; i < n; ++i)
        output[i] = local.step (input[i]);
    local.storeTo (f);
}

template <bool firstHighPass, bool secondHighPass>
void followPair (BandLevelFollower& first, BandLevelFollower& second, const float* input,
                 float* firstOutput, float* secondOutput, int n) noexcept
{
    LocalFollower<firstHighPass> a (first);
    LocalFollower<secondHighPass> b (second);
    for (int i = 0; i < n; ++i)
    {
        firstOutput[i] = a.step (input[i]);
        // Both followers see the same input sample but keep separate state, so the interleaving
        // changes neither result.
        secondOutput[i] = b.step (input[i]);
    }
    a.storeTo (first);
    b.storeTo (second);
}
} // namespace

void BandLevelFollower::process (const float* input, float* output, int n) noexcept
{
    if (hasHighPass)
        followBlock<true> (*this, input, output, n);
    else
        followBlock<false> (*this, input, output, n);

    // The flush runs once per block, keeping the check out of the per-sample loop.
    flushTinyState();
}

void BandLevelFollower::processPair (BandLevelFollower& first, BandLevelFollower& second, const float* input,
                                     float* firstOutput, float* secondOutput, int n) noexcept
{
    if (first.hasHighPass && second.hasHighPass)
        followPair<true, true> (first, second, input, firstOutput, secondOutput, n);
    else if (first.hasHighPass)
        followPair<true, false> (first, second, input, firstOutput, secondOutput, n);
    else if (second.hasHighPass && followerPairLanesAvailable())
        followPairInLanes (first, second, input, firstOutput, secondOutput, n);
    else if (second.hasHighPass)
        followPair<false, true> (first, second, input, firstOutput, secondOutput, n);
    else
        followPair<false, false> (first, second, input, firstOutput, secondOutput, n);

    first.flushTinyState();
    second.flushTinyState();
}

void BandLevelFollower::flushTinyState() noexcept
{
    highPass.flushDenormals();
    lowPass1.flushDenormals();
    lowPass2.flushDenormals();
    if (level < 1.0e-15f)
        level = 0.0f;
}
} // namespace korvath::dsp
