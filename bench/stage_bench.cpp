// Each stage on its own, and the analysis chain, over the synthesised bass performance at 48 kHz
// stereo in blocks; prints times faster than real time per stage, on one thread. The analysis
// results the stages need are worked out once beforehand, so each figure is the stage alone.
//
//   stage_bench [--block 512] [--seconds 30] [--repeat 3] [--only "widener on"]
//   (the best of the repeats is printed; --only times just the named figure, for profiling)

#include "bench/BenchPerformance.h"
#include "engine/analysis/AnalysisChain.h"
#include "engine/stages/AutoComp.h"
#include "engine/stages/Harmonics.h"
#include "engine/stages/PresenceEq.h"
#include "engine/stages/Saturator.h"
#include "engine/stages/SubSynth.h"
#include "engine/stages/Widener.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
using namespace korvath::dsp;

// The analysis and every stage are prepared at this fixed rate, and the synthesised input is made
// at it too.
constexpr double stageRate = 48000.0;

// What the analysis chain reported for one block: its pitch estimate, its onset offset (-1 unless
// set), and three harmonic levels in dB.
struct BlockAnalysis
{
    PitchEstimate estimate;
    int onset = -1;
    std::array<float, 3> harmonicLevels {};
};

// Holds the mono mix and body levels per sample, plus one BlockAnalysis per block. The blocks are
// looked up by the block count timePass keeps, so analyse and timePass must use the same block
// size.
struct Analysed
{
    std::vector<float> mono;
    std::vector<float> bodyLevels;  // the sub synthesiser's, which the harmonics generator shares
    std::vector<BlockAnalysis> blocks;
};

// Runs the chain once over a copy of the input, because the chain writes into the block it is
// given. For each block it records the chain's mono signal, the body follower's levels for those
// samples, and the chain's pitch, onset and harmonic results.
Analysed analyse (const juce::AudioBuffer<float>& input, int blockSize)
{
    AnalysisChain chain;
    chain.prepare (stageRate, blockSize);
    Analysed result;
    result.mono.resize ((size_t) input.getNumSamples());
    result.bodyLevels.resize ((size_t) input.getNumSamples());
    const GeneratorTuning tuning;
    BandLevelFollower bodyFollower;
    bodyFollower.prepare (stageRate, 250.0f, 0.0f, tuning.followerAttackMs, tuning.followerReleaseMs);
    juce::AudioBuffer<float> copy (input);

    for (int pos = 0; pos < input.getNumSamples(); pos += blockSize)
    {
        const auto n = juce::jmin (blockSize, input.getNumSamples() - pos);
        juce::AudioBuffer<float> block (copy.getArrayOfWritePointers(), 2, pos, n);
        // process must run first, because the mono buffer and the estimates read after it belong
        // to this block.
        chain.process (block);
        std::copy_n (chain.getMonoBuffer(), n, result.mono.begin() + pos);
        bodyFollower.process (chain.getMonoBuffer(), result.bodyLevels.data() + pos, n);
        result.blocks.push_back ({ chain.getPitchEstimate(), chain.getOnsetOffset(), chain.getHarmonicLevelsDb() });
    }
    return result;
}

