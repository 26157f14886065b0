/*
 * Stress-tests KorvathAudioProcessor the way a hostile host would. Eight rounds each re-prepare at
 * a new rate, channel count and block size, then push 120 blocks of random length and content
 * while parameters change at random. Meanwhile a second thread rewrites the chain order and
 * round-trips the state, and a mutex keeps prepare apart from that thread. Output must be finite
 * once 100 ms of finite input follows any fault, each round must end recovered, and no
 * processBlock call may allocate.
 */
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace
{
enum class Feed { sine, nan, inf, denormal, square, silence };

// Writes the same feed to every channel, negated on all but channel 0. phase carries across calls
// so the 61.7 Hz sine continues from block to block. The NaN and inf feeds corrupt only one
// sample, at a random index, and for an empty buffer the pick range collapses to 0.
void fillFeed (juce::AudioBuffer<float>& buffer, Feed feed, double& phase, double sampleRate, std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick (0, juce::jmax (0, buffer.getNumSamples() - 1));
    const auto badIndex = pick (rng);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto s = std::sin (phase);
        phase += juce::MathConstants<double>::twoPi * 61.7 / sampleRate;
        float v = 0.0f;
        switch (feed)
        {
            case Feed::sine:     v = 0.6f * (float) s; break;
            case Feed::square:   v = s >= 0.0 ? 1.0f : -1.0f; break;
            // Multiples 0 to 6 of the smallest subnormal float.
            case Feed::denormal: v = std::numeric_limits<float>::denorm_min() * (float) (i % 7); break;
            case Feed::silence:  v = 0.0f; break;
            case Feed::nan:      v = i == badIndex ? std::numeric_limits<float>::quiet_NaN() : 0.5f * (float) s; break;
            case Feed::inf:      v = i == badIndex ? -std::numeric_limits<float>::infinity() : 0.5f * (float) s; break;
        }
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, ch == 0 ? v : -v);
    }
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// Forced on every 17th block, so each stage runs from time to time despite the random flips.
const char* const stageEnables[] { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" };
const char* const chainOrders[] { "comp,wide,sat,harm,eq", "eq,harm,sat,wide,comp", "sat,eq,comp,harm,wide", "wide,sat" };
} // namespace

// A hostile host: random block sizes up to twice the prepared size, sample-rate and layout changes,
// non-finite, denormal and full-scale input, parameters flipped every block on the audio thread, and the
// chain order and the state saved and restored from another thread while audio runs.
TEST (FaultInjection, OutputStaysFiniteAndAudioThreadNeverAllocates)
{
    std::mt19937 rng (20261213);
    KorvathAudioProcessor processor;
    juce::MidiBuffer midi;
    const auto& params = processor.getParameters();

    std::atomic<bool> stop { false };
    std::mutex notWhilePreparing;
    // This thread plays the message thread: the chain order and the state change there while audio runs.
    std::thread messageThread ([&]
    {
        juce::MemoryBlock state;
        for (size_t k = 0; ! stop.load(); ++k)
        {
            // Held for the whole change, so a prepare never overlaps a state restore.
            const std::lock_guard<std::mutex> hostLock (notWhilePreparing);
            processor.setChainOrderText (chainOrders[k % std::size (chainOrders)]);
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    const double rates[] { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    std::int64_t allocations = 0;
    double phase = 0.0;

    for (int round = 0; round < 8; ++round)
    {
        const auto sampleRate = rates[(size_t) round % std::size (rates)];
        const auto channels = round % 3 == 2 ? 1 : 2;
        // The block size passed to prepare, 1 to 1024; the blocks below go up to twice that.
        const auto prepared = std::uniform_int_distribution<int> (1, 1024) (rng);

        // Hosts never prepare while processing or while restoring state.
        {
            const std::lock_guard<std::mutex> hostLock (notWhilePreparing);
            processor.setPlayConfigDetails (channels, channels, sampleRate, prepared);
            processor.prepareToPlay (sampleRate, prepared);
        }

        // Starts far past the 100 ms threshold, so checks apply from the first block until a fault
        // arrives.
        int finiteSamplesSinceFault = std::numeric_limits<int>::max() / 2;
        juce::AudioBuffer<float> storage (channels, 2 * prepared);

        for (int blockIndex = 0; blockIndex < 120; ++blockIndex)
        {
            const auto n = std::uniform_int_distribution<int> (0, 2 * prepared) (rng);
            // Wraps storage's channel pointers with n samples, so each block reuses sample memory
            // allocated once per round, outside the counted region.
            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), channels, n);

            const auto feed = (Feed) std::uniform_int_distribution<int> (0, 5) (rng);
            fillFeed (buffer, feed, phase, sampleRate, rng);
            const auto inputFinite = feed != Feed::nan && feed != Feed::inf;

            for (auto* p : params)
                if (std::uniform_int_distribution<int> (0, 3) (rng) == 0)
                    p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
            for (auto* id : stageEnables)
                if (blockIndex % 17 == 0)
                    processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);
            processor.monoFold = blockIndex % 5 == 0;

            {
                korvath::test::ScopedAllocationCounter counter;
                processor.processBlock (buffer, midi);
                allocations += counter.count();
            }

            // An empty block carries no fault even when its feed is nan or inf, so only non-empty
            // faulty blocks restart the count.
            if (! inputFinite && n > 0)
            {
                finiteSamplesSinceFault = 0;
                continue;
            }

            // Filters, delay lines and oversamplers may carry a fault for a moment; 100 ms later
            // every output sample must be finite again.
            if (finiteSamplesSinceFault >= (int) (0.1 * sampleRate))
            {
                // Checked only after 0.1 × rate finite samples, for example 4800 at 48 kHz. The
                // current block's samples are added only after the check.
                ASSERT_TRUE (allFinite (buffer)) << "rate " << sampleRate << " block " << blockIndex << " n " << n;
            }
            finiteSamplesSinceFault += n;
        }

        // A long finite stretch at the end of each round: the output must have recovered.
        juce::AudioBuffer<float> clean (channels, prepared);
        // At least 0.3 s of sine in prepared-size blocks, plus two blocks, and only the last block
        // is checked.
        for (int k = 0; k < (int) (0.3 * sampleRate) / prepared + 2; ++k)
        {
            fillFeed (clean, Feed::sine, phase, sampleRate, rng);
            processor.processBlock (clean, midi);
        }
        EXPECT_TRUE (allFinite (clean)) << "no recovery at " << sampleRate << " Hz";
    }

    stop = true;
    messageThread.join();
    // Summed over every counted processBlock in all rounds, so a single allocation anywhere fails
    // the test.
    EXPECT_EQ (allocations, 0);
}
