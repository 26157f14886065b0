/*
 * Checks the pure helpers behind the note waveform strip. These are the scale taken from the
 * session median or from the peak, the typical peak-to-level ratio across cells, deflection under
 * contrast, reads bounded by counted points, the header and level texts, cell geometry, and the
 * pairing of output with input slots. Each test lists cases in a local struct and loops over them,
 * streaming the inputs so that a failure names its case.
 */
#include "editor/monitor/WaveformStripMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace korvath::ui;
using namespace korvath::ui::strip;
using korvath::monitor::NoteWaveformSlot;
using korvath::monitor::NoteWaveformSnapshot;

namespace
{
// Fills every point, counted or not, with a band of plus and minus half the peak, and sets the
// full peak only at point 0. The slot's peak therefore equals the given peak whenever a point is
// counted, and values past pointCount stay visible to the tests.
NoteWaveformSlot slotWithPoints (int pointCount, float peak, int note = 40)
{
    NoteWaveformSlot slot;
    slot.active = true;
    slot.note = note;
    slot.pointCount = pointCount;
    for (size_t j = 0; j < slot.minValues.size(); ++j)
    {
        slot.minValues[j] = -0.5f * peak;
        slot.maxValues[j] = 0.5f * peak;
    }
    // With no counted points the full peak is left out, so only the half-peak band remains.
    if (pointCount > 0)
        slot.maxValues[0] = peak;
    return slot;
}
} // namespace

TEST (WaveformStripMaths, ScaleFollowsTheBaselineOrThePeak)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float peak; float medianDb; bool hasBaseline; float peakToLevel; float fullScale; bool baseline; };
    // With a baseline, the median level times the ratio is drawn at 0.4 of the half height: -20 dB
    // is 0.1, times 4 is 0.4, so full scale is 1.0, and with ratio 1 it is 0.25. Without a usable
    // baseline the scale is the peak times 1.1, so 0.3 gives 0.33.
    const Case cases[] = {
        { 0.3f, -20.0f, true, 4.0f, 1.0f, true },     // a typical note at the median peaks at 0.4 of the half height
        { 0.3f, -20.0f, true, 1.0f, 0.25f, true },
        { 0.3f, -26.5f, true, 6.68f, 0.7905f, true }, // a bass line: samples peak 16.5 dB above the session median
        { 0.3f, -20.0f, false, 4.0f, 0.33f, false },
        { 0.3f, -20.0f, true, 0.0f, 0.33f, false },   // no cell relates the median to its peak
        { 0.3f, -20.0f, true, nan, 0.33f, false },
        { 0.3f, -100.0f, true, 4.0f, 0.33f, false },  // b = 1e-5 is no usable baseline
        { 0.3f, -90.0f, true, 1.0f, 1.0e-4f, true },  // a very quiet baseline is held at 1e-4
        { 0.3f, nan, true, 4.0f, 0.33f, false },
        { 1.0e-4f, -120.0f, false, 0.0f, 1.1e-4f, false },
    };

    for (const auto& c : cases)
    {
        const auto scale = scaleFor (c.peak, c.medianDb, c.hasBaseline, c.peakToLevel);
        EXPECT_NEAR (scale.fullScale, c.fullScale, 1e-3f * c.fullScale) << c.medianDb << " " << c.peakToLevel;
        EXPECT_EQ (scale.drawBaseline, c.baseline) << c.medianDb << " " << c.peakToLevel;
    }
}

