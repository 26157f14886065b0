/*
 * Measures a mono signal over fixed-length windows. process splits the input at window ends, so
 * each accumulate call stays inside one window. accumulate runs three high-pass/low-pass pairs in
 * SIMD lanes. It sums squares of the signal and of each band in double, and optionally steps three
 * resonators at the fundamental and its second and third harmonics. When a window fills, emit
 * turns the sums into mean-power dB, reports them through onLevels and clears the window. tune
 * sets the resonator coefficients and clears their state when the fundamental moves by more than
 * 1%.
 */
#include "engine/analysis/EnergyAnalyzer.h"

#include "engine/simd/VectorLanes.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
float analyserPowerToDb (double meanPower) noexcept
{
    // The 1e-12 floor maps zero or denormal power to -120 dB, the same value as the Levels
    // defaults.
    return (float) (10.0 * std::log10 (std::max (meanPower, 1.0e-12)));
}
} // namespace

int EnergyAnalyzer::windowLengthFor (double rate) noexcept
{
    // At 48 kHz this is round(4080) = 4080 samples. At 2 kHz, 170 would be too short, so 256 is
    // used.
    return std::max (256, (int) std::lround (0.085 * rate));
}

void EnergyAnalyzer::prepare (double newSampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    sampleRate = newSampleRate;
    windowLength = windowLengthFor (sampleRate);

    // Band k uses high-pass 2k then low-pass 2k+1: 25–80, 80–250 and 250–800 Hz.
    sections[0].setCoefficients (*Coefficients::makeHighPass (sampleRate, 25.0f));
    sections[1].setCoefficients (*Coefficients::makeLowPass (sampleRate, 80.0f));
    sections[2].setCoefficients (*Coefficients::makeHighPass (sampleRate, 80.0f));
    sections[3].setCoefficients (*Coefficients::makeLowPass (sampleRate, 250.0f));
    sections[4].setCoefficients (*Coefficients::makeHighPass (sampleRate, 250.0f));
    sections[5].setCoefficients (*Coefficients::makeLowPass (sampleRate, 800.0f));

    // Forget the tuning too: the next setFundamental must recompute the resonator
    // coefficients for this sample rate even if the frequency is the same.
    fundamentalHz = 0.0f;
    // Clears the section states and any partly gathered window, so the first window after prepare
    // starts empty.
    reset();
}

void EnergyAnalyzer::reset()
{
    for (auto& section : sections)
        section.reset();

    window = {};
}

void EnergyAnalyzer::setFundamental (float frequencyHz) noexcept
{
    tune (frequencyHz);
}

bool EnergyAnalyzer::tune (float frequencyHz) noexcept
{
    // The negated comparison also catches NaN. A cleared fundamental makes process skip the
    // resonators and emit skip the harmonic levels.
    if (! (frequencyHz > 0.0f) || ! std::isfinite (frequencyHz))
    {
        fundamentalHz = 0.0f;
        return false;
    }

    // The change is measured relative to the new frequency. Going from 100 to 100.5 Hz gives
    // 0.5/100.5 ≈ 0.005, so the tuning is kept. Going from 0 Hz always retunes, since the ratio is
    // 1.
    if (! (std::abs (frequencyHz - fundamentalHz) / frequencyHz > 0.01f))
        return false;

    fundamentalHz = frequencyHz;
    const auto fs = (float) sampleRate;
    constexpr float twoPi = 6.2831855f;

    for (size_t k = 0; k < 3; ++k)
        resonatorCoeff[k] = 2.0f * std::cos (twoPi * (float) (k + 1) * frequencyHz / fs);

    // State built up at the old frequencies would be measured at the new ones. The harmonics
    // therefore cover only the samples since the retune, counted by resonatorCount.
    window.clearResonators();
    return true;
}

void EnergyAnalyzer::process (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    while (numSamples > 0)
    {
        // Stops at the window end. For example, with length 4080, 4000 gathered and 512 given, 80
        // samples go in, emit runs, and the remaining 432 start the next window.
        const auto count = std::min (numSamples, windowLength - window.count);

        if (fundamentalHz > 0.0f)
            accumulate<true> (samples, count);
        else
            accumulate<false> (samples, count);

        samples += count;
        numSamples -= count;

        if (window.count >= windowLength)
            emit();
    }
}

