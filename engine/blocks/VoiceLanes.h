#pragma once

#include "engine/simd/CpuFeatures.h"
#include "engine/blocks/SineVoice.h"

namespace korvath::dsp
{
/** True where the functions below have a SIMD build; elsewhere they must not be called. */
bool voiceLanesAvailable() noexcept;

/** Samples per call of the render functions below, so that callers can keep their output on the stack. */
constexpr int voiceLaneChunk = 256;

/** One voice over the block's samples firstIndex to firstIndex + count - 1 (restarts are matched
    against those indices), exactly as its renderAdd computes them: first the voice's recurrences,
    then the sines, two samples at a time in SIMD lanes, free of those recurrences. Writes the samples,
    counted from firstIndex, to output; count is at most voiceLaneChunk. Where the CPU has AVX2 (and
    build allows it) the sines run four at a time, with the same results. */
void renderVoiceInLanes (SineVoice& voice, const float* targets, float* output, int firstIndex, int count,
                         SimdBuild build = SimdBuild::avx2) noexcept;

/** Two voices side by side in SIMD lanes, likewise: each lane does exactly the operations of one voice,
    so both end where their own renderAdd would leave them. */
void renderVoicePairInLanes (SineVoice& first, const float* firstTargets, SineVoice& second,
                             const float* secondTargets, float* firstOutput, float* secondOutput,
                             int firstIndex, int count, SimdBuild build = SimdBuild::avx2) noexcept;

/** Adds voices' samples into every channel from sample firstIndex on, the first voice and then the
    second (which may be null), each only where it is not 0: what renderAdd of each in turn adds. */
void addVoices (float* const* channels, int numChannels, int firstIndex, const float* first,
                const float* second, int count) noexcept;
} // namespace korvath::dsp
