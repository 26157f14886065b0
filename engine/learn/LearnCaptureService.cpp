/*
 * Takes audio in through two juce::AbstractFifo queues. The capture queue fills user-driven
 * segments through start, pause, resume, add-segment and stop-and-analyze. The auto queue fills a
 * ring holding maxSeconds of audio. A 20 Hz timer drains both queues under serviceLock and, when
 * an automatic run is due, launches a thread that copies the ring's filled region into a shared
 * snapshot, analyses it and posts an AnalysisResultMessage whose callback stores the result. While
 * that copy is under way, the run publishes its progress in copied, and the auto drain holds back
 * samples that would overwrite positions not yet copied.
 */
#include "LearnCaptureService.h"

#include "engine/blocks/SampleQueue.h"
#include "engine/learn/PerNoteAnalysis.h"

#include <algorithm>
#include <cstring>

namespace korvath::learn
{
namespace
{
// Returns how many samples were copied, which is fewer than count when fewer are ready; it does
// not call finishedRead, so the caller must release exactly that many after using them.
int readFromQueue (juce::AbstractFifo& fifo, const std::vector<float>& storage, float* destination, int count) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (count, start1, size1, start2, size2);
    if (size1 > 0)
        std::memcpy (destination, storage.data() + start1, (size_t) size1 * sizeof (float));
    if (size2 > 0)
        std::memcpy (destination + size1, storage.data() + start2, (size_t) size2 * sizeof (float));
    return size1 + size2;
}

/** The run's thread: copies the run's region of the ring into the snapshot, oldest sample first,
    publishing its progress as it goes so that the timer can follow close behind. */
void copyRunRegion (AutoAnalysisRun& run, std::vector<CaptureSegment>& snapshot, int bucketSize)
{
    // A zero copyLength, when nothing has been written yet, leaves the snapshot empty, and the
    // analysis then sees no segment at all.
    snapshot.resize (run.copyLength > 0 ? 1 : 0);
    if (snapshot.empty())
        return;

    // Room for the whole ring from the first run on, kept from run to run; given back only when a
    // prepare has shrunk the ring to well under what it holds.
    auto& segment = snapshot.front();
    segment.clear();
    const auto ringLength = (size_t) run.ringLength;
    // A buffer up to twice the ring is kept: at a ring of 1,440,000 samples, a capacity of
    // 2,880,000 stays, but 3,000,000 is released.
    if (segment.samples.capacity() > 2 * ringLength)
        segment = CaptureSegment {};
    segment.samples.reserve (ringLength);
    // The bucket reserves are skipped for a bucketSize of zero or less, which would otherwise
    // divide by zero.
    if (bucketSize > 0)
    {
        segment.bucketMin.reserve (ringLength / (size_t) bucketSize);
        segment.bucketMax.reserve (ringLength / (size_t) bucketSize);
    }

    // Small enough that the timer rarely finds the position it writes next still uncopied.
    constexpr int chunk = 16384;
    for (int done = 0; done < run.copyLength;)
    {
        // 64-bit so that copyStart plus done cannot overflow. For a full ring of 1000 starting at
        // 700, the first pass copies 700..999 (count 300) and the next wraps to 0 for the other
        // 700, so the oldest sample comes first.
        const auto position = (int) (((std::int64_t) run.copyStart + done) % run.ringLength);
        const auto count = std::min ({ chunk, run.copyLength - done, run.ringLength - position });
        segment.append (run.ring + position, count, bucketSize);
        done += count;
        // The release pairs with the acquire loads in prepare and autoRingRoom, so a position is
        // counted as copied only after its read is complete and the timer may then overwrite it.
        run.copied.store (done, std::memory_order_release);
    }

    // A ring that a prepare handed over is freed here rather than on the message thread.
    std::vector<float> retired;
    {
        // prepare moves the old ring in under the same lock; retired is destroyed when this
        // function returns, on this thread.
        const std::lock_guard<std::mutex> guard (run.lock);
        retired.swap (run.retiredRing);
    }
}
} // namespace

