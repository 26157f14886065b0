#pragma once

#include "engine/records/AnalysisEvent.h"
#include "engine/analysis/AnalysisFrontEnd.h"
#include "engine/analysis/EnergyAnalyzer.h"
#include "engine/analysis/PitchTracker.h"
#include "engine/records/MonitorSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace korvath::dsp
{
/** The processor's listening front end: mixes the input to DC-free mono, tracks the pitch,
    measures band and harmonic levels, marks note onsets, queues one AnalysisEvent per analyser
    window and copies the mono signal into two sample queues for the editor. */
class AnalysisChain
{
public:
    static constexpr int eventCapacity = 256;
    static constexpr int inputQueueCapacity = 32768;

    AnalysisChain() = default;

    /** The event of one analyser window: the pitch estimate of the moment and the window's levels. */
    static AnalysisEvent makeEvent (double timeSeconds, const PitchEstimate& pitch, const EnergyAnalyzer::Levels& levels) noexcept;

    /** Control thread, never while a block is processed. */
    void prepare (double sampleRate, int blockSize);

    /** The widest build of the analysis loops to use where the CPU has it (by default the widest
        there is); every build computes the same results. */
    void limitBuild (SimdBuild highest) noexcept
    {
        pitchTracker.limitBuild (highest);
        frontEnd.limitBuild (highest);
    }

    /** Audio thread, once per block before the stages. */
    void process (const juce::AudioBuffer<float>& buffer) noexcept;

    // Audio thread, right after process.
    const float* getMonoBuffer() const noexcept { return mono.data(); }
    PitchEstimate getPitchEstimate() const noexcept { return estimate; }
    int getOnsetOffset() const noexcept { return onsetOffset; }
    std::array<float, 3> getHarmonicLevelsDb() const noexcept { return harmonicLevelsDb; }
    double getActiveSeconds() const noexcept { return activeSeconds; }

    // Message thread: each queue has one reader.
    int popEvents (AnalysisEvent* destination, int maximum) noexcept;
    int readMonitorInput (float* destination, int maximum) noexcept;
    int readSetupInput (float* destination, int maximum) noexcept;

private:
    void handleLevels (const EnergyAnalyzer::Levels& levels) noexcept;

    monitor::MonitorSettings settings;
    PitchTracker pitchTracker;
    EnergyAnalyzer energyAnalyzer;

    std::vector<float> mono;
    AnalysisFrontEnd::DcBlocker dcBlocker;
    AnalysisFrontEnd frontEnd;

    double activeSeconds = 0.0;
    PitchEstimate estimate;
    int onsetOffset = -1;

    juce::AbstractFifo eventFifo { eventCapacity };
    std::array<AnalysisEvent, eventCapacity> events {};

    std::array<float, 3> harmonicLevelsDb { -120.0f, -120.0f, -120.0f };

    juce::AbstractFifo monitorInputFifo { inputQueueCapacity };
    std::vector<float> monitorInputBuffer;
    juce::AbstractFifo setupInputFifo { inputQueueCapacity };
    std::vector<float> setupInputBuffer;
};
} // namespace korvath::dsp
