#include "editor/look/Colours.h"
#include "editor/monitor/NoteEvaluation.h"
#include "editor/monitor/NoteMapGeometry.h"
#include "editor/monitor/NoteMapView.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace korvath::ui;
using korvath::test::countPixels;
using korvath::test::sameColour;

namespace
{
constexpr int pixelsPerNote = 20;
constexpr int mapWidth = notemap::columnsLeft + 37 * pixelsPerNote;
constexpr int mapHeight = 196;

NoteCell observedCell (int category, float medianDb = -20.0f)
{
    NoteCell c;
    c.observed = true;
    c.category = category;
    c.sourceLevel = 1.0f;
    c.reproduceLevel = 1.0f;
    c.medianDb = medianDb;
    c.p10Db = medianDb - 3.0f;
    c.p90Db = medianDb + 2.0f;
    c.medianSone = 2.0f;
    c.p10Sone = 1.5f;
    c.p90Sone = 2.5f;
    return c;
}

/** The inside of column i's rectangle in a row, clear of its anti-aliased edges. */
juce::Rectangle<int> columnInterior (int index, juce::Rectangle<int> row)
{
    return { notemap::columnsLeft + index * pixelsPerNote + 2, row.getY() + 2, pixelsPerNote - 4, row.getHeight() - 4 };
}

} // namespace

struct NoteMapFixture : ::testing::Test
{
    NoteMapFixture() { view.setSize (mapWidth, mapHeight); }

    juce::Image snapshot() { return view.createComponentSnapshot (view.getLocalBounds()); }

    NoteMapView view;
    const notemap::Layout layout = notemap::layoutFor ({ 0, 0, mapWidth, mapHeight });
};

TEST_F (NoteMapFixture, WithoutHistoryOnlyTheEmptyStateShows)
{
    // The text in the middle of the well, and nothing above or below it.
    const auto blank = snapshot();
    const juce::Rectangle<int> textBand (0, mapHeight / 2 - 12, mapWidth, 24);
    EXPECT_LT (countPixels (blank, textBand, colours::well), textBand.getWidth() * textBand.getHeight() - 200);
    const juce::Rectangle<int> above (4, 4, mapWidth - 8, textBand.getY() - 8);
    EXPECT_EQ (countPixels (blank, above, colours::well), above.getWidth() * above.getHeight());

    // Whatever the cells and the hover hold.
    view.setData (std::vector<NoteCell> (37, observedCell (0)), 12, { 20, 30 }, { 28, 39 }, false);
    view.setHover (20, "E0 20.6Hz");
    EXPECT_TRUE (korvath::test::samePixels (snapshot(), blank));
}

