/*
 * Checks the pixel geometry of the note map. noteAtX and the column functions map the pointer and
 * the notes onto fixed-width columns right of a label column. layoutFor slices the view into
 * legend, source, reproduce, chart and label rows. chartRange, chartMedian and chartGridValues
 * size the level or loudness chart from observed cells only. hoverBoxX clamps the hover box inside
 * the view. frequencyLabel and isNaturalNote format the labels under the columns.
 */
#include "editor/monitor/NoteMapGeometry.h"

#include <gtest/gtest.h>

using namespace korvath::ui;
using namespace korvath::ui::notemap;

namespace
{
// p10Sone is tied to 0.8 times the median, so only the median and p90 vary across cases.
NoteCell observedCell (float medianDb, float p10Db, float p90Db, float medianSone = 1.0f, float p90Sone = 1.2f)
{
    NoteCell c;
    c.observed = true;
    c.medianDb = medianDb;
    c.p10Db = p10Db;
    c.p90Db = p90Db;
    c.medianSone = medianSone;
    c.p10Sone = 0.8f * medianSone;
    c.p90Sone = p90Sone;
    return c;
}
} // namespace

TEST (NoteMapGeometry, PointerMapsToNotesWithoutEverDividingByAZeroColumn)
{
    struct Case { int x; int width; int cells; int note; };
    const Case cases[] = {
        { 69, 440, 37, -1 },  // the label column
        { 70, 440, 37, 12 },  // columns of 10 px
        { 79, 440, 37, 12 },
        { 80, 440, 37, 13 },
        { 439, 440, 37, 48 },
        { 440, 440, 37, -1 }, // right of the last column
        { 5000, 440, 37, -1 },
        { 100, 70, 37, -1 },  // 37 cells in 70 to 106 px: the columns have no width
        { 100, 106, 37, -1 },
        { 70, 107, 37, 12 },  // 1 px columns
        { 106, 107, 37, 48 },
        { 100, 440, 0, -1 },  // no cells
        { 50, 0, 37, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (noteAtX (c.x, c.width, c.cells, 12), c.note) << c.x << " in " << c.width;

    EXPECT_EQ (columnWidth (0, 37), 0);
    EXPECT_EQ (columnWidth (106, 37), 0);
    // (880 − 70) / 37 = 21.89, which rounds down to 21.
    EXPECT_EQ (columnWidth (880, 37), 21);
    EXPECT_EQ (columnFillWidth (0), 1.0f);
    // The fill is one pixel narrower than the column, to leave a gap, but never under 1 px.
    EXPECT_EQ (columnFillWidth (21), 20.0f);
    // 70 + 2 · 21 = 112, plus half a pixel to centre the 1 px edges on pixel boundaries.
    EXPECT_EQ (columnX (2, 21), 112.5f);
}

TEST (NoteMapGeometry, SlicesShrinkFromTheEndInAShortView)
{
    const auto full = layoutFor ({ 0, 0, 880, 196 });
    // Inside a 4 px margin sit two 16 px legend rows, a 4 px gap, the source row, a 2 px gap, the
    // reproduce row and a 4 px gap. The chart takes what is left above the 23 px label row.
    EXPECT_EQ (full.legendObserved, juce::Rectangle<int> (4, 4, 872, 16));
    EXPECT_EQ (full.legendProfile, juce::Rectangle<int> (4, 20, 872, 16));
    EXPECT_EQ (full.source, juce::Rectangle<int> (4, 40, 872, 16));
    EXPECT_EQ (full.reproduce, juce::Rectangle<int> (4, 58, 872, 16));
    EXPECT_EQ (full.chart, juce::Rectangle<int> (4, 78, 872, 91));
    EXPECT_EQ (full.labels, juce::Rectangle<int> (4, 169, 872, 23));

    // 90 px leaves 82 inside. The labels keep their 23 px, so the reproduce row, starting at 58,
    // is cut at 63 to 5 px, and the chart gets nothing.
    const auto shortView = layoutFor ({ 0, 0, 300, 90 });
    EXPECT_EQ (shortView.labels.getHeight(), 23);
    EXPECT_EQ (shortView.reproduce.getHeight(), 5);
    EXPECT_EQ (shortView.chart.getHeight(), 0);

    const auto empty = layoutFor ({ 0, 0, 5, 5 });
    EXPECT_GE (empty.chart.getWidth(), 0);
    EXPECT_GE (empty.chart.getHeight(), 0);
}

TEST (NoteMapGeometry, ChartRangeMedianAndGrid)
{
    NoteCell unobserved;
    unobserved.medianDb = 20.0f; // never counted
    unobserved.p90Sone = 100.0f;

    const std::vector<NoteCell> wide { observedCell (-20.0f, -30.0f, -12.0f, 1.0f, 1.8f), unobserved,
                                       observedCell (-15.0f, -18.0f, -10.0f, 0.2f, 0.3f) };
    const auto level = chartRange (wide, false);
    ASSERT_TRUE (level.has_value());
    // The level range spans the observed p10 to p90, -30 to -12, padded by 1.5 dB on each side.
    // Grid lines fall on multiples of 6 dB inside it.
    EXPECT_FLOAT_EQ (level->lo, -31.5f);
    EXPECT_FLOAT_EQ (level->hi, -8.5f);
    EXPECT_EQ (chartGridValues (*level, false), (std::vector<float> { -30.0f, -24.0f, -18.0f, -12.0f }));

    const auto loud = chartRange (wide, true);
    EXPECT_FLOAT_EQ (loud->lo, 0.0f);
    // Loudness starts at 0 and tops out 10% above the largest observed p90: 1.8 · 1.1 = 1.98. The
    // unobserved 100 sone is ignored.
    EXPECT_FLOAT_EQ (loud->hi, 1.98f);
    EXPECT_EQ (chartGridValues (*loud, true), (std::vector<float> { 0.25f * loud->hi, 0.5f * loud->hi, 0.75f * loud->hi }));

    // A narrow span is charted over exactly 12 dB around its middle; quiet notes over at least 0.5 sone.
    const std::vector<NoteCell> narrow { observedCell (-24.0f, -25.0f, -22.0f, 0.1f, 0.2f) };
    // -25 to -22 dB padded to -26.5 to -20.5 spans under 12 dB, so the range is widened to 12 dB
    // around its middle, -23.5. The loudness top 0.2 · 1.1 = 0.22 is raised to 0.5.
    EXPECT_FLOAT_EQ (chartRange (narrow, false)->lo, -29.5f);
    EXPECT_FLOAT_EQ (chartRange (narrow, false)->hi, -17.5f);
    EXPECT_FLOAT_EQ (chartRange (narrow, true)->hi, 0.5f);

    // The upper middle of the observed medians.
    EXPECT_FLOAT_EQ (*chartMedian (wide, false), -15.0f);
    EXPECT_FLOAT_EQ (*chartMedian (wide, true), 1.0f);
    const std::vector<NoteCell> three { observedCell (-20.0f, -21.0f, -19.0f), observedCell (-40.0f, -41.0f, -39.0f),
                                        observedCell (-30.0f, -31.0f, -29.0f) };
    EXPECT_FLOAT_EQ (*chartMedian (three, false), -30.0f);

    // Without an observed cell, no range or median exists, so both come back empty.
    EXPECT_FALSE (chartRange ({ unobserved }, false).has_value());
    EXPECT_FALSE (chartMedian ({ unobserved }, true).has_value());
    EXPECT_FALSE (chartRange ({}, true).has_value());
}

TEST (NoteMapGeometry, HoverBoxStaysInsideAndLabelsFollowTheNotes)
{
    // The box is centred on x and clamped to between 4 and 880 − 4 − 120 = 756: 400 − 60 = 340,
    // and 50 − 60 is raised to 4.
    EXPECT_FLOAT_EQ (hoverBoxX (50.0f, 120, 880), 4.0f);
    EXPECT_FLOAT_EQ (hoverBoxX (870.0f, 120, 880), 756.0f); // ends 4 px before the right edge
    EXPECT_FLOAT_EQ (hoverBoxX (400.0f, 120, 880), 340.0f);

    // Frequencies under 100 Hz keep one decimal and higher ones are whole, so 97.9989 shows as
    // "98.0" rather than "98".
    EXPECT_EQ (frequencyLabel (97.9989f), "98.0"); // G2
    EXPECT_EQ (frequencyLabel (110.0f), "110");    // A2
    EXPECT_EQ (frequencyLabel (41.2034f), "41.2");

    // One full octave, 24 to 35, covers every pitch class once.
    for (int note = 24; note < 36; ++note)
    {
        const auto pitchClass = note % 12;
        const bool sharp = pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
        EXPECT_EQ (isNaturalNote (note), ! sharp) << note;
    }
}
