/*
 * Rides the gain of a multichannel buffer sample by sample from a mono detector. The detector is
 * the channel average minus its one-pole low-pass, measured as a running RMS. While that RMS
 * clears the gate, a level follower supplies a target whose ratio to the RMS becomes the gain,
 * kept between a floor and maxBoost. The smoothed gain, scaled by the amount, is multiplied by a
 * slow loudness match and applied to every processed channel. prepare sets coefficients and clears
 * state before process, which publishes its last values to the ui atomics.
 */
#include "engine/dsp/AutoComp.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
// Per-sample one-pole coefficient for a time constant in seconds; 0.025 s at 48 kHz gives 1 -
// exp(-1/1200), about 0.00083.
float smoothingFor (float seconds, float fs) noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * fs));
}

float amplitudeToDb (float amplitude) noexcept
{
    // Amplitudes at or below 1e-7 read as -140 dB, so silence never reaches log10 (0); 0.5 gives
    // about -6.02 dB.
    return amplitude > 1.0e-7f ? 20.0f * std::log10 (amplitude) : -140.0f;
}
} // namespace

float AutoComp::gateAmplitude() noexcept
{
    // The level is monotonic in the amplitude; step from the analytic boundary to the exact float one.
    auto x = std::pow (10.0f, gateDb / 20.0f);
    // Walks down until the level is no longer above gateDb, then up to the first float whose level
    // is, giving the smallest amplitude that passes.
    while (amplitudeToDb (x) > gateDb)
        x = std::nextafter (x, 0.0f);
    while (! (amplitudeToDb (x) > gateDb))
        x = std::nextafter (x, 1.0f);
    return x;
}

void AutoComp::prepare (double sampleRate)
{
    // A non-positive rate falls back to 48 kHz so every coefficient below stays finite.
    const auto fs = (float) (sampleRate > 0.0 ? sampleRate : 48000.0);

    coeffs.lowpass = 1.0f - std::exp (-753.98224f / fs);
    coeffs.meanSquare = smoothingFor (0.025f, fs);
    coeffs.fillAttack = smoothingFor (0.2f, fs);
    coeffs.fillRelease = smoothingFor (2.5f, fs);
    coeffs.gainSmoothing = smoothingFor (0.03f, fs);
    coeffs.loudnessMatch = smoothingFor (4.0f, fs);
    // The level follower uses the fill follower's 2.5 s release in both directions; it has no
    // separate attack.
    coeffs.levelFollower = coeffs.fillRelease;

    // 0.125 s, 6000 samples at 48 kHz, during which a freshly seeded follower cannot fall below
    // the RMS.
    seedHoldLength = (int) std::lround (0.125f * fs);
    seedHoldLeft = 0;

    lowpass = meanSquare = fillFollower = levelFollower = 0.0f;
    gainDelta = inputPower = outputPower = 0.0f;

    ui.active.store (false);
    ui.gainDb.store (0.0f);
    ui.detectorDb.store (0.0f);
}

