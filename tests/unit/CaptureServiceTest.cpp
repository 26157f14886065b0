#include "engine/learn/LearnCaptureService.h"
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/learn/PerNoteAnalysis.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

using korvath::learn::CaptureSegment;
using korvath::learn::CaptureState;
using korvath::learn::LearnCaptureService;
using korvath::learn::LearnResult;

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

/** A bass line whose notes (pitch, level, rests) come from a hash of the note's index, so that no
    stretch of it repeats: a snapshot that starts at the wrong sample cannot match it by chance. */
float captureBassLineSample (std::int64_t n)
{
    constexpr std::int64_t noteLength = 3200; // 0.4 s
    auto hash = (std::uint32_t) (n / noteLength) * 2654435761u;
    hash ^= hash >> 15;
    if (hash % 7 == 0)
        return 0.0f;

    const auto midi = 28 + (int) (hash % 17);
    const auto hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
    const auto t = (double) (n % noteLength) / captureTestRate;
    const auto level = 0.1 + 0.05 * (double) ((hash >> 8) % 4);
    const auto envelope = std::min (1.0, t / 0.01) * std::exp (-t / 0.5);
    const auto phase = 6.283185307179586 * hz * t;
    return (float) (level * envelope * (std::sin (phase) + 0.4 * std::sin (2.0 * phase)));
}

/** The automatic recorder's audio as the run started: samples [end - length, end) of the input in one
    segment, oldest first, where length is what the ring held then. */
CaptureSegment captureExpectedSnapshot (float (*sample) (std::int64_t), std::int64_t end)
{
    std::vector<float> samples ((size_t) std::min (end, captureTestLimit));
    const auto first = end - (std::int64_t) samples.size();
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = sample (first + (std::int64_t) i);

    CaptureSegment segment;
    segment.append (samples.data(), (int) samples.size(), 512);
    return segment;
}

/** Whether the last run's snapshot holds exactly the expected segment, with its overview. */
testing::AssertionResult captureSnapshotMatches (const LearnCaptureService& s, const CaptureSegment& expected)
{
    if (s.autoSnapshot->size() != 1)
        return testing::AssertionFailure() << "the snapshot holds " << s.autoSnapshot->size() << " segments";

    const auto& segment = s.autoSnapshot->front();
    if (segment.samples.size() != expected.samples.size())
        return testing::AssertionFailure() << segment.samples.size() << " samples, expected " << expected.samples.size();
    for (size_t i = 0; i < segment.samples.size(); ++i)
        if (segment.samples[i] != expected.samples[i])
            return testing::AssertionFailure() << "sample " << i << " is " << segment.samples[i] << ", expected " << expected.samples[i];
    if (segment.bucketMin != expected.bucketMin || segment.bucketMax != expected.bucketMax)
        return testing::AssertionFailure() << "the overview differs";
    return testing::AssertionSuccess();
}

void expectSameCaptureResult (const LearnResult& actual, const LearnResult& expected)
{
    // The text carries every field, numbers as their bits, but quantises the envelope: that is compared as it is.
    EXPECT_EQ (korvath::learn::learnResultToText (actual), korvath::learn::learnResultToText (expected));
    for (size_t c = 0; c < expected.envelope.curves.size(); ++c)
        EXPECT_EQ (actual.envelope.curves[c].shape, expected.envelope.curves[c].shape) << "curve " << c;
}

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

