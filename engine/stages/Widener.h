#pragma once

#include "engine/records/PlaybackProfile.h"
#include "engine/blocks/TransposedSection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <vector>

namespace korvath::dsp
{
/** Stereo widener: the mid signal above a split frequency passes three modulated delay lines
    and their average is added to the side; the mid and everything below the split stay as they are. */
class Widener
{
public:
    struct Params
    {
        bool enabled = false;
        float amount = 100.0f;
        float rate = 40.0f;
        float depth = 50.0f;
        int mode = 1;
        float lowHz = 150.0f;
        float highHz = 20000.0f;
    };

    /** Modulation depth and rate after the mode's scaling (0 "Chorus", 1 "Ensemble", 2 "Dimension"). */
    struct Modulation
    {
        float depthMs = 0.0f;
        float rateHz = 0.0f;
    };

    static Modulation modulationFor (const Params& params) noexcept;

    void prepare (double sampleRate, int blockSize);
    void process (juce::AudioBuffer<float>& buffer, int numSamples, const PlaybackProfile& profile, const Params& params) noexcept;

    int getDelayRingLength() const noexcept { return ringLength; }

    // Display values, written at the end of each processed block.
    std::atomic<bool> active { false };
    std::atomic<float> correlation { 1.0f };
    std::atomic<float> splitHz { 0.0f };

private:
    /** Samples run through the stage at a time: the per-sample values that the modulated taps need. */
    static constexpr int chunkLength = 256;

    // A partial group's unused lanes read up to four entries past the chunk: they hold zeros or
    // earlier sines, so their delays stay within the ring too.
    struct ChunkScratch
    {
        alignas (16) std::array<float, chunkLength + 4> mid;
        alignas (16) std::array<float, chunkLength + 4> smoothed;
        alignas (16) std::array<std::array<float, chunkLength + 4>, 3> sines;
    };

    void designHighPass (float hz) noexcept;
    template <typename PerSample>
    int highPassIntoLine (const float* mid, int count, PerSample&& perSample) noexcept;
    void recordFadedBlock (const float* left, const float* right, int numSamples) noexcept;
    void rebuildAfterFade() noexcept;

    double sampleRate = 48000.0;
    int preparedBlockSize = 0;

    // The three modulated lines carry the same signal: one ring of ringLength samples, read at three
    // taps. Its samples are kept oldest first in a longer line, so a whole chunk can be high-passed
    // ahead of the taps; the last ringLength samples before lineEnd are the ring's contents.
    int ringLength = 0;
    std::vector<float> line;
    int lineEnd = 0;
    int writeIndex = 0;

    std::array<float, 3> phases { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    std::array<TransposedSection, 4> sections;
    float smoothedAmount = 0.0f;

    // Once faded out, only the mid signal is kept; switching on again high-passes it into the ring.
    std::vector<float> midHistory;
    int historyWrite = 0;
    bool faded = false;
    int fadedSamples = 0;

    ChunkScratch scratch {};
};
} // namespace korvath::dsp