// Counts how many of count samples can be written from writePos before reaching the circular kept
// region. With ringLength 100, keepStart 90 and keepLength 20 (90..99 and 0..9): at writePos 95,
// intoKept is 5, so 0; at writePos 30, intoKept is 40 and untilKept is 60, so min(count, 60).
// Adding ringLength before the second % keeps negative remainders in range.
int ringRoomBefore (int ringLength, int writePos, int count, int keepStart, int keepLength) noexcept
{
    if (keepLength <= 0 || ringLength <= 0)
        return count;

    const auto intoKept = ((writePos - keepStart) % ringLength + ringLength) % ringLength;
    if (intoKept < keepLength)
        return 0;

    const auto untilKept = ((keepStart - writePos) % ringLength + ringLength) % ringLength;
    return std::min (count, untilKept);
}

AnalysisResultMessage::AnalysisResultMessage (std::shared_ptr<AutoAnalysisRun> runToReport, LearnResult resultToStore)
    : run (std::move (runToReport)), result (std::move (resultToStore))
{
}

// Runs on the message thread under the run's lock, so it cannot race the destructor clearing
// service; once service is null the result is dropped.
void AnalysisResultMessage::messageCallback()
{
    const std::lock_guard<std::mutex> guard (run->lock);
    if (run->service != nullptr)
        run->service->storeAutoResult (*run, std::move (result));
}

LearnCaptureService::LearnCaptureService (float maxSecondsToUse, int bucketSizeToUse)
    : maxSeconds (maxSecondsToUse),
      bucketSize (bucketSizeToUse),
      captureFifoBuffer ((size_t) queueCapacity, 0.0f),
      captureDrainBuffer ((size_t) queueCapacity, 0.0f),
      // Allocated here rather than in prepare, so that a push before the first prepare stays in bounds.
      autoFifoBuffer ((size_t) queueCapacity, 0.0f),
      autoDrainBuffer ((size_t) queueCapacity, 0.0f),
      autoSnapshot (std::make_shared<std::vector<CaptureSegment>>())
{
    // The timer drains both queues every 50 ms, so each queue must hold what the audio pushes in
    // that time, or pushes are dropped.
    startTimerHz (20);
}

LearnCaptureService::~LearnCaptureService()
{
    // Stopping the timer first means no new run can start while this one is being detached.
    stopTimer();

    if (currentRun != nullptr)
    {
        {
            const std::lock_guard<std::mutex> guard (currentRun->lock);
            currentRun->service = nullptr;
        }
        // The thread signals finished only after its last use of the service, so after this wait
        // nothing on that thread touches the service; a message still queued finds service null.
        currentRun->finished.wait();
    }
}

void LearnCaptureService::prepare (double newSampleRate)
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    sampleRate = newSampleRate;

    const auto ringSeconds = (double) maxSeconds * newSampleRate;
    // Truncated and never below one sample: 30 s at 48000 Hz gives 1,440,000; a sample rate of
    // zero or less gives 1.
    const auto ringLength = ringSeconds >= 1.0 ? (size_t) ringSeconds : (size_t) 1;

    if (ringCopy != nullptr)
    {
        // A run still copying the ring keeps its memory; the service takes a fresh one.
        const std::lock_guard<std::mutex> runGuard (ringCopy->lock);
        // The run still reads through a raw pointer into autoRing's buffer, so the vector moves
        // into retiredRing, keeping that memory alive until the run frees it. The fresh ring below
        // needs no room limiting, so ringCopy is cleared either way.
        if (ringCopy->copied.load (std::memory_order_acquire) < ringCopy->copyLength)
            ringCopy->retiredRing = std::move (autoRing);
        ringCopy.reset();
    }

    autoRing.assign (ringLength, 0.0f);
    autoRingWritePos = 0;
    autoWritten.store (0);
    autoWrittenAtLastRun = 0;
    lastAutoAnalysisSeconds = 0.0;
}

