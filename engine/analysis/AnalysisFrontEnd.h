#pragma once

#include "engine/simd/CpuFeatures.h"
#include "engine/analysis/EnergyAnalyzer.h"
#include "engine/analysis/PitchTracker.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Clang checks the wide helpers' instruction set before it inlines the shared loop into the AVX2
// build, so that build is GCC's (which builds the deliverables); clang builds run the baseline loop.
#if KORVATH_HAS_AVX2_PATH && ! defined (__clang__)
 #define KORVATH_FRONT_END_AVX2 1
#else
 #define KORVATH_FRONT_END_AVX2 0
#endif

namespace korvath::dsp
{
namespace analysis
{
struct BaselineFrontEnd;
struct Avx2FrontEnd;
} // namespace analysis

/** The analysis chain's work on the samples of a block, in one pass so that the recursions
    overlap in the CPU: the channel average, the DC blocker, the tracker's anti-alias sections and
    the analyser's band sections, power sums and resonators. It computes what running the blocker,
    PitchTracker::process and EnergyAnalyzer::process one after another computes.

    The analyser's second sections take the first sections' output one sample later, so that both
    run side by side. Its resonators run ahead with the tuning from before the block; finish()
    keeps that work when the new fundamental leaves the tuning as it was and reruns them when it
    retunes them. */
class AnalysisFrontEnd
{
public:
    struct DcBlocker
    {
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };

    /** Control thread: room for blocks of up to blockSize samples with the analyser as prepared. */
    void prepare (int blockSize, const EnergyAnalyzer& analyser);

    /** Audio thread: mixes buffer's channels into mono (numSamples > 0, at most the prepared
        size) through the blocker and runs the tracker over it, detections included. Windows of
        the analyser that end in the block wait for finish. */
    void process (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker,
                  PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept;

    /** The widest build the pass may use, where the CPU has it (by default the widest there is,
        AVX2); every build computes the same results. */
    void limitBuild (SimdBuild highest) noexcept { highestBuild = highest; }

    /** Audio thread, after process: tells the analyser the block's fundamental, as setFundamental
        before its process would, and reports the windows that ended in the block. */
    void finish (EnergyAnalyzer& analyser, float fundamentalHz) noexcept;

private:
    using Window = EnergyAnalyzer::Window;

    template <typename Lanes, bool withResonators>
    void run (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker, PitchTracker& tracker,
              EnergyAnalyzer& analyser) noexcept;

    template <bool withResonators>
    void runBaseline (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker, PitchTracker& tracker,
                      EnergyAnalyzer& analyser) noexcept;

#if KORVATH_FRONT_END_AVX2
    template <bool withResonators>
    KORVATH_AVX2_TARGET void runAvx2 (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker,
                                      PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept;
#endif
    void rerunResonators (const EnergyAnalyzer& analyser) noexcept;

    std::vector<float> filtered;    // the tracker's anti-aliased samples of the block
    std::vector<Window> completed;  // the analyser windows that ended in the block, in order
    std::vector<int> completedEnds; // the sample index each of them ended before
    int completedCount = 0;
    Window open;                    // the window still open at the end of the block

    const float* blockMono = nullptr;
    int blockLength = 0;
    SimdBuild highestBuild = SimdBuild::avx512;
};
} // namespace korvath::dsp
