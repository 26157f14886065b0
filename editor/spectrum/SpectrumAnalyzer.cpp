#include "editor/spectrum/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace korvath::ui
{
namespace
{
// 20 log10 (x) as a multiple of log2 (x), which the maths library computes several times faster.
const float decibelsPerDoubling = (float) (20.0 * std::log10 (2.0));

// The window and the twiddles depend only on the size: every analyser shares one copy of each.

/** Symmetric Hann: both end weights are 0. */
const std::vector<float>& hannWindow()
{
    static const std::vector<float> table = []
    {
        constexpr auto n = SpectrumAnalyzer::size;
        std::vector<float> w ((size_t) n);
        for (int i = 0; i < n; ++i)
            w[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (n - 1)));
        return w;
    }();
    return table;
}

/** e^(-2 pi i k / size) for the bins kept, which split the half-size transform into the real signal's bins. */
const std::vector<std::complex<float>>& splitTwiddles()
{
    static const std::vector<std::complex<float>> table = []
    {
        std::vector<std::complex<float>> t ((size_t) SpectrumAnalyzer::numBins);
        for (int k = 0; k < SpectrumAnalyzer::numBins; ++k)
        {
            const auto angle = -juce::MathConstants<double>::twoPi * k / SpectrumAnalyzer::size;
            t[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
        }
        return t;
    }();
    return table;
}
} // namespace

SpectrumAnalyzer::SpectrumAnalyzer (float highestHz)
    : spectrumDb ((size_t) numBins, floorDb),
      ring ((size_t) size, 0.0f),
      window (hannWindow()),
      twiddles (splitTwiddles()),
      highestShownHz (highestHz)
{
}

void SpectrumAnalyzer::push (const float* samples, int count) noexcept
{
    if (samples == nullptr)
        return;

    // A non-finite sample would stay in every bin for as long as it is in the ring: it enters as silence.
    for (int i = 0; i < count; ++i)
    {
        const auto x = samples[i];
        ring[(size_t) writeIndex] = std::isfinite (x) ? x : 0.0f;
        writeIndex = (writeIndex + 1) % size;
    }
}

void SpectrumAnalyzer::process (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return;

    // The oldest sample meets the first window weight: the ring is read from writeIndex to its end,
    // then from its start. Even samples become the real parts, odd samples the imaginary parts.
    auto* windowed = reinterpret_cast<float*> (transform.input());
    const auto tail = size - writeIndex;
    juce::FloatVectorOperations::multiply (windowed, ring.data() + writeIndex, window.data(), tail);
    juce::FloatVectorOperations::multiply (windowed + tail, ring.data(), window.data() + tail, writeIndex);
    transform.perform();
    const auto* transformed = transform.output();

    // The shown bins and two more: a view interpolates between a bin and the one above it. Bins a
    // higher rate no longer reaches return to the floor rather than keep an old rate's levels.
    binHz = (float) (sampleRate / size);
    const auto shownBins = (double) highestShownHz / (double) binHz;
    const auto bins = shownBins < (double) numBins - 2.0 ? (int) std::ceil (shownBins) + 2 : numBins;
    if (bins < binsComputed)
        std::fill (spectrumDb.begin() + bins, spectrumDb.begin() + binsComputed, floorDb);
    binsComputed = bins;

    // Bin k of the real transform from bins k and M - k of the half-size one: the even samples'
    // spectrum plus the twiddled odd samples' spectrum. Only bins 0..4095 are kept. With the scale
    // 1/2048 a full-scale sine on a bin centre reads about 0 dB.
    for (int k = 0; k < bins; ++k)
    {
        const auto a = transformed[k];
        const auto b = std::conj (transformed[(numBins - k) % numBins]);
        const auto evenRe = 0.5f * (a.real() + b.real()), evenIm = 0.5f * (a.imag() + b.imag());
        const auto oddRe = 0.5f * (a.imag() - b.imag()), oddIm = -0.5f * (a.real() - b.real());
        const auto w = twiddles[(size_t) k];
        const auto re = evenRe + w.real() * oddRe - w.imag() * oddIm;
        const auto im = evenIm + w.real() * oddIm + w.imag() * oddRe;
        const auto db = decibelsPerDoubling * std::log2 (std::sqrt (re * re + im * im) / 2048.0f + 1.0e-9f);
        spectrumDb[(size_t) k] = std::max (spectrumDb[(size_t) k] - fallDbPerRun, db);
    }
}
} // namespace korvath::ui
