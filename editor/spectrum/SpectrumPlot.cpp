/*
 * Converts between frequencies, levels and pixel positions inside a view's plot, and answers what
 * the spectrum view asks per column or marker: the profile line's level, a spectrum's interpolated
 * level and whether a marker is drawn. The free functions take a plot rectangle, so other graphs
 * can share the same log axis.
 */
#include "editor/spectrum/SpectrumPlot.h"

#include "editor/monitor/NoteEvaluation.h"

#include <cmath>

namespace korvath::ui
{
SpectrumPlot::SpectrumPlot (juce::Rectangle<int> localBounds) noexcept
    : area ((float) localBounds.getX() + 6.0f, (float) localBounds.getY() + 6.0f,
            (float) std::max (localBounds.getWidth() - 12, 0), (float) std::max (localBounds.getHeight() - 12, 0))
{
}

float SpectrumPlot::xOf (float hz) const noexcept
{
    return logFrequencyX (area, hz);
}

float logFrequencyX (juce::Rectangle<float> plot, float hz) noexcept
{
    // At 20 Hz the log ratio is 0 and x is the left edge; at 1 kHz it is 1 and x is the right
    // edge; about 141 Hz, the geometric mean, lands mid-width.
    return plot.getX() + plot.getWidth() * std::log (hz / SpectrumPlot::lowHz) / std::log (SpectrumPlot::highHz / SpectrumPlot::lowHz);
}

float SpectrumPlot::yOf (float db) const noexcept
{
    // 0 dB maps to the top and bottomDb to the bottom, so -42 dB lands halfway down.
    return area.getY() + area.getHeight() * (0.0f - db) / -bottomDb;
}

float SpectrumPlot::frequencyAtColumn (int column) const noexcept
{
    return logFrequencyAt (area, column);
}

float logFrequencyAt (juce::Rectangle<float> plot, int column) noexcept
{
    return SpectrumPlot::lowHz * std::pow (SpectrumPlot::highHz / SpectrumPlot::lowHz, (float) column / plot.getWidth());
}

float profileLineDb (float hz, const dsp::PlaybackProfile& profile) noexcept
{
    return std::max (profileAttenuationDb (hz, profile) - 24.0f, SpectrumPlot::bottomDb);
}

float curveLevelAt (const std::vector<float>& levelsDb, float binHz, float hz) noexcept
{
    const auto k = hz / binHz;
    // The negated test also rejects a NaN or infinite index, as a zero binHz gives.
    if (! (k >= 0.0f && k < (float) levelsDb.size()))
        return SpectrumPlot::bottomDb;

    const auto i = (size_t) k;
    if (i + 1 >= levelsDb.size())
        return SpectrumPlot::bottomDb;

    // At 48 kHz bins are about 5.86 Hz wide: 100 Hz gives k ≈ 17.07, so about 93% of bin 17 and 7%
    // of bin 18.
    const auto fraction = k - (float) i;
    const auto v = fraction * levelsDb[i + 1] + (1.0f - fraction) * levelsDb[i];
    return std::isfinite (v) ? juce::jlimit (SpectrumPlot::bottomDb, 0.0f, v) : SpectrumPlot::bottomDb;
}

bool markerInRange (float hz) noexcept
{
    return hz >= SpectrumPlot::lowHz && hz <= SpectrumPlot::highHz;
}

bool solidMarkerShown (float hz, float strength) noexcept
{
    return markerInRange (hz) && strength >= 0.05f;
}
} // namespace korvath::ui
