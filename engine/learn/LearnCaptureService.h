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
    thread nor the message can reach a service that has been destroyed. */
struct AutoAnalysisRun
{
    std::mutex lock;
    LearnCaptureService* service = nullptr; // guarded by lock; cleared by the service's destructor
    std::uint64_t generation = 0;           // the service's reset count when the run started
    juce::WaitableEvent finished { true };  // signalled when the thread no longer needs the service
};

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

    /** The automatic ring as one segment, oldest sample first; no segment when nothing was written. */
    std::vector<CaptureSegment> makeAutoSnapshot() const;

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

private:
    friend class AnalysisResultMessage;

    double capturedSecondsUnlocked() const;
    double bufferedSecondsUnlocked() const;
    bool autoRingFull() const;
    void drainCaptureQueue();
    void drainAutoQueue();
    bool autoAnalysisDue() const;
    void runAutoAnalysis();
    void storeAutoResult (const AutoAnalysisRun& run, LearnResult&& result);

    // Keeps prepare (which may come from the host's control thread) apart from the message-thread
    // work on the ring, the sample rate and the segments. Never taken on the audio thread.
    mutable std::mutex serviceLock;
    std::uint64_t resetGeneration = 0;
    std::int64_t autoWrittenAtLastRun = 0;
    std::shared_ptr<AutoAnalysisRun> currentRun;
};
} // namespace korvath::learn
