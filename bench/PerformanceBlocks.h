#pragma once

#include "bench/BenchPerformance.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvath::bench
{
/** Plays a synthesised bass performance through a processor block by block, looping, at a gain
    (below 1 to leave the stages' added energy room below full scale). */
class PerformanceBlocks
{
public:
    PerformanceBlocks (double sampleRate, double loopSeconds, int blockLength, float gainToApply = 1.0f)
        : performance (synthesisePerformance (sampleRate, loopSeconds)), block (2, blockLength), gain (gainToApply)
    {
    }

    /** Processes the next block of the performance. */
    void playNext (juce::AudioProcessor& processor)
    {
        const auto length = block.getNumSamples();
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, performance.getReadPointer (ch, position), length, gain);
        position = (position + length) % (performance.getNumSamples() - length);
        processor.processBlock (block, midi);
    }

    int getBlockLength() const noexcept { return block.getNumSamples(); }

private:
    const juce::AudioBuffer<float> performance;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    const float gain;
    int position = 0;
};
} // namespace korvath::bench
