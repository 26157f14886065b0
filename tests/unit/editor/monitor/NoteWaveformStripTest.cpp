#include "editor/look/Colours.h"
#include "editor/monitor/NoteWaveformStrip.h"
#include "editor/monitor/WaveformStripMaths.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvath::ui;
using korvath::monitor::NoteWaveformSlot;
using korvath::monitor::NoteWaveformSnapshot;
using korvath::test::countPixels;

namespace
{
constexpr int stripWidth = 880;
constexpr int stripHeight = 72;

/** A decaying sine outline of a note at the given peak. */
NoteWaveformSlot noteSlot (int note, float peak)
{
    NoteWaveformSlot slot;
    slot.active = true;
    slot.note = note;
    slot.pointCount = 128;
    for (size_t j = 0; j < 128; ++j)
    {
        const auto v = peak * std::exp (-(float) j / 60.0f);
        slot.minValues[j] = -v;
        slot.maxValues[j] = v;
    }
    return slot;
}

NoteWaveformSnapshot snapshotOf (std::initializer_list<std::pair<size_t, NoteWaveformSlot>> slots)
{
    NoteWaveformSnapshot s;
    s.numPoints = 128;
    s.windowMs = 400.0f;
    for (const auto& [index, slot] : slots)
        s.slots[index] = slot;
    return s;
}

} // namespace

struct WaveformStripFixture : ::testing::Test
{
    WaveformStripFixture() { strip.setSize (stripWidth, stripHeight); }

    juce::Image snapshot() { return strip.createComponentSnapshot (strip.getLocalBounds()); }

    /** The plot area of cell i, clear of its frame and texts. */
    juce::Rectangle<int> cellPlot (int i) const
    {
        const auto cells = strip::cellGeometry (stripWidth);
        return { juce::roundToInt (cells.x (i, 0.0f)) + 3, 27, juce::roundToInt (cells.width) - 8, 30 };
    }

    NoteWaveformStrip strip;
    const std::array<float, 8> noLoudness {};
    const std::array<float, 8> noLevels { -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f, -120.0f };
};

TEST_F (WaveformStripFixture, BaselineScaleDrawsTheSessionMedianLine)
{
    // A note at the session median of -20 dB peaks at 0.4 of the half height, on the dashed baseline.
    auto levels = noLevels;
    levels[7] = -20.0f;
    strip.setData (snapshotOf ({ { 7, noteSlot (40, 0.1f) } }), noLoudness, levels, 0, -20.0f, true, false);
    const auto withBaseline = snapshot();

    const juce::Rectangle<int> area (0, strip::headerHeight, stripWidth, stripHeight - strip::headerHeight);
    const auto baselineY = (float) strip::centreY (area) - strip::baselineFraction (1.0f) * strip::halfHeight (area);
    const juce::Rectangle<int> baselineRows (0, (int) std::floor (baselineY - 0.5f), stripWidth, 2);
    const auto dashes = countPixels (withBaseline, baselineRows, colours::referenceLine, 40);
    EXPECT_GT (dashes, stripWidth / 3);

    // The peak scale draws no baseline, and all-inactive cells show only their dashes.
    strip.setData (snapshotOf ({}), noLoudness, noLevels, 0, -20.0f, false, false);
    const auto empty = snapshot();
    EXPECT_LT (countPixels (empty, baselineRows, colours::referenceLine, 40), 10);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (countPixels (empty, cellPlot (i).withHeight (8), colours::well), cellPlot (i).getWidth() * 8);
}

TEST_F (WaveformStripFixture, OutputIsDrawnOnlyOverTheSameNotesInput)
{
    strip.setOutput (snapshotOf ({ { 3, noteSlot (40, 0.5f) }, { 5, noteSlot (43, 0.5f) } }), true);
    strip.setData (snapshotOf ({ { 3, noteSlot (40, 0.5f) }, { 5, noteSlot (45, 0.5f) } }), noLoudness, noLevels, 0, -120.0f, false, true);
    const auto image = snapshot();

    // The input outline dims under POST; the output of the same note lies over it in text colour,
    // and the output of another note is never drawn over an input.
    EXPECT_GT (countPixels (image, cellPlot (3), colours::text, 8), 20);
    EXPECT_EQ (countPixels (image, cellPlot (5), colours::text, 8), 0);
    EXPECT_GT (countPixels (image, cellPlot (5), colours::well, 8), 0);
}

TEST_F (WaveformStripFixture, OutputAndContrastRedrawTheKeptPicture)
{
    // Each step is painted over the picture the previous one left: a change the strip missed would
    // show the earlier picture.
    const auto input = snapshotOf ({ { 3, noteSlot (40, 0.05f) } });
    const auto output = snapshotOf ({ { 3, noteSlot (40, 0.05f) } });
    strip.setData (input, noLoudness, noLevels, 0, -120.0f, false, false);
    const auto outputPixels = [this] { return countPixels (snapshot(), cellPlot (3), colours::text, 8); };

    strip.setOutput (output, false);
    EXPECT_EQ (outputPixels(), 0);
    strip.setOutput (output, true);
    EXPECT_GT (outputPixels(), 20);
    strip.setOutput (snapshotOf ({}), true);
    EXPECT_EQ (outputPixels(), 0);
    strip.setOutput (output, true);
    EXPECT_GT (outputPixels(), 20);

    // Hidden outlines do not count; turning them on shows the ones given with the choice.
    strip.setOutput (output, false);
    strip.setOutput (snapshotOf ({}), false);
    EXPECT_EQ (outputPixels(), 0);
    strip.setOutput (output, true);
    EXPECT_GT (outputPixels(), 20);

    // The contrast exponent reshapes the decaying outline: each change shows at once.
    const auto outputPixelsAt = [this] (float contrast)
    {
        strip.setContrast (contrast);
        EXPECT_EQ (strip.getContrast(), contrast);
        return countPixels (snapshot(), cellPlot (3), colours::text, 8);
    };
    const auto atOne = outputPixelsAt (1.0f);
    const auto atThree = outputPixelsAt (3.0f);
    EXPECT_NE (atThree, atOne);
    EXPECT_EQ (outputPixelsAt (1.0f), atOne);
}

TEST_F (WaveformStripFixture, TheKeptWellsFollowTheStripsSize)
{
    // The wells and frames are kept between paints: after a resize the strip shows what a new one
    // of that size draws, cells and frames in their new places.
    const auto input = snapshotOf ({ { 1, noteSlot (40, 0.3f) }, { 6, noteSlot (45, 0.2f) } });
    strip.setData (input, noLoudness, noLevels, 0, -120.0f, false, false);
    (void) snapshot();

    for (const auto& [width, height] : { std::pair { 700, 72 }, std::pair { stripWidth, 90 } })
    {
        strip.setSize (width, height);
        NoteWaveformStrip fresh;
        fresh.setSize (width, height);
        fresh.setData (input, noLoudness, noLevels, 0, -120.0f, false, false);
        EXPECT_TRUE (korvath::test::samePixels (snapshot(), fresh.createComponentSnapshot (fresh.getLocalBounds()))) << width << " x " << height;
    }
}