void LearnCaptureService::pushCaptureAudio (const float* samples, int numSamples) noexcept
{
    // A block is queued whole or not at all: when it does not fit, all of it is dropped and
    // dropped is set.
    if (numSamples <= 0 || ! capturing.load())
        return;

    if (captureFifo.getFreeSpace() < numSamples)
    {
        dropped.store (true);
        return;
    }

    dsp::pushWholeBlock (captureFifo, captureFifoBuffer, samples, numSamples);
}

void LearnCaptureService::pushAutoAudio (const float* samples, int numSamples) noexcept
{
    // Drops a block that does not fit, without flagging it.
    if (numSamples <= 0 || autoFifo.getFreeSpace() < numSamples)
        return;

    dsp::pushWholeBlock (autoFifo, autoFifoBuffer, samples, numSamples);
}

void LearnCaptureService::startNewCapture()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    if (state != CaptureState::Idle)
        return;

    // The first segment is opened before capturing is set, and automatic runs stay off until a
    // reset or an import of no segments.
    segments.emplace_back();
    state = CaptureState::Recording;
    autoAllowed.store (false);
    limitReached = false;
    dropped.store (false);
    hasAnalysis = false;
    capturing.store (true);
}

void LearnCaptureService::pauseCapture()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    if (state != CaptureState::Recording)
        return;

    capturing.store (false);
    // The drain must come before the state changes: drainCaptureQueue appends only in Recording
    // and otherwise discards what it reads.
    drainCaptureQueue();
    state = CaptureState::Paused;
}

void LearnCaptureService::resumeCapture()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    // Once limitReached is set, only a reset or an import below the limit allows recording again.
    if (state != CaptureState::Paused || limitReached)
        return;

    state = CaptureState::Recording;
    capturing.store (true);
}

void LearnCaptureService::addSegment()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    // From Analyzed, hasAnalysis stays set, so automatic runs stay off.
    if ((state != CaptureState::Paused && state != CaptureState::Analyzed) || limitReached)
        return;

    segments.emplace_back();
    state = CaptureState::Recording;
    capturing.store (true);
}

void LearnCaptureService::stopAndAnalyze()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    if (state != CaptureState::Recording && state != CaptureState::Paused)
        return;

    capturing.store (false);
    // A paused capture was already drained when it paused. The analysis runs on the calling thread
    // while serviceLock is held.
    if (state == CaptureState::Recording)
        drainCaptureQueue();

    analysis = analyzeCapture (segments, sampleRate);
    hasAnalysis = true;
    state = CaptureState::Analyzed;
}

void LearnCaptureService::resetCapture()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    capturing.store (false);
    segments.clear();
    hasAnalysis = false;
    analysis = LearnResult {};
    limitReached = false;
    dropped.store (false);
    state = CaptureState::Idle;
    autoAllowed.store (true);
    // Only the counters restart; the ring's old samples stay in place until they are overwritten,
    // and a run under way still stores its result.
    autoRingWritePos = 0;
    autoWritten.store (0);
    autoWrittenAtLastRun = 0;
    lastAutoAnalysisSeconds = 0.0;
    autoResultValid = false;
    autoResult = LearnResult {};
}

double LearnCaptureService::getCapturedSeconds() const
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    return capturedSecondsUnlocked();
}

double LearnCaptureService::getAutoBufferedSeconds() const
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    return bufferedSecondsUnlocked();
}

double LearnCaptureService::getSampleRate() const
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    return sampleRate;
}

LearnCaptureService::AdoptOutcome LearnCaptureService::adoptImportedCapture (std::vector<CaptureSegment>&& importedSegments,
                                                                             LearnResult importedAnalysis, double segmentsRate)
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    if (state == CaptureState::Recording)
        return AdoptOutcome::recording;
    // An exact comparison: segments recorded at any other rate are refused.
    if (sampleRate != segmentsRate)
        return AdoptOutcome::rateChanged;

    segments = std::move (importedSegments);
    analysis = std::move (importedAnalysis);
    hasAnalysis = analysis.isUsable();
    const auto anyKept = ! segments.empty();
    // With segments the state becomes Analyzed and automatic runs are turned off; with none, it is
    // Idle and they are allowed.
    state = anyKept ? CaptureState::Analyzed : CaptureState::Idle;
    autoAllowed.store (! anyKept);
    // Set so that resume and addSegment refuse when the imported audio already fills maxSeconds.
    limitReached = capturedSecondsUnlocked() >= (double) maxSeconds;
    capturing.store (false);
    return AdoptOutcome::adopted;
}

