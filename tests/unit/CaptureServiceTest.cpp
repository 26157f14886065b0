#include "engine/learn/LearnCaptureService.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using korvath::learn::CaptureState;
using korvath::learn::LearnCaptureService;

namespace
{
constexpr double captureTestRate = 8000.0;
constexpr std::int64_t captureTestLimit = 1440000; // 180 s at 8 kHz

bool pumpCaptureMessagesUntil (const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

/** Sample n of the test input: its index, or a 55 Hz bass tone. */
float captureIndexSample (std::int64_t n) { return (float) n; }
float captureToneSample (std::int64_t n) { return 0.2f * (float) std::sin (6.283185307179586 * 55.0 * (double) n / captureTestRate); }

/** Pushes samples [from, to) in blocks of 512 through the audio-thread entry point, ticking the
    timer every 16384 samples; onTick runs after each tick. */
void feedCaptureService (LearnCaptureService& s, bool manual, std::int64_t from, std::int64_t to,
                         float (*sample) (std::int64_t), const std::function<void()>& onTick = {})
{
    float block[512];
    int sinceTick = 0;
    for (auto n = from; n < to;)
    {
        const auto count = (int) std::min<std::int64_t> (512, to - n);
        for (int i = 0; i < count; ++i)
            block[i] = sample (n + i);
        if (manual)
            s.pushCaptureAudio (block, count);
        else
            s.pushAutoAudio (block, count);
        n += count;
        sinceTick += count;

        if (sinceTick >= 16384 || n == to)
        {
            sinceTick = 0;
            s.timerCallback();
            if (onTick)
                onTick();
        }
    }
}

std::int64_t capturedSampleCount (const LearnCaptureService& s)
{
    std::int64_t total = 0;
    for (const auto& seg : s.segments)
        total += (std::int64_t) seg.samples.size();
    return total;
}
} // namespace

struct CaptureServiceTest : testing::Test
{
    CaptureServiceTest()
    {
        service.stopTimer(); // the tests tick it themselves
        service.prepare (captureTestRate);
    }