TEST (CaptureServiceRing, RoomBeforeTheRegionARunStillCopies)
{
    struct Case
    {
        const char* name;
        int writePos, count, keepStart, keepLength, room;
    };

    // A ring of 100 positions.
    const Case cases[] {
        { "nothing left to copy", 40, 30, 40, 0, 30 },
        { "full ring, copy not begun: the writer is at the oldest sample", 40, 30, 40, 100, 0 },
        { "full ring, 10 copied", 40, 30, 50, 90, 10 },
        { "full ring, 60 copied", 40, 30, 0, 40, 30 },
        { "filling ring: free up to the ring's end and round to the copy", 70, 60, 20, 50, 50 },
        { "filling ring, none copied: up to its start", 70, 40, 0, 70, 30 },
        { "the region ends just before the writer", 50, 20, 10, 40, 20 },
        { "the writer inside the region after a reset moved it", 30, 10, 20, 50, 0 },
        { "the writer at the region's last position", 69, 5, 20, 50, 0 },
        { "the region wraps past the end, the writer after it", 30, 80, 90, 30, 60 },
        { "the region wraps, the writer inside its wrapped part", 5, 10, 90, 30, 0 },
        { "no samples to write", 10, 0, 50, 10, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (korvath::learn::ringRoomBefore (100, c.writePos, c.count, c.keepStart, c.keepLength), c.room) << c.name;
}

TEST (CaptureServiceRing, AutomaticRunAnalysesTheRingAsItWasWhenItStarted)
{
    // A run over a ring still filling and one over a ring that has wrapped. The timer goes on writing
    // while the run copies on its own thread; the run must see the ring oldest sample first as it was
    // at its start and give what analysing that audio directly gives.
    struct Case
    {
        const char* name;
        std::int64_t playedBefore;
    };
    const Case cases[] { { "filling", 21 * 8000 }, { "wrapped", 200 * 8000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LearnCaptureService s (180.0f, 512);
        s.stopTimer();
        s.prepare (captureTestRate);

        s.autoRecordEnabled.store (false);
        feedCaptureService (s, false, 0, c.playedBefore, captureBassLineSample);
        s.autoRecordEnabled.store (true);
        feedCaptureService (s, false, c.playedBefore, c.playedBefore + 512, captureBassLineSample);
        ASSERT_TRUE (s.analysisBusy.load());
        const auto runEnd = s.autoWritten.load();

        // More audio while the run copies; no further run may start and replace its snapshot.
        s.autoRecordEnabled.store (false);
        feedCaptureService (s, false, runEnd, runEnd + 10 * 8000, captureBassLineSample);
        ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));

        const auto expected = captureExpectedSnapshot (captureBassLineSample, runEnd);
        EXPECT_TRUE (captureSnapshotMatches (s, expected));
        expectSameCaptureResult (s.autoResult, korvath::learn::analyzeCapture ({ expected }, captureTestRate));
        EXPECT_TRUE (s.autoResultValid);
    }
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

TEST_F (CaptureServiceTest, ResetDuringARunKeepsItsResult)
{
    auto& s = service;
    std::int64_t runEnd = -1;
    feedCaptureService (s, false, 0, 20 * 8000 + 4000, captureToneSample, [&]
    {
        if (runEnd < 0 && s.analysisBusy.load())
            runEnd = s.autoWritten.load();
    });
    ASSERT_GT (runEnd, 0);
    s.resetCapture();
    EXPECT_FALSE (s.autoResultValid);
    EXPECT_TRUE (s.analysisBusy.load()); // the run goes on over the audio played before the reset

    // The ring starts again from its first position, which the run may not have copied yet. Less than
    // the queue holds, so that what the timer cannot write yet waits for it.
    feedCaptureService (s, false, 0, 3 * 8000, captureIndexSample);
    ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));
    s.timerCallback();
    EXPECT_TRUE (captureSnapshotMatches (s, captureExpectedSnapshot (captureToneSample, runEnd)));
    EXPECT_TRUE (s.autoResultValid);
    EXPECT_DOUBLE_EQ (s.autoResult.analyzedSeconds, (double) runEnd / captureTestRate);
    EXPECT_EQ (s.autoResult.observedLowNote, 33);
    EXPECT_DOUBLE_EQ (s.getAutoBufferedSeconds(), 3.0);

    // The schedule starts again from the emptied ring: the next run comes once it holds 20 s.
    feedCaptureService (s, false, 3 * 8000, 19 * 8000, captureToneSample);
    EXPECT_FALSE (s.analysisBusy.load());
    feedCaptureService (s, false, 19 * 8000, 20 * 8000 + 4000, captureToneSample);
    EXPECT_TRUE (s.analysisBusy.load());
    ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));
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

