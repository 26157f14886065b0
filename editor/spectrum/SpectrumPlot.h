#pragma once

#include "engine/records/PlaybackProfile.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace korvath::ui
{
/** The spectrum view's plot: 20 Hz to 1 kHz on a log axis left to right, 0 dB to -84 dB top to bottom,
    inset 6 px into the view. */
struct SpectrumPlot
{
    static constexpr float lowHz = 20.0f;
    static constexpr float highHz = 1000.0f;
    static constexpr float bottomDb = -84.0f;

    explicit SpectrumPlot (juce::Rectangle<int> localBounds) noexcept;

    float xOf (float hz) const noexcept;
    float yOf (float db) const noexcept;

    /** Frequency at a pixel column counted from the plot's left edge. */
    float frequencyAtColumn (int column) const noexcept;

    juce::Rectangle<float> area;
};

/** x of a frequency on the logarithmic 20 Hz .. 1000 Hz axis across a plot (not clamped). */
float logFrequencyX (juce::Rectangle<float> plot, float hz) noexcept;

/** The frequency on that axis at a pixel column counted from the plot's left edge. */
float logFrequencyAt (juce::Rectangle<float> plot, int column) noexcept;

/** Level of the profile line at a frequency: flat at -24 dB, falling by the roll-off below the low limit. */
float profileLineDb (float hz, const dsp::PlaybackProfile& profile) noexcept;

/** A spectrum's level at a frequency, interpolated between its two neighbouring bins and clamped to
    -84..0 dB; -84 dB where a bin or its right neighbour is missing or a value is not finite. */
float curveLevelAt (const std::vector<float>& levelsDb, float binHz, float hz) noexcept;

/** Whether a marker at hz is inside the plot (20 Hz and 1 kHz included). */
bool markerInRange (float hz) noexcept;

/** Solid markers also need a strength of at least 0.05. */
bool solidMarkerShown (float hz, float strength) noexcept;
} // namespace korvath::ui
