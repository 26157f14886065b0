#pragma once

#include "engine/blocks/BandLevelFollower.h"
#include "engine/simd/CpuFeatures.h"

namespace korvath::dsp
{
/** True where followPairInLanes has a SIMD build; elsewhere it must not be called. */
bool followerPairLanesAvailable() noexcept;


/** The sub synthesiser's two followers over one input: wide (low-passes only) and narrow (high-pass and
    low-passes). Their five sections and two peak followers run in SIMD lanes as a skewed pipeline: the
    section in lane k works on the sample that left lane k - 1 two steps earlier, so no lane waits on
    another within a step. Each lane does exactly the operations of Biquad::processSample and the peak
    step of BandLevelFollower::process, in the same order, so the levels and the state left behind are
    those of the scalar followers. The tiny-state flush is left to the caller. */
void followPairInLanes (BandLevelFollower& wide, BandLevelFollower& narrow, const float* input,
                        float* wideOutput, float* narrowOutput, int n, SimdBuild build = SimdBuild::avx2) noexcept;
} // namespace korvath::dsp