TEST (CaptureServiceLifetime, AudioThreadPushesWhileTheTimerDrainsAndRunsCopyTheRing)
{
    // The audio thread pushes without pause, the timer ticks as fast as it can and starts runs as they
    // fall due, over the filling ring and over the wrapped one. No push allocates, every run's snapshot
    // is the ring as it was when the run started, in the same memory, and the ring ends up holding the
    // last 180 s in order.
    LearnCaptureService s (180.0f, 512);
    s.stopTimer();
    s.prepare (captureTestRate);

    constexpr std::int64_t total = 240 * 8000;
    std::atomic<bool> done { false };
    std::atomic<std::int64_t> pushAllocations { 0 };
    std::thread audio ([&]
    {
        float block[512];
        for (std::int64_t n = 0; n < total; n += 512)
        {
            const auto count = (int) std::min<std::int64_t> (512, total - n);
            for (int i = 0; i < count; ++i)
                block[i] = captureBassLineSample (n + i);
            // The test waits for room so that no block is dropped; the push itself never waits.
            while (s.autoFifo.getFreeSpace() < count)
                std::this_thread::yield();

            korvath::test::ScopedAllocationCounter allocations;
            s.pushAutoAudio (block, count);
            pushAllocations += allocations.count();
        }
        done.store (true);
    });

    int runsChecked = 0;
    int wrappedRunsChecked = 0;
    std::int64_t runEnd = -1;
    const float* snapshotMemory = nullptr;
    const auto tick = [&]
    {
        const auto wasBusy = s.analysisBusy.load();
        s.timerCallback();
        if (! wasBusy && s.analysisBusy.load())
            runEnd = s.autoWritten.load();

        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        if (runEnd >= 0 && ! s.analysisBusy.load())
        {
            // Checked before the next tick can start a run that refills the snapshot.
            EXPECT_TRUE (captureSnapshotMatches (s, captureExpectedSnapshot (captureBassLineSample, runEnd))) << "run ending at " << runEnd;
            // Allocated by the first run for the whole ring, and reused by every later one.
            if (s.autoSnapshot->size() == 1)
            {
                if (snapshotMemory == nullptr)
                    snapshotMemory = s.autoSnapshot->front().samples.data();
                EXPECT_EQ (s.autoSnapshot->front().samples.data(), snapshotMemory) << "run ending at " << runEnd;
            }
            ++runsChecked;
            wrappedRunsChecked += runEnd > captureTestLimit ? 1 : 0;
            runEnd = -1;
        }
    };

    while (! done.load())
    {
        tick();
        std::this_thread::yield();
    }
    audio.join();

    const auto tickUntilIdle = [&]
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while ((s.autoFifo.getNumReady() > 0 || s.analysisBusy.load() || runEnd >= 0) && juce::Time::getMillisecondCounter() < deadline)
        {
            tick();
            juce::Thread::sleep (1);
        }
    };

    // The rest of the queue; then one more run, over the wrapped ring, when audio came after the last.
    tickUntilIdle();
    tick();
    tickUntilIdle();
    ASSERT_FALSE (s.analysisBusy.load());

    EXPECT_EQ (pushAllocations.load(), 0);
    EXPECT_GE (runsChecked, 2);
    EXPECT_GE (wrappedRunsChecked, 1);

    ASSERT_EQ (s.autoWritten.load(), total);
    EXPECT_DOUBLE_EQ (s.getAutoBufferedSeconds(), 180.0);
    ASSERT_EQ ((std::int64_t) s.autoRing.size(), captureTestLimit);
    for (std::int64_t i = 0; i < captureTestLimit; ++i)
    {
        const auto position = (size_t) ((s.autoRingWritePos + i) % captureTestLimit);
        if (s.autoRing[position] != captureBassLineSample (total - captureTestLimit + i))
            FAIL() << "ring sample " << i << " of the last 180 s";
    }
}

TEST (CaptureServiceLifetime, PrepareWhileARunCopiesLeavesTheRunTheRingItStartedOn)
{
    // A host may prepare again, from its own thread, just after a run started: the run still analyses
    // the audio it started on, and the service records into a fresh ring at the new rate.
    LearnCaptureService s (180.0f, 512);
    s.stopTimer();
    s.prepare (captureTestRate);
    s.autoRecordEnabled.store (false);
    feedCaptureService (s, false, 0, 190 * 8000, captureBassLineSample);
    s.autoRecordEnabled.store (true);
    feedCaptureService (s, false, 190 * 8000, 190 * 8000 + 512, captureBassLineSample);
    ASSERT_TRUE (s.analysisBusy.load());
    const auto runEnd = s.autoWritten.load();

    std::thread ([&] { s.prepare (2.0 * captureTestRate); }).join();
    feedCaptureService (s, false, 0, 4 * 8000, captureIndexSample);
    ASSERT_TRUE (pumpCaptureMessagesUntil ([&] { return ! s.analysisBusy.load(); }));

    EXPECT_TRUE (captureSnapshotMatches (s, captureExpectedSnapshot (captureBassLineSample, runEnd)));
    EXPECT_DOUBLE_EQ (s.autoResult.analyzedSeconds, 180.0);
    EXPECT_EQ ((std::int64_t) s.autoRing.size(), 2 * captureTestLimit);
    EXPECT_DOUBLE_EQ (s.getAutoBufferedSeconds(), 2.0); // 4 s of samples at twice the rate
    EXPECT_EQ (s.autoRing[(size_t) (4 * 8000 - 1)], (float) (4 * 8000 - 1));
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
