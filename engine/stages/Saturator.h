#pragma once

#include "engine/stages/SaturatorKernel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace korvath::dsp
{
/** Band-limited waveshaper: a Linkwitz-Riley band between two edges is driven through one of
    five curves at twice the sample rate; the bands below and above pass unprocessed.

    The split's bands sum to an all-pass that turns bass near the lower edge by up to 180 degrees,
    so the processed signal cannot be cross-faded with the input without a dip. Switching on, the
    lower edge first glides down from the top of the spectrum, where the split's sum is the input,
    with only that sum heard (a change of phase, not of level); then the processed signal fades in
    against the sum. Switching off runs the same way back, and from then on the input passes
    untouched. */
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

    /** The drive an amount in percent asks for, before smoothing: 1 at 0 % and below. */
    static float driveForAmount (float amountPercent) noexcept;

    /** The shaping curve of a type (0 "Classic", 1 "Tube", 2 "Tape", 3 "Transistor", 4 "Fuzz"). */
    static float shapeSample (int type, float x, float drive) noexcept;

    // Display values, written at the end of each processed block.
    std::atomic<bool> active { false };
    std::atomic<int> type { 0 };
    std::atomic<float> drive { 1.0f };
    std::atomic<float> loHz { 90.0f };
    std::atomic<float> hiHz { 20000.0f };

    /** How long the processed signal fades in or out, and how long the split glides between the
        top and the band edges. */
    static constexpr double fadeSeconds = 0.02;
    static constexpr double glideSeconds = 0.1;

private:
    void setBand (float lo, float hi) noexcept;
    void resetState() noexcept;

    /** The next stretch of a block: its length (0 when the rest of the block passes untouched) and
        whether it ends a fade, which then lands exactly on its end. */
    struct Part
    {
        int length;
        bool endsFade;
    };

    void startFromInput (float* const* channels, int numChannels, float hi) noexcept;
    Part planPart (int available, bool enabled, float lo, float hi, SaturatorKernel::Settings& settings) noexcept;

    double sampleRate = 48000.0;
    int channels = 2;
    int preparedBlockSize = 0;
    float currentLoHz = -1.0f;
    float currentHiHz = -1.0f;
    float mix = 0.0f;
    float glide = 0.0f; // 0: the split at the top, 1: at the band edges
    float fadePerSample = 0.0f;
    float glidePerSample = 0.0f;
    int glideStepSamples = 1;
    float smoothedLoHz = -1.0f;
    float smoothedHiHz = -1.0f;
    float smoothedDrive = -1.0f;
    float dcCoeff = 0.999f;
    bool prepared = false;
    // The split sections, the 2x half-band oversampler and the DC blocker of both channels.
    SaturatorKernel kernel;
};
} // namespace korvath::dsp
