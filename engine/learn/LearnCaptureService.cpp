#include "LearnCaptureService.h"

#include "engine/blocks/SampleQueue.h"
#include "engine/learn/PerNoteAnalysis.h"

#include <algorithm>
#include <cstring>

namespace korvath::learn
{
namespace
{
int readAllFromQueue (juce::AbstractFifo& fifo, const std::vector<float>& storage, float* destination) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    if (size1 > 0)
        std::memcpy (destination, storage.data() + start1, (size_t) size1 * sizeof (float));
    if (size2 > 0)
        std::memcpy (destination + size1, storage.data() + start2, (size_t) size2 * sizeof (float));
    return size1 + size2;
}
} // namespace

AnalysisResultMessage::AnalysisResultMessage (std::shared_ptr<AutoAnalysisRun> runToReport, LearnResult resultToStore)
    : run (std::move (runToReport)), result (std::move (resultToStore))
{
}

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
      autoDrainBuffer ((size_t) queueCapacity, 0.0f)
{
    startTimerHz (20);
}

LearnCaptureService::~LearnCaptureService()
{
    stopTimer();

    if (currentRun != nullptr)
    {
        {
            const std::lock_guard<std::mutex> guard (currentRun->lock);
            currentRun->service = nullptr;
        }
        currentRun->finished.wait();
    }
}

void LearnCaptureService::prepare (double newSampleRate)
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    sampleRate = newSampleRate;

    const auto ringSeconds = (double) maxSeconds * newSampleRate;
    const auto ringLength = ringSeconds >= 1.0 ? (size_t) ringSeconds : (size_t) 1;
    autoRing.assign (ringLength, 0.0f);
    autoRingWritePos = 0;
    autoWritten.store (0);
    autoWrittenAtLastRun = 0;
    lastAutoAnalysisSeconds = 0.0;
}

void LearnCaptureService::pushCaptureAudio (const float* samples, int numSamples) noexcept
{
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
    if (numSamples <= 0 || autoFifo.getFreeSpace() < numSamples)
        return;

    dsp::pushWholeBlock (autoFifo, autoFifoBuffer, samples, numSamples);
}

void LearnCaptureService::startNewCapture()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    if (state != CaptureState::Idle)
        return;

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
    drainCaptureQueue();
    state = CaptureState::Paused;
}

void LearnCaptureService::resumeCapture()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    if (state != CaptureState::Paused || limitReached)
        return;

    state = CaptureState::Recording;
    capturing.store (true);
}

void LearnCaptureService::addSegment()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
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
    autoRingWritePos = 0;
    autoWritten.store (0);
    autoWrittenAtLastRun = 0;
    lastAutoAnalysisSeconds = 0.0;
    autoResultValid = false;
    autoResult = LearnResult {};
    // A run still under way belongs to the audio before the reset: its result is dropped on arrival.
    ++resetGeneration;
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
    if (sampleRate != segmentsRate)
        return AdoptOutcome::rateChanged;

    segments = std::move (importedSegments);
    analysis = std::move (importedAnalysis);
    hasAnalysis = analysis.isUsable();
    const auto anyKept = ! segments.empty();
    state = anyKept ? CaptureState::Analyzed : CaptureState::Idle;
    autoAllowed.store (! anyKept);
    limitReached = capturedSecondsUnlocked() >= (double) maxSeconds;
    capturing.store (false);
    return AdoptOutcome::adopted;
}

double LearnCaptureService::capturedSecondsUnlocked() const
{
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

    return (double) std::min (autoWritten.load(), (std::int64_t) autoRing.size()) / sampleRate;
}

bool LearnCaptureService::autoRingFull() const
{
    return ! autoRing.empty() && autoWritten.load() >= (std::int64_t) autoRing.size();
}

std::vector<CaptureSegment> LearnCaptureService::makeAutoSnapshot() const
{
    std::vector<CaptureSegment> snapshot;
    if (autoWritten.load() <= 0 || autoRing.empty())
        return snapshot;

    auto& segment = snapshot.emplace_back();
    if (autoRingFull())
    {
        segment.samples.reserve (autoRing.size());
        segment.append (autoRing.data() + autoRingWritePos, (int) autoRing.size() - autoRingWritePos, bucketSize);
        segment.append (autoRing.data(), autoRingWritePos, bucketSize);
    }
    else
    {
        segment.append (autoRing.data(), autoRingWritePos, bucketSize);
    }
    return snapshot;
}

void LearnCaptureService::drainCaptureQueue()
{
    if (captureFifo.getNumReady() == 0)
        return;

    const auto ready = readAllFromQueue (captureFifo, captureFifoBuffer, captureDrainBuffer.data());

    if (state == CaptureState::Recording && ! segments.empty())
    {
        // Counted in samples: the same limit as maxSeconds minus the captured seconds, without
        // the rounding that could lose a sample at the boundary.
        std::int64_t captured = 0;
        for (const auto& segment : segments)
            captured += (std::int64_t) segment.samples.size();

        const auto limit = sampleRate > 0.0 ? (std::int64_t) ((double) maxSeconds * sampleRate) : (std::int64_t) 0;
        const auto room = limit - captured;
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

    const auto ready = readAllFromQueue (autoFifo, autoFifoBuffer, autoDrainBuffer.data());
    const auto ringLength = (int) autoRing.size();

    for (int done = 0; done < ready;)
    {
        const auto chunk = std::min (ready - done, ringLength - autoRingWritePos);
        std::memcpy (autoRing.data() + autoRingWritePos, autoDrainBuffer.data() + done, (size_t) chunk * sizeof (float));
        autoRingWritePos = (autoRingWritePos + chunk) % ringLength;
        done += chunk;
    }

    autoWritten.fetch_add (ready);
    autoFifo.finishedRead (ready);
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

    return lastAutoAnalysisSeconds == 0.0
           || buffered - lastAutoAnalysisSeconds >= autoRunIntervalSeconds
           || autoRingFull();
}

void LearnCaptureService::runAutoAnalysis()
{
    if (analysisBusy.exchange (true))
        return;

    lastAutoAnalysisSeconds = bufferedSecondsUnlocked();
    autoWrittenAtLastRun = autoWritten.load();

    auto snapshot = std::make_shared<const std::vector<CaptureSegment>> (makeAutoSnapshot());
    auto run = std::make_shared<AutoAnalysisRun>();
    run->service = this;
    run->generation = resetGeneration;
    currentRun = run;

    const auto rate = sampleRate;
    const auto launched = juce::Thread::launch ([run, snapshot, rate]() mutable
    {
        auto result = analyzeCapture (*snapshot, rate);
        snapshot.reset();

        if (! (new AnalysisResultMessage (run, std::move (result)))->post())
        {
            // No store step will follow, so the busy flag is released here.
            const std::lock_guard<std::mutex> guard (run->lock);
            if (run->service != nullptr)
                run->service->analysisBusy.store (false);
        }

        run->finished.signal();
    });

    if (! launched)
    {
        currentRun.reset();
        analysisBusy.store (false);
    }
}

void LearnCaptureService::storeAutoResult (const AutoAnalysisRun& run, LearnResult&& result)
{
    if (run.generation == resetGeneration)
    {
        autoResult = std::move (result);
        autoResultValid = autoResult.isUsable();
    }

    if (currentRun.get() == &run)
        currentRun.reset();

    analysisBusy.store (false);
}

void LearnCaptureService::timerCallback()
{
    const std::lock_guard<std::mutex> guard (serviceLock);
    drainCaptureQueue();
    drainAutoQueue();

    if (autoAnalysisDue())
        runAutoAnalysis();
}
} // namespace korvath::learn
