#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace korvath::dsp
{
/** A multichannel delay line whose length is the latency the processor reports. */
struct LatencyDelay
{
    void prepare (double sampleRateToUse, int numChannels);
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    double sampleRate = 48000.0;
    int channelCount = 2;
    float delayMs = 0.0f;
    int delaySamples = 0;
    int ringLength = 1;
    int writePos = 0;
    std::vector<float> ring;
};
} // namespace korvath::dsp
