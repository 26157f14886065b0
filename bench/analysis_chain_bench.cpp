// The analysis chain, the pitch tracker and the band-energy analyser on a bass tone at 48 kHz
// stereo in 512-sample blocks. Reported as times faster than real time ("realtime_x").
#include "engine/analysis/AnalysisChain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
// The tone length and the realtime_x counter both use this value: 4 s at 48 kHz is 192000 samples,
// exactly 375 blocks of 512.
constexpr int benchSeconds = 4;

std::vector<float> benchTone()
{
    std::vector<float> tone ((size_t) (benchRate * benchSeconds));

    for (size_t i = 0; i < tone.size(); ++i)
    {
        const auto t = (double) i / benchRate;
        // A 55 Hz fundamental at 0.3 plus its octave at 0.1, so every sample stays within ±0.4.
        tone[i] = (float) (0.3 * std::sin (2.0 * 3.141592653589793 * 55.0 * t)
                           + 0.1 * std::sin (2.0 * 3.141592653589793 * 110.0 * t));
    }

    return tone;
}

void reportRealtime (benchmark::State& state)
{
    // Each iteration processes benchSeconds of audio. kIsRate divides the summed seconds by the
    // elapsed time, so the counter reads as audio seconds per second: for example, 3 iterations in
    // 0.1 s give 12 / 0.1 = 120.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * benchSeconds,
                                                       benchmark::Counter::kIsRate);
}

void analysisChain (benchmark::State& state)
{
    const auto tone = benchTone();
    korvath::dsp::AnalysisChain chain;
    chain.prepare (benchRate, benchBlock);
    juce::AudioBuffer<float> block (2, benchBlock);
    // The events and both read-back queues are drained after every block, so the cost of emptying
    // them is part of each block's time.
    std::vector<korvath::dsp::AnalysisEvent> events (64);
    std::vector<float> drained (32768);

    for (auto _ : state)
    {
        // The loop stops at the last whole block; with 375 exact blocks, no samples are left over.
        for (size_t start = 0; start + benchBlock <= tone.size(); start += benchBlock)
        {
            // Both channels receive the same mono tone.
            block.copyFrom (0, 0, tone.data() + start, benchBlock);
            block.copyFrom (1, 0, tone.data() + start, benchBlock);
            chain.process (block);
            chain.popEvents (events.data(), 64);
            chain.readMonitorInput (drained.data(), 32768);
            chain.readSetupInput (drained.data(), 32768);
        }
    }

    reportRealtime (state);
}

void pitchTracker (benchmark::State& state)
{
    const auto tone = benchTone();
    korvath::dsp::PitchTracker tracker;
    // The benchmark argument is cast to a SimdBuild, so the three registered runs (0, 1, 2)
    // compare those builds on the same input.
    tracker.limitBuild ((korvath::dsp::SimdBuild) state.range (0));
    tracker.setSampleRate (benchRate);

    for (auto _ : state)
        for (size_t start = 0; start + benchBlock <= tone.size(); start += benchBlock)
            tracker.process (tone.data() + start, benchBlock);

    // Reading the estimate after the loop keeps the tracking work observable to the optimiser.
    benchmark::DoNotOptimize (tracker.getEstimate());
    reportRealtime (state);
}

void energyAnalyzer (benchmark::State& state)
{
    const auto tone = benchTone();
    korvath::dsp::EnergyAnalyzer analyzer;
    analyzer.prepare (benchRate);
    analyzer.setFundamental (55.0f);
    float sink = 0.0f;
    // Each levels report adds fullDb to sink, and sink is passed to DoNotOptimize afterwards.
    analyzer.onLevels = [&sink] (const korvath::dsp::EnergyAnalyzer::Levels& l) { sink += l.fullDb; };

    for (auto _ : state)
        for (size_t start = 0; start + benchBlock <= tone.size(); start += benchBlock)
            analyzer.process (tone.data() + start, benchBlock);

    benchmark::DoNotOptimize (sink);
    reportRealtime (state);
}
} // namespace

BENCHMARK (analysisChain)->Unit (benchmark::kMillisecond);
// Registers three runs of the tracker, one for each argument.
BENCHMARK (pitchTracker)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (energyAnalyzer)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