// The ratio is each counting cell's peak over its linear level, and then their median. Ratios 2, 8
// and 0.4 sort to 0.4, 2, 8 and give 2; with 1, 2, 4 and 8 the upper middle value, 4, is taken.
TEST (WaveformStripMaths, TypicalPeakToLevelIsTheMedianRatioOfTheCellsWithANoteLevel)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Cell { bool active; float peak; float levelDb; };
    struct Case { const char* name; std::vector<Cell> cells; float ratio; };
    const Case cases[] = {
        { "nothing", {}, 0.0f },
        { "one cell at -20 dB peaking at 0.5", { { true, 0.5f, -20.0f } }, 5.0f },
        { "odd count", { { true, 0.2f, -20.0f }, { true, 0.8f, -20.0f }, { true, 0.04f, -20.0f } }, 2.0f },
        { "even count takes the upper middle", { { true, 0.2f, -20.0f }, { true, 0.8f, -20.0f }, { true, 0.4f, -20.0f }, { true, 0.1f, -20.0f } }, 4.0f },
        { "a louder note with the same crest", { { true, 0.4f, -20.0f }, { true, 1.0f, -12.04f } }, 4.0f },
        { "cells without a level, inactive or without points do not count",
          { { true, 0.4f, -20.0f }, { true, 0.9f, -120.0f }, { true, 0.9f, nan }, { false, 0.9f, -20.0f }, { true, 0.0f, -20.0f } }, 4.0f },
        { "none counts", { { true, 0.9f, -120.0f }, { false, 0.9f, -20.0f }, { true, 0.5f, std::numeric_limits<float>::infinity() } }, 0.0f },
    };

    for (const auto& c : cases)
    {
        NoteWaveformSnapshot snapshot;
        snapshot.numPoints = 128;
        std::array<float, numCells> levels;
        levels.fill (-120.0f);
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            // A zero peak gets no points, which makes the case of an active cell without points;
            // active is then set from the case.
            snapshot.slots[i] = slotWithPoints (c.cells[i].peak > 0.0f ? 20 : 0, c.cells[i].peak);
            snapshot.slots[i].active = c.cells[i].active;
            levels[i] = c.cells[i].levelDb;
        }
        // The tolerance is relative, so an expected 0 must come out as exactly 0.
        EXPECT_NEAR (typicalPeakToLevel (snapshot, levels), c.ratio, 1e-3f * c.ratio) << c.name;
    }
}

