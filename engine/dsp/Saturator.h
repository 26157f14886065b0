#pragma once

#include "engine/dsp/TransposedSection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace juce::dsp
{
template <typename SampleType>
class Oversampling;
}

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

    /** The tube curve's bias is capped: a larger one turns the make-up gain into a large boost of
        the negative half-wave. 0.5 keeps every curve's peak within about 2 dB of its input. */
    static constexpr float tubeMaxBias = 0.5f;

    // Display values, written at the end of each processed block.
    std::atomic<bool> active { false };
    std::atomic<int> type { 0 };
    std::atomic<float> drive { 1.0f };
    std::atomic<float> loHz { 90.0f };
    std::atomic<float> hiHz { 20000.0f };

private:
    struct ChannelState
    {
        // Low-pass at the lower edge (0, 1), high-pass at it (2, 3), then the same at the upper edge.
        std::array<TransposedSection, 8> sections;
        float dcInput = 0.0f;
        float dcOutput = 0.0f;
    };

    void setBand (float lo, float hi) noexcept;
    void splitBands (int numChannels, const juce::AudioBuffer<float>& buffer, int n) noexcept;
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
    std::array<ChannelState, 2> channelStates;
    juce::AudioBuffer<float> bandBuffer;
    juce::AudioBuffer<float> restBuffer;
    std::vector<float> laneInput, laneBand, laneRest; // one SIMD frame per sample, a lane per channel
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
};
} // namespace korvath::dsp
