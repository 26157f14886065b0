#include "editor/spectrum/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace korvath::ui
{
SpectrumAnalyzer::SpectrumAnalyzer()
    : spectrumDb ((size_t) numBins, floorDb),
      ring ((size_t) size, 0.0f),
      window ((size_t) size),
      fftData ((size_t) (2 * size), 0.0f)
{
    // Symmetric Hann: both end weights are 0.
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (size - 1)));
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

    // The oldest sample meets the first window weight.
    for (int i = 0; i < size; ++i)
        fftData[(size_t) i] = ring[(size_t) ((writeIndex + i) % size)] * window[(size_t) i];
    std::fill (fftData.begin() + size, fftData.end(), 0.0f);

    // Only bins 0..4095 are kept, so the mirrored half need not be turned into magnitudes.
    fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

    // With the scale 1/2048 a full-scale sine on a bin centre reads about 0 dB.
    for (int k = 0; k < numBins; ++k)
    {
        const auto db = 20.0f * std::log10 (fftData[(size_t) k] / 2048.0f + 1.0e-9f);
        spectrumDb[(size_t) k] = std::max (spectrumDb[(size_t) k] - fallDbPerRun, db);
    }

    binHz = (float) (sampleRate / size);
}
} // namespace korvath::ui
