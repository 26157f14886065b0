#pragma once

#include "engine/blocks/Biquad.h"

namespace korvath::dsp
{
/** Optional high-pass, fourth-order low-pass and a peak follower: the per-sample level of a signal's low band. */
struct BandLevelFollower
{
    double sampleRate = 48000.0;
    float lowPassHz = 250.0f;
    bool hasHighPass = false;
    Biquad highPass, lowPass1, lowPass2;
    float level = 0.0f;
    float attackCoeff = 0.1f;
    float releaseCoeff = 0.01f;

    /** A high-pass frequency of 0 or less means no high-pass. Clears the sections' state and the level. */
    void prepare (double newSampleRate, float newLowPassHz, float highPassHz, float attackMs, float releaseMs) noexcept;

    /** Writes one level per input sample; input and output may not overlap. */
    void process (const float* input, float* output, int n) noexcept;

    /** Two followers over the same input in one loop, so that their recurrences overlap; each computes
        exactly what its own process would. */
    static void processPair (BandLevelFollower& first, BandLevelFollower& second, const float* input,
                             float* firstOutput, float* secondOutput, int n) noexcept;

    void resetState() noexcept;

private:
    void flushTinyState() noexcept;
};
} // namespace korvath::dsp
