/*
 * Checks the geometry that SpectrumPlot and its free functions give the spectrum graph. Frequency
 * runs on a logarithmic axis from 20 Hz to 1 kHz and level on a linear axis from 0 to -84 dB, both
 * inside a 6-pixel inset. Further tests cover the level of the playback-profile line, the
 * interpolated level of an analysed curve at any frequency, and which note markers are drawn.
 */
#include "editor/spectrum/SpectrumPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvath::ui;

TEST (SpectrumPlot, LogFrequencyAndLinearDbAxes)
{
    // A 512 by 96 view loses 6 pixels on each side, leaving 500 by 84, which is one pixel per dB.
    const SpectrumPlot plot ({ 0, 0, 512, 96 });
    EXPECT_EQ (plot.area, juce::Rectangle<float> (6.0f, 6.0f, 500.0f, 84.0f));

    struct Case { float hz; float x; };
    // sqrt(20000) ≈ 141.4 Hz, the geometric mean of 20 Hz and 1 kHz, lands mid-axis at 6 + 250; 40
    // Hz sits log 2 / log 50 of the way across.
    for (const auto& c : { Case { 20.0f, 6.0f }, Case { 1000.0f, 506.0f }, Case { std::sqrt (20000.0f), 256.0f },
                           Case { 40.0f, 6.0f + 500.0f * std::log (2.0f) / std::log (50.0f) } })
        EXPECT_NEAR (plot.xOf (c.hz), c.x, 1e-3f) << c.hz;

    EXPECT_FLOAT_EQ (plot.yOf (0.0f), 6.0f);
    EXPECT_FLOAT_EQ (plot.yOf (-42.0f), 48.0f);
    EXPECT_FLOAT_EQ (plot.yOf (-84.0f), 90.0f);
    // frequencyAtColumn counts columns from the plot's left edge, so column 0 is x = 6 and gives
    // 20 Hz, inverting xOf.
    EXPECT_FLOAT_EQ (plot.frequencyAtColumn (0), 20.0f);
    EXPECT_NEAR (plot.frequencyAtColumn (500), 1000.0f, 1e-2f);
    // The free function a graph of any size uses is the axis logFrequencyX draws.
    const juce::Rectangle<float> graph (10.0f, 0.0f, 300.0f, 50.0f);
    for (const auto column : { 0, 77, 150, 300 })
        EXPECT_NEAR (logFrequencyX (graph, logFrequencyAt (graph, column)), 10.0f + (float) column, 1e-3f) << column;

    // Too small a view keeps an empty plot rather than a negative one.
    EXPECT_EQ (SpectrumPlot ({ 0, 0, 10, 5 }).area, juce::Rectangle<float> (6.0f, 6.0f, 0.0f, 0.0f));
}

TEST (SpectrumPlot, ProfileLineAndCurveLevels)
{
    const korvath::dsp::PlaybackProfile profile { 40.0f, 18.0f, 80.0f };
    struct ProfileCase { float hz; float db; };
    // The cases fit a line at -24 dB from 40 Hz up that falls 18 dB per octave below 40 Hz. One
    // octave down, 20 Hz reads -42; three octaves down, 5 Hz reads -78; 1 Hz would be -119.8 but
    // stops at -84.
    for (const auto& c : { ProfileCase { 80.0f, -24.0f }, ProfileCase { 40.0f, -24.0f }, ProfileCase { 20.0f, -42.0f },
                           ProfileCase { 5.0f, -78.0f }, ProfileCase { 1.0f, -84.0f } })
        EXPECT_NEAR (profileLineDb (c.hz, profile), c.db, 1e-4f) << c.hz;

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> levels { -10.0f, -20.0f, -30.0f, 12.0f, -200.0f, -200.0f, nan, -40.0f };
    struct CurveCase { std::vector<float> levels; float binHz; float hz; float db; };
    // At 10 Hz per bin, 5 Hz lies halfway between bins 0 and 1 and reads their linear mean, -15
    // dB, and the 12 dB bin clamps to 0. A -200 level, a NaN neighbour, the last bin, a frequency
    // past the vector, a zero or NaN bin width and an empty vector all give -84.
    const CurveCase cases[] = {
        { levels, 10.0f, 0.0f, -10.0f },
        { levels, 10.0f, 5.0f, -15.0f },
        { levels, 10.0f, 15.0f, -25.0f },
        { levels, 10.0f, 30.0f, 0.0f },    // above 0 dB: clamped
        { levels, 10.0f, 40.0f, -84.0f },  // below -84 dB: clamped
        { levels, 10.0f, 55.0f, -84.0f },  // a neighbour that is not finite
        { levels, 10.0f, 70.0f, -84.0f },  // the last bin has no right neighbour
        { levels, 10.0f, 500.0f, -84.0f }, // beyond the vector
        { levels, 0.0f, 50.0f, -84.0f },
        { levels, nan, 50.0f, -84.0f },
        { {}, 10.0f, 5.0f, -84.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (curveLevelAt (c.levels, c.binHz, c.hz), c.db) << c.hz << " at " << c.binHz;
}

TEST (SpectrumPlot, MarkersInsideThePlotOnly)
{
    struct Case { float hz; float strength; bool dashed; bool solid; };
    // The dashed marker needs a frequency on the 20 Hz to 1 kHz axis, bounds included; the solid
    // one also needs a strength of at least 0.05, and NaN fails either test.
    const Case cases[] = {
        { 20.0f, 1.0f, true, true },
        { 1000.0f, 1.0f, true, true },
        { 19.9f, 1.0f, false, false },
        { 1000.1f, 1.0f, false, false },
        { 41.2f, 0.05f, true, true },
        { 41.2f, 0.049f, true, false },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, false, false },
        { 41.2f, std::numeric_limits<float>::quiet_NaN(), true, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (markerInRange (c.hz), c.dashed) << c.hz;
        EXPECT_EQ (solidMarkerShown (c.hz, c.strength), c.solid) << c.hz << " " << c.strength;
    }
}