template <bool withResonators>
void EnergyAnalyzer::accumulate (const float* samples, int count) noexcept
{
    // The three bands' high-pass sections run side by side in SIMD lanes, then their low-pass
    // sections; each lane computes what its scalar section did. The rest works on local copies so
    // that the state stays in registers however the input is placed.
    using lanes::Floats4;
    const std::array<AnalysisSection*, 3> highPassSections { &sections[0], &sections[2], &sections[4] };
    const std::array<AnalysisSection*, 3> lowPassSections { &sections[1], &sections[3], &sections[5] };
    // The six sections are copied into two lane sets. unpackSections writes their state back after
    // the loop, so the next call continues from it.
    auto highPasses = lanes::packSections<Floats4> (highPassSections);
    auto lowPasses = lanes::packSections<Floats4> (lowPassSections);
    auto full = window.fullSum, low = window.lowSum, mid = window.midSum, high = window.highSum;
    auto newest0 = window.resonatorNewest[0], newest1 = window.resonatorNewest[1], newest2 = window.resonatorNewest[2];
    auto previous0 = window.resonatorPrevious[0], previous1 = window.resonatorPrevious[1], previous2 = window.resonatorPrevious[2];
    const auto coeff = resonatorCoeff;

    for (int i = 0; i < count; ++i)
    {
        // A non-finite sample would latch every section and resonator; it counts as silence.
        const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        // Each lane gets the same sample. Lane k's high-pass output feeds lane k's low-pass, which
        // gives band k.
        const auto bands = lowPasses.process (highPasses.process (Floats4 { x, x, x, x }));

        full += (double) x * (double) x;
        low += (double) bands[0] * (double) bands[0];
        mid += (double) bands[1] * (double) bands[1];
        high += (double) bands[2] * (double) bands[2];

        if constexpr (withResonators)
        {
            const auto resonate = [x] (float c, float& newest, float& previous)
            {
                const auto s = c * newest - previous + x;
                previous = newest;
                newest = s;
            };
            resonate (coeff[0], newest0, previous0);
            resonate (coeff[1], newest1, previous1);
            resonate (coeff[2], newest2, previous2);
        }
    }

    lanes::unpackSections (highPasses, highPassSections);
    lanes::unpackSections (lowPasses, lowPassSections);
    window.fullSum = full;
    window.lowSum = low;
    window.midSum = mid;
    window.highSum = high;
    window.count += count;

    if constexpr (withResonators)
    {
        window.resonatorNewest = { newest0, newest1, newest2 };
        window.resonatorPrevious = { previous0, previous1, previous2 };
        // Counts only samples the resonators saw. A window that is tuned partway reports harmonics
        // over this shorter span.
        window.resonatorCount += count;
    }
}

void EnergyAnalyzer::emit()
{
    Levels levels;
    const auto count = (double) window.count;
    levels.fullDb = analyserPowerToDb (window.fullSum / count);
    levels.lowBandDb = analyserPowerToDb (window.lowSum / count);
    levels.midBandDb = analyserPowerToDb (window.midSum / count);
    levels.highBandDb = analyserPowerToDb (window.highSum / count);

    if (fundamentalHz > 0.0f && window.resonatorCount > 0)
    {
        std::array<float*, 3> harmonics { &levels.fundamentalDb, &levels.secondHarmonicDb, &levels.thirdHarmonicDb };

        for (size_t k = 0; k < 3; ++k)
        {
            const auto newest = (double) window.resonatorNewest[k];
            const auto previous = (double) window.resonatorPrevious[k];
            // s1² + s2² − c·s1·s2 is the Goertzel squared magnitude. Rounding can make it slightly
            // negative, and the clamp to 0 keeps the sqrt defined.
            const auto power = std::max (0.0, newest * newest + previous * previous
                                                  - (double) resonatorCoeff[k] * newest * previous);
            // Scales the magnitude to a sine amplitude. A unit sine at the fundamental gives |X| ≈
            // N/2, so amplitude ≈ 1. The mean power is then 0.5, about −3 dB.
            const auto amplitude = 2.0 * std::sqrt (power) / (double) window.resonatorCount;
            *harmonics[k] = analyserPowerToDb (amplitude * amplitude / 2.0);
        }
    }

    // The window's duration, for example 4080 / 48000 = 0.085 s.
    levels.blockSeconds = count / sampleRate;

    if (onLevels)
        onLevels (levels);

    // Clears the sums, the counts and the resonator state. The tuning is kept, so the next window
    // starts its resonators from zero.
    window = {};
}
} // namespace korvath::dsp
