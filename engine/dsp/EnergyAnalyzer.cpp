#include "engine/dsp/EnergyAnalyzer.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
float analyserPowerToDb (double meanPower) noexcept
{
    return (float) (10.0 * std::log10 (std::max (meanPower, 1.0e-12)));
}
} // namespace

int EnergyAnalyzer::windowLengthFor (double rate) noexcept
{
    return std::max (256, (int) std::lround (0.085 * rate));
}

void EnergyAnalyzer::prepare (double newSampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    sampleRate = newSampleRate;
    windowLength = windowLengthFor (sampleRate);

    sections[0].coefficients = Coefficients::makeHighPass (sampleRate, 25.0f);
    sections[1].coefficients = Coefficients::makeLowPass (sampleRate, 80.0f);
    sections[2].coefficients = Coefficients::makeHighPass (sampleRate, 80.0f);
    sections[3].coefficients = Coefficients::makeLowPass (sampleRate, 250.0f);
    sections[4].coefficients = Coefficients::makeHighPass (sampleRate, 250.0f);
    sections[5].coefficients = Coefficients::makeLowPass (sampleRate, 800.0f);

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
    if (! (frequencyHz > 0.0f) || ! std::isfinite (frequencyHz))
    {
        fundamentalHz = 0.0f;
        return;
    }

    if (std::abs (frequencyHz - fundamentalHz) / frequencyHz > 0.01f)
    {
        fundamentalHz = frequencyHz;
        const auto fs = (float) sampleRate;
        constexpr float twoPi = 6.2831855f;

        for (size_t k = 0; k < 3; ++k)
            resonatorCoeff[k] = 2.0f * std::cos (twoPi * (float) (k + 1) * frequencyHz / fs);

        clearResonators();
    }
}

void EnergyAnalyzer::process (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite sample would latch every section and resonator; it counts as silence.
        const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;

        const auto low = sections[1].processSample (sections[0].processSample (x));
        const auto mid = sections[3].processSample (sections[2].processSample (x));
        const auto high = sections[5].processSample (sections[4].processSample (x));

        fullSum += (double) x * (double) x;
        lowSum += (double) low * (double) low;
        midSum += (double) mid * (double) mid;
        highSum += (double) high * (double) high;

        if (fundamentalHz > 0.0f)
        {
            ++resonatorCount;

            for (size_t k = 0; k < 3; ++k)
            {
                const auto s = resonatorCoeff[k] * resonatorNewest[k] - resonatorPrevious[k] + x;
                resonatorPrevious[k] = resonatorNewest[k];
                resonatorNewest[k] = s;
            }
        }

        if (++windowCount >= windowLength)
            emit();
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

    if (fundamentalHz > 0.0f && resonatorCount > 0)
    {
        std::array<float*, 3> harmonics { &levels.fundamentalDb, &levels.secondHarmonicDb, &levels.thirdHarmonicDb };

        for (size_t k = 0; k < 3; ++k)
        {
            const auto newest = (double) resonatorNewest[k];
            const auto previous = (double) resonatorPrevious[k];
            const auto power = std::max (0.0, newest * newest + previous * previous
                                                  - (double) resonatorCoeff[k] * newest * previous);
            const auto amplitude = 2.0 * std::sqrt (power) / (double) resonatorCount;
            *harmonics[k] = analyserPowerToDb (amplitude * amplitude / 2.0);
        }
    }

    levels.blockSeconds = count / sampleRate;

    if (onLevels)
        onLevels (levels);

    fullSum = lowSum = midSum = highSum = 0.0;
    windowCount = 0;
    clearResonators();
}
} // namespace korvath::dsp
