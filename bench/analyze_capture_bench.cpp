// analyzeCapture over a 180 s capture of 48 kHz bass: notes across the range with decays and
// rests. Reported as times faster than real time ("realtime_x"); the goal is at least 400.
#include "engine/learn/PerNoteAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double captureRate = 48000.0;
// 180 s at 48 kHz is 8640000 samples.
constexpr double captureSeconds = 180.0;

korvath::learn::CaptureSegment makeBassCapture()
{
    const int notes[] { 28, 31, 33, 35, 36, 38, 40, 43, 45, 47, 33, 40 };
    std::vector<float> samples;
    samples.reserve ((size_t) (captureRate * captureSeconds));

    for (int i = 0; samples.size() < (size_t) (captureRate * captureSeconds); ++i)
    {
        const auto hz = 440.0 * std::pow (2.0, (notes[i % 12] - 69) / 12.0);
        // Note length cycles through 0.4 to 0.8 s with i % 5, rests through 0, 0.08 and 0.16 s
        // with i % 3, and amplitude through 0.1 to 0.25 with i % 4; with the 12-note list, the
        // combinations repeat only every 60 notes.
        const auto noteLength = (size_t) (captureRate * (0.4 + 0.1 * (i % 5)));
        const auto restLength = (size_t) (captureRate * 0.08 * (i % 3));
        const auto amplitude = 0.1 + 0.05 * (i % 4);

        for (size_t n = 0; n < noteLength; ++n)
        {
            const auto t = (double) n / captureRate;
            // A 10 ms linear attack, then a decay with a 0.6 s time constant; the phase restarts
            // from zero with each note.
            const auto env = std::min (1.0, t / 0.01) * std::exp (-t / 0.6);
            const auto phase = 2.0 * 3.141592653589793 * hz * t;
            samples.push_back ((float) (amplitude * env * (std::sin (phase) + 0.4 * std::sin (2.0 * phase) + 0.2 * std::sin (3.0 * phase))));
        }
        samples.insert (samples.end(), restLength, 0.0f);
    }

    // The last note or rest can run past the target, so the vector is trimmed to exactly
    // captureSeconds.
    samples.resize ((size_t) (captureRate * captureSeconds));
    korvath::learn::CaptureSegment segment;
    segment.append (samples.data(), (int) samples.size(), 512);
    return segment;
}

void analyzeCaptureBench (benchmark::State& state)
{
    // analyzeCapture takes a list of segments; here the list holds one.
    const std::vector<korvath::learn::CaptureSegment> capture { makeBassCapture() };

    for (auto _ : state)
        benchmark::DoNotOptimize (korvath::learn::analyzeCapture (capture, captureRate));

    // Each iteration covers 180 s of audio, so the rate reads as a multiple of real time.
    state.counters["realtime_x"] = benchmark::Counter ((double) state.iterations() * captureSeconds,
                                                       benchmark::Counter::kIsRate);
}
} // namespace

// Runs exactly three iterations instead of letting the library choose the count.
BENCHMARK (analyzeCaptureBench)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_MAIN();
