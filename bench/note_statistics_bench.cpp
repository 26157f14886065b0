// computeNoteStatistics over the longest history window (3600 s, about 42,000 stored events),
// as the monitor page calls it 30 times a second. Reported as calls per second.
#include "engine/monitor/NoteHistory.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using korvath::dsp::AnalysisEvent;
using korvath::monitor::NoteHistory;

constexpr double eventSpacing = 0.085;

AnalysisEvent benchEvent (std::mt19937& random, double time, int note)
{
    std::uniform_real_distribution<float> level (-50.0f, -10.0f);
    std::uniform_real_distribution<float> confidence (0.4f, 1.0f);

    AnalysisEvent e;
    e.timeSeconds = time;
    e.pitchValid = true;
    e.midiNote = note;
    e.confidence = confidence (random);
    e.fullDb = level (random);
    e.lowBandDb = level (random);
    e.midBandDb = level (random);
    e.highBandDb = level (random);
    e.fundamentalDb = e.fullDb - 3.0f;
    e.secondHarmonicDb = level (random);
    e.thirdHarmonicDb = level (random);
    return e;
}

/** Fills a 3600 s history with runs of 4 to 20 events over notes 10..50. */
struct FullHistory
{
    FullHistory()
    {
        history.settings.windowSeconds = 3600.0f;
        std::uniform_int_distribution<int> noteDist (10, 50), runDist (4, 20);

        while (time < 3600.0)
            pushRun (noteDist (random), runDist (random));
    }

    void pushRun (int note, int length)
    {
        for (int i = 0; i < length; ++i)
            history.push (benchEvent (random, time += eventSpacing, note));
    }

    std::mt19937 random { 42 };
    double time = 0.0;
    NoteHistory history;
};

void statisticsWithNewEvents (benchmark::State& state)
{
    FullHistory full;
    state.counters["events"] = (double) full.history.getEvents().size();

    int note = 30;
    for (auto _ : state)
    {
        // A new event before each call, as while a note is held; the window trims the oldest.
        full.history.push (benchEvent (full.random, full.time += eventSpacing, note));
        benchmark::DoNotOptimize (full.history.computeNoteStatistics());
    }

    state.SetItemsProcessed (state.iterations());
}

void statisticsFullRebuild (benchmark::State& state)
{
    FullHistory full;
    state.counters["events"] = (double) full.history.getEvents().size();

    bool flip = false;
    for (auto _ : state)
    {
        // A changed threshold makes the history rebuild every note from its stored events.
        full.history.settings.minObservedSeconds = (flip = ! flip) ? 0.5f : 0.51f;
        benchmark::DoNotOptimize (full.history.computeNoteStatistics());
    }

    state.SetItemsProcessed (state.iterations());
}

void statisticsWithNothingNew (benchmark::State& state)
{
    FullHistory full;
    state.counters["events"] = (double) full.history.getEvents().size();

    for (auto _ : state)
        benchmark::DoNotOptimize (full.history.computeNoteStatistics());

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (statisticsWithNewEvents)->Unit (benchmark::kMicrosecond);
BENCHMARK (statisticsFullRebuild)->Unit (benchmark::kMicrosecond);
BENCHMARK (statisticsWithNothingNew)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