    LearnCaptureService service { 180.0f, 512 };
};


TEST_F (CaptureServiceTest, StateTableAllowsAndRefusesTransitions)
{
    auto& s = service;
    const auto adopt = [&] (size_t segmentCount, double rate)
    {
        std::vector<korvath::learn::CaptureSegment> imported (segmentCount);
        const std::vector<float> samples (800, 0.25f);
        for (auto& segment : imported)
            segment.append (samples.data(), (int) samples.size(), 512);
        s.adoptImportedCapture (std::move (imported), {}, rate);
    };

    struct Step
    {
        const char* name;
        std::function<void()> op;
        CaptureState state;
        size_t segments;
        bool capturing;
        bool hasAnalysis;
    };

    const Step steps[] {
        { "pause while idle", [&] { s.pauseCapture(); }, CaptureState::Idle, 0, false, false },
        { "resume while idle", [&] { s.resumeCapture(); }, CaptureState::Idle, 0, false, false },
        { "add while idle", [&] { s.addSegment(); }, CaptureState::Idle, 0, false, false },
        { "stop while idle", [&] { s.stopAndAnalyze(); }, CaptureState::Idle, 0, false, false },
        { "start", [&] { s.startNewCapture(); }, CaptureState::Recording, 1, true, false },
        { "start while recording", [&] { s.startNewCapture(); }, CaptureState::Recording, 1, true, false },
        { "resume while recording", [&] { s.resumeCapture(); }, CaptureState::Recording, 1, true, false },
        { "add while recording", [&] { s.addSegment(); }, CaptureState::Recording, 1, true, false },
        { "pause", [&] { s.pauseCapture(); }, CaptureState::Paused, 1, false, false },
        { "pause while paused", [&] { s.pauseCapture(); }, CaptureState::Paused, 1, false, false },
        { "start while paused", [&] { s.startNewCapture(); }, CaptureState::Paused, 1, false, false },
        { "resume", [&] { s.resumeCapture(); }, CaptureState::Recording, 1, true, false },
        { "pause again", [&] { s.pauseCapture(); }, CaptureState::Paused, 1, false, false },
        { "add segment", [&] { s.addSegment(); }, CaptureState::Recording, 2, true, false },
        { "stop", [&] { s.stopAndAnalyze(); }, CaptureState::Analyzed, 2, false, true },
        { "start while analysed", [&] { s.startNewCapture(); }, CaptureState::Analyzed, 2, false, true },
        { "pause while analysed", [&] { s.pauseCapture(); }, CaptureState::Analyzed, 2, false, true },
        { "resume while analysed", [&] { s.resumeCapture(); }, CaptureState::Analyzed, 2, false, true },
        { "stop while analysed", [&] { s.stopAndAnalyze(); }, CaptureState::Analyzed, 2, false, true },
        { "add after analysis", [&] { s.addSegment(); }, CaptureState::Recording, 3, true, true },
        { "adopt while recording", [&] { adopt (1, captureTestRate); }, CaptureState::Recording, 3, true, true },
        { "stop from recording", [&] { s.stopAndAnalyze(); }, CaptureState::Analyzed, 3, false, true },
        { "adopt converted at another rate", [&] { adopt (1, 44100.0); }, CaptureState::Analyzed, 3, false, true },
        { "adopt", [&] { adopt (1, captureTestRate); }, CaptureState::Analyzed, 1, false, false },
        { "adopt no segment", [&] { adopt (0, captureTestRate); }, CaptureState::Idle, 0, false, false },
        { "adopt after adopting", [&] { adopt (2, captureTestRate); }, CaptureState::Analyzed, 2, false, false },
        { "reset", [&] { s.resetCapture(); }, CaptureState::Idle, 0, false, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.op();
        EXPECT_EQ (s.state, step.state);
        EXPECT_EQ (s.segments.size(), step.segments);
        EXPECT_EQ (s.capturing.load(), step.capturing);
        EXPECT_EQ (s.hasAnalysis, step.hasAnalysis);
        // A manual capture forbids automatic recording until it is reset.
        EXPECT_EQ (s.autoAllowed.load(), s.state == CaptureState::Idle);
    }
}

TEST_F (CaptureServiceTest, ManualAudioReachesTheLastSegmentOrIsDropped)
{
    auto& s = service;
    feedCaptureService (s, true, 0, 1000, captureIndexSample);
    EXPECT_TRUE (s.segments.empty()); // not capturing: nothing is queued

    s.startNewCapture();
    feedCaptureService (s, true, 0, 1000, captureIndexSample);
    s.pauseCapture();
    s.addSegment();
    feedCaptureService (s, true, 1000, 1700, captureIndexSample);
    ASSERT_EQ (s.segments.size(), 2u);
    EXPECT_EQ (s.segments[0].samples.size(), 1000u);
    ASSERT_EQ (s.segments[1].samples.size(), 700u);
    EXPECT_EQ (s.segments[1].samples.front(), 1000.0f);
    EXPECT_EQ (s.segments[0].bucketMax.size(), 1u); // 1000 samples: one bucket of 512
    EXPECT_DOUBLE_EQ (s.getCapturedSeconds(), 1700.0 / captureTestRate);

    // A block that does not fit in the queue is lost whole and flagged.
    std::vector<float> block (20000, 0.5f);
    s.pushCaptureAudio (block.data(), 20000);
    s.pushCaptureAudio (block.data(), 20000);
    EXPECT_TRUE (s.dropped.load());
    s.stopAndAnalyze(); // drains what was queued
    EXPECT_EQ (s.segments[1].samples.size(), 20700u);
    EXPECT_TRUE (s.dropped.load());

    s.resetCapture();
    EXPECT_FALSE (s.dropped.load());
    EXPECT_EQ (s.getCapturedSeconds(), 0.0);
    EXPECT_EQ (s.getAutoBufferedSeconds(), 0.0);
}

TEST_F (CaptureServiceTest, ManualCaptureStopsAt180SecondsOverAllSegments)
{
    auto& s = service;
    s.startNewCapture();
    feedCaptureService (s, true, 0, 1000000, captureIndexSample);
    s.pauseCapture();
    s.addSegment();
    feedCaptureService (s, true, 1000000, captureTestLimit + 5000, captureIndexSample);

    EXPECT_EQ (capturedSampleCount (s), captureTestLimit);
    EXPECT_EQ (s.segments[1].samples.back(), (float) (captureTestLimit - 1));
    EXPECT_EQ (s.state, CaptureState::Paused);
    EXPECT_TRUE (s.limitReached);
    EXPECT_FALSE (s.capturing.load());
    EXPECT_DOUBLE_EQ (s.getCapturedSeconds(), 180.0);

    s.resumeCapture();
    s.addSegment();
    EXPECT_EQ (s.state, CaptureState::Paused);
    EXPECT_EQ (s.segments.size(), 2u);

    // Only stop-and-analyse or reset lead on.
    s.stopAndAnalyze();
    EXPECT_EQ (s.state, CaptureState::Analyzed);
    EXPECT_TRUE (s.hasAnalysis);
    EXPECT_DOUBLE_EQ (s.analysis.analyzedSeconds, 180.0);
}

TEST_F (CaptureServiceTest, SilentManualAnalysisIsPresentButUnusableAndBlocksAutomaticRuns)
{
    auto& s = service;
    s.startNewCapture();
    feedCaptureService (s, true, 0, 16000, [] (std::int64_t) { return 0.0f; });
    s.stopAndAnalyze();
    EXPECT_EQ (s.state, CaptureState::Analyzed);
    EXPECT_TRUE (s.hasAnalysis);
    EXPECT_FALSE (s.analysis.isUsable());

    // Even with automatic recording allowed again, a present analysis suppresses automatic runs.
    s.autoAllowed.store (true);
    feedCaptureService (s, false, 0, 25 * 8000, captureToneSample);
    EXPECT_FALSE (s.analysisBusy.load());
    EXPECT_NEAR (s.getAutoBufferedSeconds(), 25.0, 1.0e-9);

    s.resetCapture();
    EXPECT_EQ (s.getAutoBufferedSeconds(), 0.0);
    EXPECT_FALSE (s.hasAnalysis);
}

TEST_F (CaptureServiceTest, AutomaticRunsFollowTheScheduleAndNeedNewAudio)
{
    auto& s = service;
    std::vector<double> runStarts;
    const auto watch = [&]
    {
        if (s.analysisBusy.load())
        {
            runStarts.push_back (s.lastAutoAnalysisSeconds);
            ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));
        }
    };

