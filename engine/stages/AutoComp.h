#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace korvath::dsp
{
/** Automatic level-and-fill compressor: follows the level above the low bass and moves the
    gain toward a remembered target, lift-only ("Fill") or both ways ("Level"), with a slow
    loudness match so the stage changes dynamics rather than loudness. */
class AutoComp
{
public:
    /** One-pole smoothing factors; the defaults hold until the first prepare. */
    struct Coefficients
    {
        float lowpass = 0.02f;
        float meanSquare = 0.05f;
        float fillAttack = 0.01f;
        float fillRelease = 0.001f;
        float gainSmoothing = 0.02f;
        float loudnessMatch = 0.001f;
        float levelFollower = 0.001f;
    };

    /** Written by the audio thread at the end of each block, read by the editor's timers. */
    struct UiValues
    {
        std::atomic<bool> active { false };
        std::atomic<float> gainDb { 0.0f };
        std::atomic<float> detectorDb { 0.0f };
        std::atomic<float> levelDb { -120.0f };
    };

    static constexpr float maxBoost = 2.8183829f;      // +9 dB
    static constexpr float levelFloor = 0.25118864f;   // -12 dB
    /** The same two limits in dB, for the editor's transfer curve. */
    static constexpr float maxBoostDb = 9.0f;
    static constexpr float levelFloorDb = -12.0f;
    static constexpr float matchLimit = 3.9810717f;    // +-12 dB
    static constexpr float gateDb = -72.0f;

    void prepare (double sampleRate);
    void process (juce::AudioBuffer<float>& buffer, int numSamples, bool enabled, float amountPercent, bool levelMode) noexcept;

    const Coefficients& getCoefficients() const noexcept { return coeffs; }

    UiValues ui;

    /** The smallest amplitude whose level in dB lies above gateDb: comparing the detector's rms with it
        opens the gate exactly when comparing its level in dB would, without a logarithm per sample. */
    static float gateAmplitude() noexcept;

private:
    struct Pipeline;

    Coefficients coeffs;
    float gateRms = gateAmplitude();

    float lowpass = 0.0f;
    float meanSquare = 0.0f;
    float fillFollower = 0.0f;
    float levelFollower = 0.0f;
    float gainDelta = 0.0f;
    float inputPower = 0.0f;
    float outputPower = 0.0f;

    // The mean square starts from zero, so followers seeded from it would sit below the true
    // level for a while; for five of its time constants after seeding they never fall below rms.
    int seedHoldLength = 100;
    int seedHoldLeft = 0;
};
} // namespace korvath::dsp
