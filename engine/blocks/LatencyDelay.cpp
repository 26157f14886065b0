/*
 * Delays every channel of a buffer by delayMs, rounded to whole samples, through one ring per
 * channel stored end to end in one vector. prepare sizes and clears the rings from delayMs as it
 * stands, so a changed delay takes effect only at the next prepare; buffer channels beyond
 * channelCount pass through unchanged.
 */
#include "engine/blocks/LatencyDelay.h"

#include <cmath>

namespace korvath::dsp
{
void LatencyDelay::prepare (double sampleRateToUse, int numChannels)
{
    sampleRate = sampleRateToUse;
    channelCount = juce::jmax (1, numChannels);
    delaySamples = (int) std::lround ((double) delayMs * 0.001 * sampleRate);
    // One slot more than the delay: 5 ms at 48 kHz gives 240 samples and 241 slots, so each read
    // takes the slot written 240 samples before.
    ringLength = juce::jmax (delaySamples + 1, 1);
    ring.assign ((size_t) ringLength * (size_t) channelCount, 0.0f);
    writePos = 0;
}

void LatencyDelay::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delaySamples < 1 || ring.empty())
        return;

    const auto channels = juce::jmin (buffer.getNumChannels(), channelCount);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto readPos = (ringLength + writePos - delaySamples) % ringLength;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            auto* channelRing = ring.data() + (size_t) ch * (size_t) ringLength;
            const auto delayed = channelRing[readPos];
            channelRing[writePos] = data[i];
            data[i] = delayed;
        }
        writePos = (writePos + 1) % ringLength;
    }
}
} // namespace korvath::dsp