    // A bass tone for the first 20 s so that the first result is usable; silence after that.
    feedCaptureService (s, false, 0, 20 * 8000, captureToneSample, watch);
    feedCaptureService (s, false, 20 * 8000, 60 * 8000, [] (std::int64_t) { return 0.0f; }, watch);

    ASSERT_GE (runStarts.size(), 3u);
    EXPECT_GE (runStarts[0], 20.0);
    EXPECT_LT (runStarts[0], 20.0 + 16384.0 / captureTestRate); // the first tick with 20 s buffered
    EXPECT_GE (runStarts[1] - runStarts[0], 15.0);
    EXPECT_LT (runStarts[1] - runStarts[0], 15.0 + 16384.0 / captureTestRate);
    EXPECT_GE (runStarts[2] - runStarts[1], 15.0);

    // Once the ring is full, a finished run is followed by another at the next tick with new audio...
    runStarts.clear();
    feedCaptureService (s, false, 60 * 8000, 190 * 8000, [] (std::int64_t) { return 0.0f; }, watch);
    const auto runsBeforeFull = std::count_if (runStarts.begin(), runStarts.end(), [] (double t) { return t < 180.0; });
    EXPECT_GE ((std::ptrdiff_t) runStarts.size() - runsBeforeFull, 4); // 10 s after filling: one per tick

    // ...but never again over the same audio.
    s.timerCallback();
    EXPECT_FALSE (s.analysisBusy.load());
    s.timerCallback();
    EXPECT_FALSE (s.analysisBusy.load());
    feedCaptureService (s, false, 0, 512, [] (std::int64_t) { return 0.0f; });
    EXPECT_TRUE (s.analysisBusy.load());
    ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));
    EXPECT_DOUBLE_EQ (s.autoResult.analyzedSeconds, 180.0);
}

TEST_F (CaptureServiceTest, FirstAutomaticResultIsStoredAndUsable)
{
    auto& s = service;
    feedCaptureService (s, false, 0, 20 * 8000 + 4000, captureToneSample);
    ASSERT_TRUE (s.analysisBusy.load());
    ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));
    EXPECT_TRUE (s.autoResultValid);
    EXPECT_NEAR (s.autoResult.analyzedSeconds, 20.0, 16384.0 / captureTestRate);
    EXPECT_EQ (s.autoResult.observedLowNote, 33);
}

TEST_F (CaptureServiceTest, SnapshotRunsOldestFirstAfterTheRingWraps)
{
    auto& s = service;
    s.autoRecordEnabled.store (false);
    EXPECT_TRUE (s.makeAutoSnapshot().empty());

    feedCaptureService (s, false, 0, 1000, captureIndexSample);
    auto snap = s.makeAutoSnapshot();
    ASSERT_EQ (snap.size(), 1u);
    ASSERT_EQ (snap[0].samples.size(), 1000u);
    EXPECT_EQ (snap[0].samples.back(), 999.0f);

    // 200 s through a 180 s ring: the snapshot starts with the sample written 180 s ago.
    feedCaptureService (s, false, 1000, 200 * 8000, captureIndexSample);
    EXPECT_DOUBLE_EQ (s.getAutoBufferedSeconds(), 180.0);
    snap = s.makeAutoSnapshot();
    ASSERT_EQ (snap.size(), 1u);
    const auto& samples = snap[0].samples;
    ASSERT_EQ ((std::int64_t) samples.size(), captureTestLimit);
    const auto first = (float) (200 * 8000 - captureTestLimit);
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != first + (float) i)
            FAIL() << "sample " << i << " is " << samples[i];
    EXPECT_EQ (snap[0].bucketMax.size(), samples.size() / 512);

    s.resetCapture();
    EXPECT_EQ (s.getAutoBufferedSeconds(), 0.0);
    EXPECT_TRUE (s.makeAutoSnapshot().empty());
}

