#pragma once

#include "bench/PerformanceBlocks.h"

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
        : processor (p), sampleRate (rate), performance (rate, loopSeconds, blockLength, 0.5f)
    {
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
        const auto blockTime = std::chrono::duration<double> (performance.getBlockLength() / sampleRate);
        auto next = std::chrono::steady_clock::now();
        while (! stop)
        {
            performance.playNext (processor);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& processor;
    const double sampleRate;
    PerformanceBlocks performance;
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace korvath::bench
