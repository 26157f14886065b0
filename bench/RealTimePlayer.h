#pragma once

#include "bench/BenchPerformance.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace korvath::bench
{
/** Plays a synthesised bass performance through a processor in real time, looping, block by block
    on an audio thread of its own, as a sound card would drive it, until destroyed. */
class RealTimePlayer
{
public:
    RealTimePlayer (juce::AudioProcessor& p, double rate, int blockLength, double loopSeconds)
        : processor (p), sampleRate (rate), blockSize (blockLength),
          performance (synthesisePerformance (rate, loopSeconds))
    {
        // At a level that leaves the stages' added energy room below full scale.
        performance.applyGain (0.5f);
        thread = std::thread ([this] { run(); });
    }

    ~RealTimePlayer()
    {
        stop = true;
        thread.join();
    }

    std::thread::native_handle_type nativeHandle() { return thread.native_handle(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto blockTime = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        for (int position = 0; ! stop; position = (position + blockSize) % (performance.getNumSamples() - blockSize))
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, performance, ch, position, blockSize);
            processor.processBlock (block, midi);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    juce::AudioBuffer<float> performance;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace korvath::bench
