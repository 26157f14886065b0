#pragma once

#include "engine/stages/SaturatorKernel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace korvath::dsp
{
/** Band-limited waveshaper: a Linkwitz-Riley band between two edges is driven through one of
    five curves at twice the sample rate; the bands below and above pass unprocessed. */
class Saturator
{
public:
    struct Params
    {
        bool enabled = false;
        int type = 0;
        float amount = 50.0f;
        float loHz = 90.0f;
        float hiHz = 20000.0f;
    };

    Saturator();
    ~Saturator();

    void prepare (double sampleRate, int blockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer, int numSamples, const Params& params) noexcept;

    /** The shaping curve of a type (0 "Classic", 1 "Tube", 2 "Tape", 3 "Transistor", 4 "Fuzz"). */
    static float shapeSample (int type, float x, float drive) noexcept;

    static constexpr float tubeMaxBias = SaturatorCurves<BlockTanh>::tubeMaxBias;

    // Display values, written at the end of each processed block.
    std::atomic<bool> active { false };
    std::atomic<int> type { 0 };
    std::atomic<float> drive { 1.0f };
    std::atomic<float> loHz { 90.0f };
    std::atomic<float> hiHz { 20000.0f };

private:
    void setBand (float lo, float hi) noexcept;
    void resetState() noexcept;

    double sampleRate = 48000.0;
    int channels = 2;
    int preparedBlockSize = 0;
    float currentLoHz = -1.0f;
    float currentHiHz = -1.0f;
    float mix = 0.0f;
    float smoothedLoHz = -1.0f;
    float smoothedHiHz = -1.0f;
    float smoothedDrive = -1.0f;
    float dcCoeff = 0.999f;
    bool prepared = false;
    // The split sections, the 2x half-band oversampler and the DC blocker of both channels.
    SaturatorKernel kernel;
};
} // namespace korvath::dsp
