/*
 * Measures signal energy in fixed windows. Each sample's square is summed for the full signal and
 * for three bands cut by high-pass/low-pass pairs (25-80, 80-250 and 250-800 Hz). When a
 * fundamental is set, three Goertzel resonators track it and its second and third harmonics. Each
 * full window becomes dB Levels, handed to onLevels from inside process, and the sums restart.
 * prepare must come first, and setFundamental may be called between process calls.
 */
#include "engine/dsp/EnergyAnalyzer.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
float analyserPowerToDb (double meanPower) noexcept
{
    // Mean power is floored at 1e-12, so silence reports -120 dB.
    return (float) (10.0 * std::log10 (std::max (meanPower, 1.0e-12)));
}
} // namespace

int EnergyAnalyzer::windowLengthFor (double rate) noexcept
{
    // 85 ms of samples, 4080 at 48 kHz, and never fewer than 256.
    return std::max (256, (int) std::lround (0.085 * rate));
}

void EnergyAnalyzer::prepare (double newSampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    sampleRate = newSampleRate;
    windowLength = windowLengthFor (sampleRate);

    sections[0].setCoefficients (*Coefficients::makeHighPass (sampleRate, 25.0f));
    sections[1].setCoefficients (*Coefficients::makeLowPass (sampleRate, 80.0f));
    sections[2].setCoefficients (*Coefficients::makeHighPass (sampleRate, 80.0f));
    sections[3].setCoefficients (*Coefficients::makeLowPass (sampleRate, 250.0f));
    sections[4].setCoefficients (*Coefficients::makeHighPass (sampleRate, 250.0f));
    sections[5].setCoefficients (*Coefficients::makeLowPass (sampleRate, 800.0f));

    // Forget the tuning too: the next setFundamental must recompute the resonator
    // coefficients for this sample rate even if the frequency is the same.
    fundamentalHz = 0.0f;
    reset();
}

void EnergyAnalyzer::reset()
{
    for (auto& section : sections)
        section.reset();

    fullSum = lowSum = midSum = highSum = 0.0;
    windowCount = 0;
    clearResonators();
}

void EnergyAnalyzer::clearResonators() noexcept
{
    resonatorNewest.fill (0.0f);
    resonatorPrevious.fill (0.0f);
    resonatorCount = 0;
}

void EnergyAnalyzer::setFundamental (float frequencyHz) noexcept
{
    // Zero, negative, NaN or infinite frequencies switch the resonators off without touching their
    // tuning.
    if (! (frequencyHz > 0.0f) || ! std::isfinite (frequencyHz))
    {
        fundamentalHz = 0.0f;
        return;
    }

    // Retunes only on a change above 1%: going from 100 Hz to 100.5 Hz keeps the current
    // coefficients and the partial sums.
    if (std::abs (frequencyHz - fundamentalHz) / frequencyHz > 0.01f)
    {
        fundamentalHz = frequencyHz;
        const auto fs = (float) sampleRate;
        constexpr float twoPi = 6.2831855f;

        // Goertzel coefficient 2cos(2πkf/fs) for harmonic k+1.
        for (size_t k = 0; k < 3; ++k)
            resonatorCoeff[k] = 2.0f * std::cos (twoPi * (float) (k + 1) * frequencyHz / fs);

        // Clearing restarts the harmonic estimate, so this window's harmonic levels are normalised
        // by the samples since the retune only.
        clearResonators();
    }
}

void EnergyAnalyzer::process (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    while (numSamples > 0)
    {
        // Chunks stop at the window boundary, so each emit covers exactly windowLength samples and
        // windowCount stays below it between calls.
        const auto count = std::min (numSamples, windowLength - windowCount);

        // The resonators run either all together or not at all, decided once per chunk.
        if (fundamentalHz > 0.0f)
            accumulate<true> (samples, count);
        else
            accumulate<false> (samples, count);

        samples += count;
        numSamples -= count;

        if (windowCount >= windowLength)
            emit();
    }
}

template <bool withResonators>
void EnergyAnalyzer::accumulate (const float* samples, int count) noexcept
{
    // Works on local copies so that the state stays in registers however the input is placed.
    auto band = sections;
    auto full = fullSum, low = lowSum, mid = midSum, high = highSum;
    auto newest = resonatorNewest, previous = resonatorPrevious;
    const auto coeff = resonatorCoeff;

    for (int i = 0; i < count; ++i)
    {
        // A non-finite sample would latch every section and resonator; it counts as silence.
        const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;

        const auto lowSample = band[1].processSample (band[0].processSample (x));
        const auto midSample = band[3].processSample (band[2].processSample (x));
        const auto highSample = band[5].processSample (band[4].processSample (x));

        full += (double) x * (double) x;
        low += (double) lowSample * (double) lowSample;
        mid += (double) midSample * (double) midSample;
        high += (double) highSample * (double) highSample;

        if constexpr (withResonators)
        {
            for (size_t k = 0; k < 3; ++k)
            {
                const auto s = coeff[k] * newest[k] - previous[k] + x;
                previous[k] = newest[k];
                newest[k] = s;
            }
        }
    }

    sections = band;
    fullSum = full;
    lowSum = low;
    midSum = mid;
    highSum = high;
    windowCount += count;

    if constexpr (withResonators)
    {
        resonatorNewest = newest;
        resonatorPrevious = previous;
        resonatorCount += count;
    }
}

void EnergyAnalyzer::emit()
{
    Levels levels;
    const auto count = (double) windowCount;
    levels.fullDb = analyserPowerToDb (fullSum / count);
    levels.lowBandDb = analyserPowerToDb (lowSum / count);
    levels.midBandDb = analyserPowerToDb (midSum / count);
    levels.highBandDb = analyserPowerToDb (highSum / count);

    // With no fundamental, the harmonic fields keep their Levels defaults.
    if (fundamentalHz > 0.0f && resonatorCount > 0)
    {
        std::array<float*, 3> harmonics { &levels.fundamentalDb, &levels.secondHarmonicDb, &levels.thirdHarmonicDb };

        for (size_t k = 0; k < 3; ++k)
        {
            const auto newest = (double) resonatorNewest[k];
            const auto previous = (double) resonatorPrevious[k];
            const auto power = std::max (0.0, newest * newest + previous * previous
                                                  - (double) resonatorCoeff[k] * newest * previous);
            // Goertzel power to amplitude: a full-scale sine at the fundamental over N samples
            // gives sqrt(power) near N/2, amplitude 1, and a mean power of 0.5, which is about -3
            // dB.
            const auto amplitude = 2.0 * std::sqrt (power) / (double) resonatorCount;
            *harmonics[k] = analyserPowerToDb (amplitude * amplitude / 2.0);
        }
    }

    // Window duration in seconds, 0.085 for 4080 samples at 48 kHz.
    levels.blockSeconds = count / sampleRate;

    if (onLevels)
        onLevels (levels);

    // Sums and resonators restart after the callback, so windows never overlap.
    fullSum = lowSum = midSum = highSum = 0.0;
    windowCount = 0;
    clearResonators();
}
} // namespace korvath::dsp