/** Times one pass of processBlock (block buffer, mono, n, block index) over a fresh copy of the input. */
double timePass (const juce::AudioBuffer<float>& input, const Analysed& analysed, int blockSize,
                 const std::function<void (juce::AudioBuffer<float>&, const float*, int, size_t)>& processBlock)
{
    // A fresh copy is made for each pass before the clock starts. Every repeat therefore processes
    // the same unprocessed input, and the copy itself is not timed.
    juce::AudioBuffer<float> output (input);
    const auto start = std::chrono::steady_clock::now();
    size_t index = 0;
    for (int pos = 0; pos < output.getNumSamples(); pos += blockSize, ++index)
    {
        const auto n = juce::jmin (blockSize, output.getNumSamples() - pos);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, pos, n);
        // The mono pointer is moved to this block's first sample, and index counts blocks from 0,
        // matching analysed.blocks.
        processBlock (block, analysed.mono.data() + pos, n, index);
    }
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    const korvath::bench::BenchOptions option (argc, argv);

    const auto blockSize = juce::jlimit (1, 8192, option ("--block", "512").getIntValue());
    const auto seconds = juce::jlimit (1.0, 600.0, option ("--seconds", "30").getDoubleValue());
    // Repeats are clamped to 1..50, and the fastest pass is the one kept.
    const auto repeats = juce::jlimit (1, 50, option ("--repeat", "3").getIntValue());
    const auto only = option ("--only", {});

    const auto input = korvath::bench::synthesisePerformance (stageRate, seconds);
    const auto analysed = analyse (input, blockSize);
    const PlaybackProfile profile;

    std::cout << "stage_bench: " << seconds << " s at " << stageRate << " Hz, stereo, blocks of " << blockSize
              << ", best of " << repeats << "\n";

    // Skips every name but the exact text of --only. prepare is called before each repeat, outside
    // the timing. The printed figure is seconds over the best time, e.g. 30 s in 0.1 s gives 300.
    auto report = [&] (const char* name, const std::function<void()>& prepare,
                       const std::function<void (juce::AudioBuffer<float>&, const float*, int, size_t)>& processBlock)
    {
        if (only.isNotEmpty() && only != name)
            return;

        auto best = 1.0e9;
        for (int r = 0; r < repeats; ++r)
        {
            prepare();
            best = std::min (best, timePass (input, analysed, blockSize, processBlock));
        }
        std::cout << "  " << name << ": " << juce::roundToInt (seconds / best) << " times faster than real time\n";
    };

    // This chain is separate from the one analyse used, and it processes the blocks in place.
    AnalysisChain chain;
    report ("analysis chain", [&] { chain.prepare (stageRate, blockSize); },
            [&] (juce::AudioBuffer<float>& block, const float*, int, size_t) { chain.process (block); });

    // Each stage is timed disabled and then enabled, under names such as "widener off" and
    // "widener on".
    for (const auto enabled : { false, true })
    {
        const juce::String state (enabled ? " on" : " off");

        SubSynth sub;
        SubSynth::Params subParams;
        subParams.enabled = enabled;
        // toRawUTF8 points into a temporary String that lives only until report returns, so report
        // must not keep the name.
        report (("sub" + state).toRawUTF8(), [&] { sub.prepare (stageRate, blockSize); },
                [&] (juce::AudioBuffer<float>& block, const float* mono, int n, size_t index)
                {
                    const auto& a = analysed.blocks[index];
                    sub.process (block, mono, n, a.estimate, a.onset, profile, subParams);
                });

        Harmonics harmonics;
        report (("harmonics" + state).toRawUTF8(), [&] { harmonics.prepare (stageRate, blockSize); },
                [&] (juce::AudioBuffer<float>& block, const float* mono, int n, size_t index)
                {
                    const auto& a = analysed.blocks[index];
                    // The harmonic parameters are rebuilt for each block from that block's
                    // analysed levels, taken in order: fundamental, second, third.
                    Harmonics::Params params;
                    params.enabled = enabled;
                    params.fundamentalDb = a.harmonicLevels[0];
                    params.secondHarmonicDb = a.harmonicLevels[1];
                    params.thirdHarmonicDb = a.harmonicLevels[2];
                    // Subtracting the start of analysed.mono from mono gives the block's sample
                    // position, so body points at the body levels for the same samples: block 3 at
                    // 512 gives position 1536.
                    const auto* body = analysed.bodyLevels.data() + (mono - analysed.mono.data());
                    harmonics.process (block, mono, n, a.estimate, a.onset, profile, params, body);
                });

        PresenceEq eq;
        PresenceEq::Params eqParams;
        eqParams.enabled = enabled;
        report (("presence" + state).toRawUTF8(), [&] { eq.prepare (stageRate, 2); },
                [&] (juce::AudioBuffer<float>& block, const float*, int n, size_t index)
                { eq.process (block, n, analysed.blocks[index].estimate, profile, eqParams); });

        Widener widener;
        Widener::Params wideParams;
        wideParams.enabled = enabled;
        report (("widener" + state).toRawUTF8(), [&] { widener.prepare (stageRate, blockSize); },
                [&] (juce::AudioBuffer<float>& block, const float*, int n, size_t)
                { widener.process (block, n, profile, wideParams); });

        AutoComp comp;
        report (("compressor" + state).toRawUTF8(), [&] { comp.prepare (stageRate); },
                [&] (juce::AudioBuffer<float>& block, const float*, int n, size_t)
                { comp.process (block, n, enabled, 100.0f, false); });

        Saturator saturator;
        Saturator::Params satParams;
        satParams.enabled = enabled;
        report (("saturator" + state).toRawUTF8(), [&] { saturator.prepare (stageRate, blockSize, 2); },
                [&] (juce::AudioBuffer<float>& block, const float*, int n, size_t)
                { saturator.process (block, n, satParams); });
    }
    return 0;
}