void AutoComp::process (juce::AudioBuffer<float>& buffer, int numSamples, bool enabled, float amountPercent, bool levelMode) noexcept
{
    // A count beyond the buffer is ignored outright, leaving the audio and the ui values as they
    // were.
    if (numSamples > buffer.getNumSamples())
        return;

    // Disabled passes audio unchanged; filter and follower state is kept, so re-enabling resumes
    // from where it stopped.
    if (! enabled)
    {
        ui.active.store (false);
        ui.gainDb.store (0.0f);
        return;
    }

    // Only the first eight channels are read and scaled.
    const auto m = juce::jmin (buffer.getNumChannels(), 8);
    const auto a = juce::jmax (amountPercent * 0.01f, 0.0f);
    // Outside level mode the floor of 1 means the gain can only boost.
    const auto floor = levelMode ? levelFloor : 1.0f;
    const auto channelScale = 1.0f / (float) juce::jmax (m, 1);
    auto* const* channels = buffer.getArrayOfWritePointers();

    auto blockActive = false;
    auto lastTotal = 1.0f;

    for (int k = 0; k < juce::jmax (numSamples, 0); ++k)
    {
        auto x = 0.0f;
        for (int ch = 0; ch < m; ++ch)
            x += channels[ch][k];
        x *= channelScale;

        // A non-finite sample must not latch the detector: it reads as silence.
        if (! std::isfinite (x))
            x = 0.0f;

        lowpass += (x - lowpass) * coeffs.lowpass;
        const auto d = x - lowpass;

        meanSquare += (d * d - meanSquare) * coeffs.meanSquare;
        const auto rms = std::sqrt (juce::jmax (meanSquare, 0.0f));
        const auto open = rms >= gateRms;

        if (open)
        {
            // A follower at 0, as after prepare, is seeded with the current RMS instead of rising
            // from 0, and seeding starts the hold.
            if (fillFollower <= 0.0f || levelFollower <= 0.0f)
                seedHoldLeft = seedHoldLength;

            if (fillFollower <= 0.0f)
                fillFollower = rms;
            else
                fillFollower += (rms - fillFollower) * (rms > fillFollower ? coeffs.fillAttack : coeffs.fillRelease);

            if (levelFollower <= 0.0f)
                levelFollower = rms;
            else
                levelFollower += (rms - levelFollower) * coeffs.levelFollower;

            if (seedHoldLeft > 0)
            {
                --seedHoldLeft;
                fillFollower = juce::jmax (fillFollower, rms);
                levelFollower = juce::jmax (levelFollower, rms);
            }
        }

        const auto target = levelMode ? levelFollower : fillFollower;

        auto e = 0.0f;
        if (open && target > 1.0e-7f && rms > 1.0e-7f)
        {
            const auto ratio = target / rms;
            // Example: target 0.2 and rms 0.1 give ratio 2, so g is 2 unless maxBoost is lower; a
            // closed gate leaves e at 0 and the smoothed gain drifts back to 1 or the floor.
            const auto g = floor > ratio ? floor : juce::jmin (maxBoost, ratio);
            e = g - 1.0f;
        }

        gainDelta += (e - gainDelta) * coeffs.gainSmoothing;
        // At amount 60% with gainDelta 1 the gain is 1.6, never below the floor.
        const auto gain = juce::jmax (1.0f + a * gainDelta, floor);

        // The powers only update while the gate is open, so the match holds its last value through
        // quiet passages.
        if (open)
        {
            const auto shaped = d * gain;
            inputPower += (d * d - inputPower) * coeffs.loudnessMatch;
            outputPower += (shaped * shaped - outputPower) * coeffs.loudnessMatch;
        }

        auto match = 1.0f;
        if (inputPower > 1.0e-12f && outputPower > 1.0e-12f)
        {
            const auto r = std::sqrt (inputPower / outputPower);
            // With a steady gain of 2, the output power settles at four times the input's, r
            // becomes 0.5 and total returns to 1 when matchLimit is at least 2, so only departures
            // from the long-term gain remain. r is clamped to between 1/matchLimit and matchLimit.
            match = 1.0f / matchLimit > r ? 1.0f / matchLimit : juce::jmin (matchLimit, r);
        }

        const auto total = match * gain;
        for (int ch = 0; ch < m; ++ch)
            channels[ch][k] *= total;

        lastTotal = total;
        // The block counts as active once any sample's total moves more than 0.5% from unity.
        if (total > 1.005f || total < 0.995f)
            blockActive = true;
    }

    // The reported gain is the last sample's, and 0 dB for an empty block.
    const auto lastGainDb = numSamples > 0 ? amplitudeToDb (lastTotal) : 0.0f;

    ui.levelDb.store (amplitudeToDb (std::sqrt (juce::jmax (meanSquare, 0.0f))));
    ui.active.store (blockActive);
    ui.gainDb.store (lastGainDb);
    ui.detectorDb.store (amplitudeToDb (levelMode ? levelFollower : fillFollower));
}
} // namespace korvath::dsp