TEST (CaptureServiceLifetime, PushesBeforePrepareStayInBounds)
{
    LearnCaptureService s (180.0f, 512);
    s.stopTimer();
    std::vector<float> block (1000, 0.25f);
    s.pushAutoAudio (block.data(), 1000);
    s.capturing.store (true);
    s.pushCaptureAudio (block.data(), 1000);
    s.capturing.store (false);
    s.timerCallback(); // no ring yet: the automatic queue keeps its samples
    EXPECT_EQ (s.autoFifo.getNumReady(), 1000);

    s.prepare (captureTestRate);
    s.timerCallback();
    EXPECT_DOUBLE_EQ (s.getAutoBufferedSeconds(), 1000.0 / captureTestRate);

    // Without a rate, what the ring holds is no length of time.
    s.prepare (0.0);
    s.pushAutoAudio (block.data(), 1000);
    s.timerCallback();
    EXPECT_EQ (s.getAutoBufferedSeconds(), 0.0);
}

TEST_F (CaptureServiceTest, ResetDuringARunDropsItsResult)
{
    auto& s = service;
    feedCaptureService (s, false, 0, 20 * 8000 + 4000, captureToneSample);
    ASSERT_TRUE (s.analysisBusy.load());
    s.resetCapture();
    EXPECT_TRUE (s.analysisBusy.load()); // the old run still owns the background thread
    ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));
    EXPECT_FALSE (s.autoResultValid);
    EXPECT_EQ (s.autoResult.analyzedSeconds, 0.0);
    EXPECT_EQ (s.getAutoBufferedSeconds(), 0.0);

    // The schedule starts again from an empty ring.
    feedCaptureService (s, false, 0, 20 * 8000 + 4000, captureToneSample);
    ASSERT_TRUE (s.analysisBusy.load());
    ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));
    EXPECT_TRUE (s.autoResultValid);
}

TEST (CaptureServiceLifetime, DestructionDuringARunIsSafe)
{
    for (int round = 0; round < 3; ++round)
    {
        auto s = std::make_unique<LearnCaptureService> (180.0f, 512);
        s->stopTimer();
        s->prepare (captureTestRate);
        feedCaptureService (*s, false, 0, 20 * 8000 + 4000, captureToneSample);
        ASSERT_TRUE (s->analysisBusy.load());
        if (round == 1)
            juce::Thread::sleep (50); // let the result be posted before the service goes
        s.reset();

        // A result message that arrives now must find its service gone and do nothing.
        pumpCaptureMessagesUntil ([] { return false; }, 100);
    }
}

TEST (CaptureServiceLifetime, AudioThreadPushesWhileTheTimerDrains)
{
    LearnCaptureService s (180.0f, 512);
    s.stopTimer();
    s.prepare (captureTestRate);
    s.autoRecordEnabled.store (false);

    constexpr std::int64_t total = 300000;
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        float block[512];
        for (std::int64_t n = 0; n < total; n += 512)
        {
            const auto count = (int) std::min<std::int64_t> (512, total - n);
            for (int i = 0; i < count; ++i)
                block[i] = (float) (n + i);
            while (s.autoFifo.getFreeSpace() < count)
                std::this_thread::yield();
            s.pushAutoAudio (block, count);
        }
        done.store (true);
    });

    while (! done.load())
    {
        s.timerCallback();
        (void) s.getAutoBufferedSeconds();
        std::this_thread::yield();
    }
    audio.join();
    s.timerCallback();

    const auto snap = s.makeAutoSnapshot();
    ASSERT_EQ (snap.size(), 1u);
    ASSERT_EQ ((std::int64_t) snap[0].samples.size(), total);
    for (std::int64_t i = 0; i < total; ++i)
        if (snap[0].samples[(size_t) i] != (float) i)
            FAIL() << "sample " << i;
}

TEST (CaptureServiceLifetime, PrepareOnAnotherThreadDoesNotOverlapTheTimer)
{
    LearnCaptureService s (10.0f, 512);
    s.stopTimer();
    s.prepare (captureTestRate);
    s.autoRecordEnabled.store (false);

    std::atomic<bool> stop { false };
    std::thread control ([&]
    {
        for (int i = 0; i < 50; ++i)
            s.prepare (i % 2 == 0 ? 8000.0 : 16000.0);
        stop.store (true);
    });

    std::vector<float> block (512, 0.1f);
    while (! stop.load())
    {
        s.timerCallback();
        (void) s.getAutoBufferedSeconds();
        (void) s.getCapturedSeconds();
    }
    control.join();

    s.pushAutoAudio (block.data(), 512);
    s.timerCallback();
    EXPECT_DOUBLE_EQ (s.getAutoBufferedSeconds(), 512.0 / 16000.0);
}