TEST_F (NoteMapFixture, CellsShowObservationAndTheCategoryPatterns)
{
    std::vector<NoteCell> cells (37);
    cells[0] = observedCell (belowPlaybackRange);
    cells[2] = observedCell (directlyReproducible);
    cells[4] = observedCell (octaveDownEligible);
    cells[6] = observedCell (outOfSupportRange);
    view.setData (std::move (cells), 12, { 12, 12 }, { 28, 39 }, true);
    const auto image = snapshot();

    // An observed note at the median level fills its source cell in full text colour.
    const auto source0 = columnInterior (0, layout.source);
    EXPECT_EQ (countPixels (image, source0, colours::text), source0.getWidth() * source0.getHeight());

    // Below the range: solid; reproducible: an outline around a dark inside; octave-down: dots; out of range: nothing.
    const auto solid = columnInterior (0, layout.reproduce);
    EXPECT_EQ (countPixels (image, solid, colours::noteBelowRange), solid.getWidth() * solid.getHeight());

    const auto outlined = columnInterior (2, layout.reproduce);
    EXPECT_EQ (countPixels (image, outlined, colours::well), outlined.getWidth() * outlined.getHeight());
    // The 1 px outline lies on the column's half-pixel edge, across two pixel columns.
    const auto outlineEdge = juce::Rectangle<int> (notemap::columnsLeft + 2 * pixelsPerNote, layout.reproduce.getY() + 4, 2, 8);
    EXPECT_EQ (countPixels (image, outlineEdge, colours::well), 0);

    const auto dotted = columnInterior (4, layout.reproduce);
    const auto dots = countPixels (image, dotted, colours::well, 40);
    EXPECT_GT (dots, 0);
    EXPECT_LT (dots, dotted.getWidth() * dotted.getHeight());

    const auto nothing = columnInterior (6, layout.reproduce);
    EXPECT_EQ (countPixels (image, nothing, colours::well), nothing.getWidth() * nothing.getHeight());

    // An unobserved note: dashed outline-coloured edges over an empty inside.
    const auto unobserved = columnInterior (8, layout.source);
    EXPECT_EQ (countPixels (image, unobserved, colours::well), unobserved.getWidth() * unobserved.getHeight());
    const auto topEdge = juce::Rectangle<int> (notemap::columnsLeft + 8 * pixelsPerNote + 1, layout.source.getY(), pixelsPerNote - 2, 1);
    const auto gaps = countPixels (image, topEdge, colours::well);
    EXPECT_GE (gaps, 3);
    EXPECT_LE (gaps, topEdge.getWidth() / 2);
}

TEST_F (NoteMapFixture, LevelChartDrawsTheMedianLine)
{
    std::vector<NoteCell> cells (37);
    cells[3] = observedCell (1, -30.0f);
    cells[5] = observedCell (1, -20.0f);
    cells[7] = observedCell (1, -10.0f);
    view.setLoudnessMode (false);

    const auto chart = layout.chart;
    const auto range = *notemap::chartRange (cells, false);
    const auto medianY = (float) chart.getY() + (float) chart.getHeight() * (range.hi - -20.0f) / (range.hi - range.lo);
    view.setData (std::move (cells), 12, { 15, 15 }, { 28, 39 }, true);
    const auto image = snapshot();

    // Right of the observed notes the dashed line is alone on its row: dash 4, gap 3.
    const juce::Rectangle<int> row (notemap::columnsLeft + 10 * pixelsPerNote, (int) std::floor (medianY - 0.5f), 20 * pixelsPerNote, 2);
    int inked = 0;
    for (int x = row.getX(); x < row.getRight(); ++x)
        inked += (image.getPixelAt (x, row.getY()).getBrightness() > 0.2f || image.getPixelAt (x, row.getY() + 1).getBrightness() > 0.2f) ? 1 : 0;
    EXPECT_GT (inked, row.getWidth() * 4 / 7 - 8);
    EXPECT_LT (inked, row.getWidth() * 4 / 7 + 8);

    // A median on the range's low end draws no line: two notes at -30 dB whose p10 lies above it.
    std::vector<NoteCell> atLow (37);
    atLow[3] = observedCell (1, -30.0f);
    atLow[3].p10Db = -28.5f;
    atLow[3].p90Db = -10.0f;
    atLow[5] = atLow[3];
    ASSERT_FLOAT_EQ (notemap::chartRange (atLow, false)->lo, -30.0f);
    view.setData (std::move (atLow), 12, { 15, 15 }, { 28, 39 }, true);
    const juce::Rectangle<int> bottomRow (row.getX(), chart.getBottom() - 2, row.getWidth(), 2);
    EXPECT_EQ (countPixels (snapshot(), bottomRow, colours::well), bottomRow.getWidth() * bottomRow.getHeight());
}

