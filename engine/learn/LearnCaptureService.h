#pragma once

#include "engine/records/LearnedData.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace korvath::learn
{
enum class CaptureState
{
    Idle = 0,
    Recording = 1,
    Paused = 2,
    Analyzed = 3
};

class LearnCaptureService;

/** Shared by the service, one automatic run's thread and its result message, so that neither the
    thread nor the message can reach a service that has been destroyed.

    The run copies its region of the ring on its own thread, oldest sample first, and says how far it
    has come; the timer writes no ring position that the run has still to copy, so the copy is never
    torn and neither side waits for the other. */
struct AutoAnalysisRun
{
    std::mutex lock;
    LearnCaptureService* service = nullptr; // guarded by lock; cleared by the service's destructor
    juce::WaitableEvent finished { true };  // signalled when the thread no longer needs the service

    // The circular region of the ring to copy; fixed before the thread starts.
    const float* ring = nullptr;
    int ringLength = 0;
    int copyStart = 0;
    int copyLength = 0;
    std::atomic<int> copied { 0 }; // samples of the region copied so far; published by the run's thread

    std::vector<float> retiredRing; // guarded by lock: the ring, when a prepare replaced it during the copy
};

/** How many of count samples can be written into a ring of ringLength from writePos on before the
    first of them would land in the circular region [keepStart, keepStart + keepLength). */
int ringRoomBefore (int ringLength, int writePos, int count, int keepStart, int keepLength) noexcept;

/** Carries an automatic run's result from its thread to the message thread, where it is stored. */
class AnalysisResultMessage : public juce::MessageManager::MessageBase
{
public:
    AnalysisResultMessage (std::shared_ptr<AutoAnalysisRun> runToReport, LearnResult resultToStore);

    void messageCallback() override;

private:
    std::shared_ptr<AutoAnalysisRun> run;
    LearnResult result;
};

/** Records the dry input for capture-and-learn and keeps what was learned from it: a manual capture
    of segments analysed on request, and an automatic ring of the most recent input analysed on a
    background thread as it grows. The audio thread only touches the two queues and the atomic flags;
    everything else belongs to the message thread. */
class LearnCaptureService : public juce::Timer
{
public:
    static constexpr int queueCapacity = 32768;
    static constexpr double autoFirstRunSeconds = 20.0;
    static constexpr double autoRunIntervalSeconds = 15.0;

    LearnCaptureService (float maxSecondsToUse, int bucketSizeToUse);
    ~LearnCaptureService() override;

    /** Sizes the automatic ring and forgets its contents. May run on a thread other than the
        message thread, but never while the audio thread pushes. */
    void prepare (double newSampleRate);

    // Audio thread: copy into the queues, dropping a block whole when it does not fit.
    void pushCaptureAudio (const float* samples, int numSamples) noexcept;
    void pushAutoAudio (const float* samples, int numSamples) noexcept;

    // Message thread: the capture page's operations; each ignores a state it does not list.
    void startNewCapture();
    void pauseCapture();
    void resumeCapture();
    void addSegment();
    void stopAndAnalyze();
    void resetCapture();

    double getCapturedSeconds() const;
    double getAutoBufferedSeconds() const;
    /** The rate that audio is recorded at, read apart from a prepare on another thread. */
    double getSampleRate() const;

    enum class AdoptOutcome
    {
        adopted,
        recording,
        rateChanged
    };

    /** Message thread: replaces the segments and the manual analysis with an imported capture whose
        samples are at segmentsRate, leaving it analysed (idle without segments). Refuses, changing
        nothing, while a capture records, and when a prepare changed the rate since the samples were
        converted. */
    AdoptOutcome adoptImportedCapture (std::vector<CaptureSegment>&& importedSegments, LearnResult importedAnalysis,
                                       double segmentsRate);

    void timerCallback() override;

    float maxSeconds;
    int bucketSize;
    double sampleRate = 48000.0;
    std::atomic<bool> capturing { false };
    std::atomic<bool> dropped { false };
    juce::AbstractFifo captureFifo { queueCapacity };
    std::vector<float> captureFifoBuffer;
    std::vector<float> captureDrainBuffer;
    std::vector<CaptureSegment> segments;
    CaptureState state = CaptureState::Idle;
    bool limitReached = false;
    LearnResult analysis;
    bool hasAnalysis = false;
    std::atomic<bool> autoRecordEnabled { true };
    std::atomic<bool> autoAllowed { true };
    std::atomic<bool> autoRecordingActive { false };
    juce::AbstractFifo autoFifo { queueCapacity };
    std::vector<float> autoFifoBuffer;
    std::vector<float> autoDrainBuffer;
    std::vector<float> autoRing;
    int autoRingWritePos = 0;
    std::atomic<std::int64_t> autoWritten { 0 };
    double lastAutoAnalysisSeconds = 0.0;
    std::atomic<bool> analysisBusy { false };
    LearnResult autoResult;
    bool autoResultValid = false;
    /** What an automatic run analyses: the ring as one segment, oldest sample first (no segment when
        nothing was written). Filled on the run's thread and kept for the next run, so its memory is
        allocated once; it belongs to the run while analysisBusy is set. */
    std::shared_ptr<std::vector<CaptureSegment>> autoSnapshot;

private:
    friend class AnalysisResultMessage;

    double capturedSecondsUnlocked() const;
    double bufferedSecondsUnlocked() const;
    bool autoRingFull() const;
    void drainCaptureQueue();
    void drainAutoQueue();
    int autoRingRoom (int wanted);
    bool autoAnalysisDue() const;
    void runAutoAnalysis();
    void storeAutoResult (const AutoAnalysisRun& run, LearnResult&& result);

    // Keeps prepare (which may come from the host's control thread) apart from the message-thread
    // work on the ring, the sample rate and the segments. Never taken on the audio thread.
    mutable std::mutex serviceLock;
    std::int64_t autoWrittenAtLastRun = 0;
    std::shared_ptr<AutoAnalysisRun> currentRun;
    std::shared_ptr<AutoAnalysisRun> ringCopy; // the run that may still be copying autoRing
};
} // namespace korvath::learn