double LearnCaptureService::capturedSecondsUnlocked() const
{
    // The negated comparison also returns 0 for a NaN rate.
    if (! (sampleRate > 0.0))
        return 0.0;

    double seconds = 0.0;
    for (const auto& segment : segments)
        seconds += (double) segment.samples.size() / sampleRate;
    return seconds;
}

double LearnCaptureService::bufferedSecondsUnlocked() const
{
    if (! (sampleRate > 0.0))
        return 0.0;

    // Once the ring has wrapped, this stays at the ring's length, however much more is written.
    return (double) std::min (autoWritten.load(), (std::int64_t) autoRing.size()) / sampleRate;
}

bool LearnCaptureService::autoRingFull() const
{
    return ! autoRing.empty() && autoWritten.load() >= (std::int64_t) autoRing.size();
}

void LearnCaptureService::drainCaptureQueue()
{
    if (captureFifo.getNumReady() == 0)
        return;

    // Everything ready is consumed, including samples that are not appended because the state is
    // not Recording or the limit is reached.
    const auto ready = readFromQueue (captureFifo, captureFifoBuffer, captureDrainBuffer.data(), captureFifo.getNumReady());

    if (state == CaptureState::Recording && ! segments.empty())
    {
        // Counted in samples: the same limit as maxSeconds minus the captured seconds, without
        // the rounding that could lose a sample at the boundary.
        std::int64_t captured = 0;
        for (const auto& segment : segments)
            captured += (std::int64_t) segment.samples.size();

        const auto limit = sampleRate > 0.0 ? (std::int64_t) ((double) maxSeconds * sampleRate) : (std::int64_t) 0;
        const auto room = limit - captured;
        // Taking 1,440,000 samples as the limit with 1,439,000 captured and 4096 ready, take is
        // 1000; the other 3096 are discarded and the capture pauses with limitReached set.
        const auto take = room < 0 ? 0 : (int) std::min ((std::int64_t) ready, room);
        segments.back().append (captureDrainBuffer.data(), take, bucketSize);

        if (take < ready)
        {
            capturing.store (false);
            state = CaptureState::Paused;
            limitReached = true;
        }
    }

    captureFifo.finishedRead (ready);
}

void LearnCaptureService::drainAutoQueue()
{
    if (autoFifo.getNumReady() == 0 || autoRing.empty())
        return;

    // Samples that would overwrite what a run has still to copy wait in the queue for the next tick.
    const auto ready = readFromQueue (autoFifo, autoFifoBuffer, autoDrainBuffer.data(), autoRingRoom (autoFifo.getNumReady()));
    const auto ringLength = (int) autoRing.size();

    for (int done = 0; done < ready;)
    {
        // Each chunk stops at the ring's end: with ringLength 1000, writePos 900 and 300 ready, it
        // copies 100 and then 200 from 0, leaving writePos at 200.
        const auto chunk = std::min (ready - done, ringLength - autoRingWritePos);
        std::memcpy (autoRing.data() + autoRingWritePos, autoDrainBuffer.data() + done, (size_t) chunk * sizeof (float));
        autoRingWritePos = (autoRingWritePos + chunk) % ringLength;
        done += chunk;
    }

    // autoWritten counts every sample written since the last reset in 64 bits, not just what the
    // ring holds.
    autoWritten.fetch_add (ready);
    autoFifo.finishedRead (ready);
}