TEST_F (NoteMapFixture, NoteLabelsKeptBetweenMapsFollowTheSpanAndTheNaming)
{
    // The view, repainted after each change, shows what a new view given the same state draws.
    std::vector<NoteCell> some (37);
    some[2] = observedCell (1, -20.0f);
    std::vector<NoteCell> more = some;
    more[9] = observedCell (2, -12.0f);
    const std::vector<NoteCell> fewer (30, observedCell (0));

    struct Step
    {
        const char* change;
        std::vector<NoteCell> cells;
        int lowestNote, octaveOffset;
    };
    const Step steps[] { { "first map", some, 12, 0 },
                         { "new levels, same notes", more, 12, 0 },
                         { "another lowest note", more, 14, 0 },
                         { "other octave naming", more, 14, 1 },
                         { "fewer notes", fewer, 14, 1 } };

    (void) snapshot();
    for (const auto& step : steps)
    {
        view.setOctaveOffset (step.octaveOffset);
        view.setData (std::vector<NoteCell> (step.cells), step.lowestNote, { 15, 20 }, { 28, 39 }, true);

        NoteMapView fresh;
        fresh.setSize (mapWidth, mapHeight);
        fresh.setOctaveOffset (step.octaveOffset);
        fresh.setData (std::vector<NoteCell> (step.cells), step.lowestNote, { 15, 20 }, { 28, 39 }, true);
        EXPECT_TRUE (korvath::test::samePixels (snapshot(), fresh.createComponentSnapshot (fresh.getLocalBounds()))) << step.change;
    }
}

TEST_F (NoteMapFixture, ANoteThatChangesRepaintsItsColumnAndWhatOfTheChartMoved)
{
    // Three notes, the outer two setting the chart's range. After each change the view, which drew
    // again only the area its cells changed, shows what a new view with the new cells shows; and
    // that area covers every pixel that changed.
    std::vector<NoteCell> start (37);
    start[3] = observedCell (1, -30.0f);
    start[5] = observedCell (1, -20.0f);
    start[7] = observedCell (1, -10.0f);

    struct Case
    {
        const char* name;
        std::function<void (std::vector<NoteCell>&)> change;
        bool oneColumn;
    };
    const Case cases[] {
        { "a cell dims", [] (auto& c) { c[5].sourceLevel = 0.4f; }, true },
        { "the middle note's level moves the median", [] (auto& c) { c[5].medianDb = -23.0f; }, false },
        { "a note is heard for the first time", [] (auto& c) { c[6] = observedCell (2, -20.0f); }, false },
        { "the loudest note rises", [] (auto& c) { c[7].p90Db = -2.0f; }, false },
    };
    for (const auto& c : cases)
    {
        NoteMapView shown, fresh;
        for (auto* v : { &shown, &fresh })
        {
            v->setSize (mapWidth, mapHeight);
            v->setLoudnessMode (false);
        }
        shown.setData (std::vector<NoteCell> (start), 12, { 15, 19 }, { 28, 39 }, true);
        const auto before = shown.createComponentSnapshot (shown.getLocalBounds());

        auto next = start;
        c.change (next);
        const auto area = notemap::changedCellsArea (layout, pixelsPerNote, start, next, false);
        shown.setData (std::vector<NoteCell> (next), 12, { 15, 19 }, { 28, 39 }, true);
        fresh.setData (std::vector<NoteCell> (next), 12, { 15, 19 }, { 28, 39 }, true);
        const auto expected = fresh.createComponentSnapshot (fresh.getLocalBounds());
        EXPECT_TRUE (korvath::test::samePixels (shown.createComponentSnapshot (shown.getLocalBounds()), expected)) << c.name;

        for (int y = 0; y < mapHeight; ++y)
        {
            for (int x = 0; x < mapWidth; ++x)
            {
                if (before.getPixelAt (x, y) != expected.getPixelAt (x, y))
                {
                    ASSERT_TRUE (area.containsPoint ({ x, y })) << c.name << " at " << x << ", " << y;
                }
            }
        }
        if (c.oneColumn)
        {
            EXPECT_LE (area.getBounds().getWidth(), pixelsPerNote + 2) << c.name;
        }
    }
}
