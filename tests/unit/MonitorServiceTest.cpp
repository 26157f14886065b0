#include "engine/analysis/AnalysisChain.h"
#include "engine/monitor/MonitorService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using korvath::dsp::AnalysisChain;
using korvath::dsp::AnalysisEvent;
using korvath::monitor::MonitorService;

namespace
{
constexpr double monitorTestRate = 48000.0;
constexpr int monitorTestBlock = 512;
constexpr int monitorWindowSamples = 4080; // the analyser's window: 0.085 s at 48 kHz

/** Runs a loud 55 Hz sine through the chain until it has queued `events` analysis events. */
void queueAnalysisEvents (AnalysisChain& chain, int events, double& phase)
{
    juce::AudioBuffer<float> block (1, monitorTestBlock);
    const auto total = (long long) events * monitorWindowSamples;

    for (long long done = 0; done < total; done += monitorTestBlock)
    {
        const auto n = (int) std::min<long long> (monitorTestBlock, total - done);
        block.setSize (1, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            block.setSample (0, i, 0.5f * (float) std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 55.0 / monitorTestRate;
        }
        chain.process (block);
    }
}
} // namespace

struct MonitorServiceTest : ::testing::Test
{
    MonitorServiceTest()
    {
        chain->prepare (monitorTestRate, monitorTestBlock);
    }

    std::unique_ptr<AnalysisChain> chain = std::make_unique<AnalysisChain>();
    std::unique_ptr<MonitorService> monitor = std::make_unique<MonitorService> (*chain);
    double phase = 0.0;
};

TEST_F (MonitorServiceTest, StartsWithDefaultsAndAnEmptyHistory)
{
    EXPECT_EQ (monitor->chain, chain.get());
    EXPECT_FALSE (monitor->latestEvent.pitchValid);
    EXPECT_EQ (monitor->latestEvent.midiNote, -1);
    EXPECT_EQ (monitor->latestEvent.fullDb, -120.0f);
    EXPECT_EQ (monitor->history.settings.windowSeconds, 300.0f);
    EXPECT_TRUE (monitor->history.getEvents().empty());

    monitor->timerCallback();
    EXPECT_EQ (monitor->latestEvent.midiNote, -1);
    EXPECT_TRUE (monitor->history.getEvents().empty());
}

TEST_F (MonitorServiceTest, OneTickDrainsEveryQueuedEventInBatches)
{
    // 150 events need three batches (64, 64, 22); one tick must take them all and keep the last.
    queueAnalysisEvents (*chain, 150, phase);

    monitor->timerCallback();

    AnalysisEvent leftover;
    EXPECT_EQ (chain->popEvents (&leftover, 1), 0);
    EXPECT_NEAR (monitor->latestEvent.timeSeconds, 150 * 0.085, 1e-6);
    EXPECT_GT (monitor->latestEvent.fullDb, -72.0f);

    // The sine was held throughout, so once the tracker settled every event joined one stored run.
    const auto& events = monitor->history.getEvents();
    ASSERT_GT (events.size(), 100u);
    EXPECT_EQ (events.back().timeSeconds, monitor->latestEvent.timeSeconds);
    EXPECT_EQ (events.back().midiNote, 33);

    const auto stats = monitor->history.computeNoteStatistics();
    EXPECT_TRUE (stats[33 - 12].observed);

    // The next tick with nothing queued changes nothing.
    const auto stored = events.size();
    monitor->timerCallback();
    EXPECT_EQ (monitor->history.getEvents().size(), stored);

    queueAnalysisEvents (*chain, 10, phase);
    monitor->timerCallback();
    EXPECT_EQ (monitor->history.getEvents().size(), stored + 10);
    EXPECT_NEAR (monitor->latestEvent.timeSeconds, 160 * 0.085, 1e-6);
}