int LearnCaptureService::autoRingRoom (int wanted)
{
    if (ringCopy == nullptr)
        return wanted;

    const auto copied = ringCopy->copied.load (std::memory_order_acquire);
    // Once the copy is complete, the limit is dropped for good.
    if (copied >= ringCopy->copyLength)
    {
        ringCopy.reset();
        return wanted;
    }

    const auto ringLength = (int) autoRing.size();
    // The kept region is the part not yet copied: it starts copied samples past copyStart and runs
    // for the rest of copyLength.
    return ringRoomBefore (ringLength, autoRingWritePos, wanted,
                           (int) (((std::int64_t) ringCopy->copyStart + copied) % ringLength), ringCopy->copyLength - copied);
}

bool LearnCaptureService::autoAnalysisDue() const
{
    if (! autoRecordEnabled.load() || ! autoAllowed.load() || hasAnalysis || analysisBusy.load())
        return false;

    // Without new audio since the last run, a full ring would be analysed again unchanged.
    if (autoWritten.load() <= autoWrittenAtLastRun)
        return false;

    const auto buffered = bufferedSecondsUnlocked();
    if (buffered < autoFirstRunSeconds)
        return false;

    // Once the ring is full, the buffered seconds stop growing, so the interval test can never
    // pass again; autoRingFull keeps runs coming whenever new audio has arrived and no run is
    // busy.
    return lastAutoAnalysisSeconds == 0.0
           || buffered - lastAutoAnalysisSeconds >= autoRunIntervalSeconds
           || autoRingFull();
}

void LearnCaptureService::runAutoAnalysis()
{
    // exchange makes sure that only one run is in flight; storeAutoResult, or a failed post or
    // launch, clears the flag.
    if (analysisBusy.exchange (true))
        return;

    lastAutoAnalysisSeconds = bufferedSecondsUnlocked();
    autoWrittenAtLastRun = autoWritten.load();

    // Only where the copy starts and how long it is are settled here: the copy itself grows with the
    // ring, so it runs on the run's thread.
    auto run = std::make_shared<AutoAnalysisRun>();
    run->service = this;
    run->ring = autoRing.data();
    run->ringLength = (int) autoRing.size();
    if (autoWritten.load() > 0 && ! autoRing.empty())
    {
        const auto full = autoRingFull();
        run->copyStart = full ? autoRingWritePos : 0;
        // A full ring is copied from writePos, its oldest sample, for its whole length; otherwise
        // from 0 up to writePos.
        run->copyLength = full ? run->ringLength : autoRingWritePos;
    }
    currentRun = run;
    ringCopy = run;

    // The lambda holds its own copy of autoSnapshot and resets only that copy, so the service
    // keeps the snapshot's buffers for the next run.
    const auto launched = juce::Thread::launch ([run, snapshot = autoSnapshot, rate = sampleRate, bucket = bucketSize]() mutable
    {
        copyRunRegion (*run, *snapshot, bucket);
        auto result = analyzeCapture (*snapshot, rate);
        snapshot.reset();

        if (! (new AnalysisResultMessage (run, std::move (result)))->post())
        {
            // No store step will follow, so the busy flag is released here.
            const std::lock_guard<std::mutex> guard (run->lock);
            if (run->service != nullptr)
                run->service->analysisBusy.store (false);
        }

        // This comes last, after every use of run->service, because the destructor waits on it.
        run->finished.signal();
    });

    if (! launched)
    {
        // A failed launch undoes the run's bookkeeping, so the next due tick can try again.
        currentRun.reset();
        ringCopy.reset();
        analysisBusy.store (false);
    }
}

void LearnCaptureService::storeAutoResult (const AutoAnalysisRun& run, LearnResult&& result)
{
    // Also when the capture was reset while the run was under way: the result describes audio that
    // was played, and the user may still apply it.
    autoResult = std::move (result);
    autoResultValid = autoResult.isUsable();

    // The run is forgotten only when it is still the current one.
    if (currentRun.get() == &run)
        currentRun.reset();

    analysisBusy.store (false);
}

void LearnCaptureService::timerCallback()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    // Both drains and the check for a due run happen under one lock, so a state change cannot come
    // between them.
    drainCaptureQueue();
    drainAutoQueue();

    if (autoAnalysisDue())
        runAutoAnalysis();
}
} // namespace korvath::learn
