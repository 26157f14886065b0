#pragma once

#include "engine/dsp/PlaybackProfile.h"
#include "engine/dsp/TransposedSection.h"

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

    int getDelayRingLength() const noexcept { return (int) ring.size(); }

    // Display values, written at the end of each processed block.
    std::atomic<bool> active { false };
    std::atomic<float> correlation { 1.0f };
    std::atomic<float> splitHz { 0.0f };

private:
    void designHighPass (float hz) noexcept;

    double sampleRate = 48000.0;
    int preparedBlockSize = 0;
    // The three modulated lines carry the same signal: one ring, read at three taps.
    std::vector<float> ring;
    int writeIndex = 0;
    std::array<float, 3> phases { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    std::array<TransposedSection, 4> sections;
    float smoothedAmount = 0.0f;
};
} // namespace korvath::dsp
