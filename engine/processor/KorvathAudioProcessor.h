#pragma once

#include "engine/analysis/AnalysisChain.h"
#include "engine/stages/AutoComp.h"
#include "engine/stages/Harmonics.h"
#include "engine/blocks/LatencyDelay.h"
#include "engine/stages/PresenceEq.h"
#include "engine/stages/Saturator.h"
#include "engine/stages/StageOrder.h"
#include "engine/stages/SubSynth.h"
#include "engine/stages/Widener.h"
#include "engine/learn/LearnCaptureService.h"
#include "engine/monitor/MonitorService.h"
#include "engine/records/PlaybackProfile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

class KorvathAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int queueCapacity = 32768;

    KorvathAudioProcessor();
    ~KorvathAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Editor-side queue reads: message thread only, one reader per queue. */
    int readOutputSamples (float* destination, int maximumCount);
    int readPostEqSamples (float* destination, int maximumCount);
    int readMonitorSamples (float* destination, int maximumCount);

    /** What setStateInformation does, telling whether the block was taken: false when it was not a
        state of ours and nothing changed. For hosts whose state call reports the outcome. */
    bool restoreState (const void* data, int sizeInBytes);

    /** The rate of the last prepareToPlay (48000 when the host gave none that is usable), 0 before
        the first: any thread. The editor reads this rather than getSampleRate(), which the host's
        thread writes unguarded while it prepares. */
    double getPreparedSampleRate() const noexcept { return preparedSampleRate.load (std::memory_order_relaxed); }

    /** The playback profile parameters as they stand: any thread, reads three atomics. */
    korvath::dsp::PlaybackProfile getPlaybackProfile() const noexcept;

    void setChainOrderText (const juce::String& text);
    juce::String getChainOrderText() const;

    /** Preferences kept in the state: the stored values unclamped; the monitor gets them clamped. */
    float getHistorySeconds() const;
    void setHistorySeconds (float seconds);
    float getAssumedSplAt0Dbfs() const;
    void setAssumedSplAt0Dbfs (float splAt0Dbfs);

    /** The learned correction: hands it to the sub, harmonics and presence stages and records it in the state. */
    void applyLearnedCorrection (float referenceLevel, const korvath::learn::LearnedEnvelope& envelope,
                                 const korvath::learn::CorrectionCurve& curve);
    void clearLearnedCorrection();
    bool isLearnedCorrectionApplied() const;

    juce::AudioProcessorValueTreeState parameters;
    korvath::dsp::AnalysisChain analysisChain;
    korvath::monitor::MonitorService monitor;
    korvath::dsp::SubSynth subSynth;
    korvath::dsp::Harmonics harmonics;
    korvath::dsp::PresenceEq presenceEq;
    korvath::dsp::AutoComp autoComp;
    korvath::dsp::Widener widener;
    korvath::dsp::Saturator saturator;
    korvath::learn::LearnCaptureService learn;

    std::atomic<bool> monoFold { false };
    std::atomic<bool> clipFlag { false };
    std::atomic<int> chainOrderPacked { korvath::dsp::defaultChainOrderPacked };

private:
    struct RawParameters
    {
        std::atomic<float>* outputGain = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* subEnabled = nullptr;
        std::atomic<float>* subAmount = nullptr;
        std::atomic<float>* subOctave = nullptr;
        std::atomic<float>* subPhase = nullptr;
        std::atomic<float>* harmEnabled = nullptr;
        std::atomic<float>* harmAmount = nullptr;
        std::atomic<float>* harmMode = nullptr;
        std::atomic<float>* harmAttackMs = nullptr;
        std::atomic<float>* harmSustain = nullptr;
        std::atomic<float>* satEnabled = nullptr;
        std::atomic<float>* satType = nullptr;
        std::atomic<float>* satAmount = nullptr;
        std::atomic<float>* satRangeLoHz = nullptr;
        std::atomic<float>* satRangeHiHz = nullptr;
        std::atomic<float>* presenceEnabled = nullptr;
        std::atomic<float>* presenceAmount = nullptr;
        std::atomic<float>* compEnabled = nullptr;
        std::atomic<float>* compAmount = nullptr;
        std::atomic<float>* compMode = nullptr;
        std::atomic<float>* wideEnabled = nullptr;
        std::atomic<float>* wideAmount = nullptr;
        std::atomic<float>* wideRate = nullptr;
        std::atomic<float>* wideDepth = nullptr;
        std::atomic<float>* wideMode = nullptr;
        std::atomic<float>* wideLowHz = nullptr;
        std::atomic<float>* wideHighHz = nullptr;
        std::atomic<float>* profileLowHz = nullptr;
        std::atomic<float>* profileRolloff = nullptr;
        std::atomic<float>* profileSubUpperHz = nullptr;
    };

    void processChunk (juce::AudioBuffer<float>& buffer);
    void runAutoRecorderGate (const float* mono, int n);
    void runStage (int stageId, juce::AudioBuffer<float>& buffer, const float* mono, int n);
    void pushChannelAverage (juce::AbstractFifo& fifo, std::vector<float>& storage,
                             const juce::AudioBuffer<float>& buffer, int n) noexcept;
    static void writeChannelAverage (const juce::AudioBuffer<float>& buffer, int n, float* destination) noexcept;

    int autoRecordSignalSamples = 0;
    int autoRecordSilenceSamples = 0;
    bool autoRecording = false;
    double sampleRate = 48000.0;
    std::atomic<double> preparedSampleRate { 0.0 };
    int preparedBlockSize = 0;
    korvath::dsp::LatencyDelay latencyDelay;
    RawParameters raw;

    korvath::dsp::ChainOrder chainOrderSlots = korvath::dsp::defaultChainOrder;
    int appliedChainOrder = korvath::dsp::defaultChainOrderPacked;
    int orderFade = 0;

    // The editor's queues get their storage once, here: the editor may read them while a host
    // prepares on another thread, so prepareToPlay never touches it.
    juce::AbstractFifo outputFifo { queueCapacity };
    std::vector<float> outputFifoBuffer = std::vector<float> ((size_t) queueCapacity);
    juce::AbstractFifo postEqFifo { queueCapacity };
    std::vector<float> postEqFifoBuffer = std::vector<float> ((size_t) queueCapacity);
    juce::AbstractFifo monitorFifo { queueCapacity };
    std::vector<float> monitorFifoBuffer = std::vector<float> ((size_t) queueCapacity);
    std::vector<float> outputMonoScratch;
    juce::SmoothedValue<float> outputGain { 1.0f };

    // Per-block records, filled by the parameter snapshot and read by runStage.
    struct BlockRecords
    {
        korvath::dsp::PlaybackProfile profile;
        korvath::dsp::PitchEstimate estimate;
        int onsetOffset = -1;
        korvath::dsp::PresenceEq::Params presence;
        korvath::dsp::SubSynth::Params sub;
        korvath::dsp::Harmonics::Params harm;
        korvath::dsp::Widener::Params wide;
        korvath::dsp::Saturator::Params sat;
        bool compEnabled = false;
        float compAmount = 0.0f;
        bool compLevelMode = false;
    } block;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvathAudioProcessor)
};
