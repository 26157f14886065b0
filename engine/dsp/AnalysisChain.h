/*
 * Declares the listening front end; prepare must come before process, and the getters return what
 * the last accepted block left.
 */
#pragma once

#include "engine/dsp/AnalysisEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <vector>

namespace korvath::dsp
{
/** The processor's listening front end: mono mix, pitch, onsets, band levels and the input queues. */
class AnalysisChain
{
public:
    void prepare (double sampleRate, int blockSize);
    void process (const juce::AudioBuffer<float>& buffer);

    const float* getMonoBuffer() const noexcept { return mono.data(); }
    PitchEstimate getPitchEstimate() const noexcept { return estimate; }
    int getOnsetOffset() const noexcept { return onsetOffset; }
    std::array<float, 3> getHarmonicLevelsDb() const noexcept { return harmonicLevelsDb; }

    int popEvents (AnalysisEvent* destination, int maximum);
    int readMonitorInput (float* destination, int maximum);
    int readSetupInput (float* destination, int maximum);

private:
    std::vector<float> mono;
    PitchEstimate estimate;
    // 0 when the last accepted block began a note, -1 otherwise.
    int onsetOffset = -1;
    // -120 dB stands for silence until levels arrive.
    std::array<float, 3> harmonicLevelsDb { -120.0f, -120.0f, -120.0f };
};
} // namespace korvath::dsp