TEST (WaveformStripMaths, DeflectionClipsBeforeTheContrastExponent)
{
    struct Case { float value; float scale; float contrast; float deflection; };
    // The value is divided by the scale and clipped to plus or minus 1 before the sign-keeping
    // power. So 2.0 clips to 1 and stays 1 when squared, and -3 over 0.5 clips to -1; a NaN value
    // gives 0 and a NaN contrast acts as 1.
    const Case cases[] = {
        { 0.5f, 1.0f, 1.0f, 0.5f },
        { -0.5f, 1.0f, 2.0f, -0.25f },
        { 0.4f, 1.0f, 3.0f, 0.064f },
        { 2.0f, 1.0f, 2.0f, 1.0f },   // beyond the scale: clipped to the half height
        { -3.0f, 0.5f, 3.0f, -1.0f },
        { 0.5f, 1.0f, 9.0f, 0.0625f }, // contrast held to 4
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f, 2.0f, 1.0f },
        { 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (deflection (c.value, c.scale, c.contrast), c.deflection, 1e-6f) << c.value << " " << c.contrast;

    // The baseline sits at 0.4 raised to the contrast, so contrast 2 gives 0.16.
    EXPECT_FLOAT_EQ (baselineFraction (1.0f), 0.4f);
    EXPECT_FLOAT_EQ (baselineFraction (2.0f), 0.16f);
}

TEST (WaveformStripMaths, ReadsStayWithinThePointsThatExist)
{
    struct Case { int pointCount; int numPoints; int readable; };
    // The readable count is pointCount held to numPoints and never below 0; a numPoints of 0 still
    // leaves one point when points are counted.
    for (const auto& c : { Case { 50, 128, 50 }, Case { 500, 128, 128 }, Case { 100, 64, 64 }, Case { -3, 128, 0 },
                           Case { 5, 0, 1 }, Case { 0, 128, 0 } })
        EXPECT_EQ (readablePoints (slotWithPoints (c.pointCount, 0.5f), c.numPoints), c.readable) << c.pointCount;

    auto slot = slotWithPoints (10, 0.5f);
    // Point 10 lies past the ten counted points and is ignored until pointCount rises; 1000 is
    // then held to 128.
    slot.maxValues[10] = 0.9f; // a point not yet counted
    // Non-finite points do not move the peak away from 0.5.
    slot.minValues[3] = std::numeric_limits<float>::quiet_NaN();
    slot.maxValues[4] = -std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ (slotPeak (slot, 128), 0.5f);
    slot.pointCount = 1000;
    EXPECT_FLOAT_EQ (slotPeak (slot, 128), 0.9f);

    NoteWaveformSnapshot snapshot;
    snapshot.numPoints = 128;
    // An empty snapshot's peak is held at 1e-4, and inactive slots are skipped.
    EXPECT_FLOAT_EQ (snapshotPeak (snapshot), 1.0e-4f);
    snapshot.slots[2] = slotWithPoints (20, 0.7f);
    snapshot.slots[5] = slotWithPoints (20, 0.8f);
    snapshot.slots[5].active = false;
    EXPECT_FLOAT_EQ (snapshotPeak (snapshot), 0.7f);
}

TEST (WaveformStripMaths, HeaderAndLevelTexts)
{
    // At contrast 1 the header carries no contrast suffix; contrasts 2 and 3 append one.
    EXPECT_EQ (headerText (true, 1.0f), juce::String::fromUTF8 ("Waveforms \xc2\xb7 shared scale, baseline = session median"));
    EXPECT_EQ (headerText (false, 1.0f), juce::String::fromUTF8 ("Waveforms \xc2\xb7 shared scale (no baseline yet \xe2\x80\x94 8-cell max)"));
    EXPECT_TRUE (headerText (true, 2.0f).endsWith (juce::String::fromUTF8 (" \xc2\xb7 contrast \xc3\x97" "2")));
    EXPECT_TRUE (headerText (false, 3.0f).endsWith (juce::String::fromUTF8 (" \xc2\xb7 contrast \xc3\x97" "3")));

    struct Case { float peak; float sone; const char* text; };
    // The peak shows as whole decibels, -6 for 0.5, with -120 dB for zero, tiny or NaN peaks. A
    // positive sone value is appended with two significant digits, so 4.24 shows as 4.2 and 12.6
    // as 13.
    const Case cases[] = {
        { 0.5f, 0.0f, "-6 dB" },
        { 0.5f, 4.24f, "-6 dB  \xc2\xb7  4.2 sn" },
        { 1.0f, 12.6f, "0 dB  \xc2\xb7  13 sn" },
        { 0.0f, 0.0f, "-120 dB" },   // an active slot without points
        { 1.0e-9f, -1.0f, "-120 dB" },
        { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), "-120 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (levelText (c.peak, c.sone), juce::String::fromUTF8 (c.text));
}

TEST (WaveformStripMaths, CellsAndOutputPairing)
{
    EXPECT_FLOAT_EQ (cellGeometry (861).width, 105.0f);
    EXPECT_FLOAT_EQ (cellGeometry (861).x (2, 10.0f), 226.0f);
    // centreY rounds down the middle, 13 + 29.5. halfHeight leaves 13.5 for a 59 px area and never
    // goes below 0, as the 20 px area shows.
    EXPECT_EQ (centreY ({ 0, 13, 100, 59 }), 42);
    EXPECT_FLOAT_EQ (halfHeight ({ 0, 13, 100, 59 }), 13.5f);
    EXPECT_FLOAT_EQ (halfHeight ({ 0, 13, 100, 20 }), 0.0f);

    // Slots of the same note pair even when their points and peaks differ; another note or a
    // default slot does not pair.
    const auto e2 = slotWithPoints (10, 0.5f, 40);
    EXPECT_TRUE (outputBelongsToInput (e2, slotWithPoints (50, 0.2f, 40)));
    EXPECT_FALSE (outputBelongsToInput (e2, slotWithPoints (50, 0.2f, 43)));
    EXPECT_FALSE (outputBelongsToInput (e2, NoteWaveformSlot {}));
}
