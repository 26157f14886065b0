/*
 * Pins the setup page's pixel geometry: the chain row across the top with the viewport under it,
 * the sections laid out for a viewport width, and placeKnobColumn. The expected rectangles are
 * exact, so a change to any margin, gap or width shows here.
 */
#include "editor/setup/SetupLayout.h"

#include <gtest/gtest.h>

namespace korvath::ui::setup_layout_test
{
using Rect = juce::Rectangle<int>;

TEST (SetupLayout, ChainRowAndViewportOfA920By700Page)
{
    // There is a 10 px margin at the sides and 8 px at the top. The row starts at x 10 with a
    // height of 18, and the viewport starts at y 32 and stops 8 px above the bottom, giving 660 of
    // 700.
    const auto row = layoutChainRow ({ 0, 0, 920, 700 });
    EXPECT_EQ (row.title, Rect (10, 8, 52, 18));
    EXPECT_EQ (row.in, Rect (62, 8, 22, 18));
    EXPECT_EQ (row.sub, Rect (98, 9, 40, 16));
    EXPECT_EQ (row.leftButtons[0], Rect (152, 10, 15, 14));
    EXPECT_EQ (row.stages[0], Rect (167, 8, 44, 18));
    EXPECT_EQ (row.rightButtons[4], Rect (563, 10, 15, 14));
    EXPECT_EQ (row.arrows[6], Rect (578, 8, 14, 18));
    EXPECT_EQ (row.out, Rect (592, 8, 26, 18));
    // The full row is 608 px wide and ends at x 618.
    EXPECT_EQ (row.out.getRight() - row.title.getX(), 608);
    EXPECT_EQ (row.viewport, Rect (10, 32, 900, 660));
}

TEST (SetupLayout, NarrowChainRowShrinksItsLastItemsFirst)
{
    // 400 px leave a 380 px row: the third slot's right arrow is cut, everything after it is empty.
    const auto row = layoutChainRow ({ 0, 0, 400, 300 });
    EXPECT_EQ (row.stages[2].getWidth(), 44);
    EXPECT_EQ (row.rightButtons[2].getWidth(), 3);
    // Items past the row's right edge at 390 collapse there with zero width.
    EXPECT_EQ (row.rightButtons[2].getRight(), 390);
    EXPECT_TRUE (row.stages[3].isEmpty());
    EXPECT_TRUE (row.stages[4].isEmpty());
    EXPECT_TRUE (row.out.isEmpty());
    EXPECT_EQ (row.out.getX(), 390);

    // 16 px short of the full row: only OUT loses width.
    EXPECT_EQ (layoutChainRow ({ 0, 0, 612, 300 }).out.getWidth(), 10);
}

TEST (SetupLayout, SectionsOfA900PxViewportMatchTheWorkedExample)
{
    const auto l = layoutSections (900);
    // The content is 12 px narrower than the viewport. The right column starts at x 204 and ends
    // 10 px short of the content: 204 + 674 = 878.
    EXPECT_EQ (l.contentWidth, 888);

    const std::pair<Rect, Rect> cases[] {
        { l.subAmount.caption, { 10, 20, 92, 13 } },      { l.subAmount.knob, { 17, 35, 78, 81 } },
        { l.subPhase.caption, { 102, 20, 92, 13 } },      { l.subPhase.knob, { 120, 35, 56, 71 } },
        { l.subOctaveCaption, { 10, 120, 186, 13 } },     { l.subOctaveBox, { 28, 133, 150, 22 } },
        { l.subEnvelopeCaption, { 10, 155, 186, 14 } },   { l.subDetection, { 204, 20, 674, 16 } },
        { l.subStatus, { 204, 36, 674, 13 } },            { l.spectrumView, { 204, 52, 674, 146 } },
        { l.harmModeCaption, { 104, 228, 90, 12 } },      { l.harmModeBox, { 104, 241, 90, 20 } },
        { l.harmResetButton, { 104, 267, 90, 16 } },      { l.harmAttackSlider, { 252, 351, 257, 18 } },
        { l.harmSustainCaption, { 509, 349, 52, 22 } },   { l.harmSustainSlider, { 561, 351, 317, 18 } },
        { l.satTypeBox, { 104, 414, 90, 20 } },           { l.satBandLoSlider, { 256, 509, 259, 18 } },
        { l.satBandHiSlider, { 567, 509, 311, 18 } },     { l.compModeBox, { 34, 844, 138, 22 } },
        { l.wideLow.knob, { 120, 920, 56, 71 } },         { l.wideModeBox, { 20, 1003, 166, 20 } },
        { l.monoButton, { 826, 1019, 52, 18 } },          { l.wideRateSlider, { 236, 1020, 252, 16 } },
        { l.wideDepthCaption, { 494, 1018, 40, 20 } },    { l.wideDepthSlider, { 534, 1020, 286, 16 } },
        { l.graphs[graphHarm], { 204, 228, 674, 118 } },  { l.graphs[graphSat], { 204, 401, 674, 103 } },
        { l.graphs[graphEq], { 204, 559, 674, 153 } },    { l.graphs[graphComp], { 204, 742, 674, 133 } },
        { l.graphs[graphWide], { 204, 905, 674, 110 } },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (cases[i].first, cases[i].second) << "row " << i;

    // The sections are full-width bands 8 px apart; the last ends 8 px above the content's bottom.
    for (size_t s = 1; s < l.sections.size(); ++s)
        EXPECT_EQ (l.sections[s].getY(), l.sections[s - 1].getBottom() + 8);
    // The last section's bottom is checked against the constant contentHeight.
    EXPECT_EQ (l.sections.back().getBottom(), SectionsLayout::contentHeight - 8);
}

TEST (SetupLayout, NarrowViewportKeepsA360PxContentAndEmptiesTheLastSliders)
{
    for (int viewportWidth : { 372, 200, 0 })
    {
        const auto l = layoutSections (viewportWidth);
        // At 372 and below, the content holds at 360 and each graph keeps 360 - 204 - 10 = 146 px.
        EXPECT_EQ (l.contentWidth, 360) << viewportWidth;
        for (auto graph : l.graphs)
            EXPECT_EQ (graph.getWidth(), 146) << viewportWidth;
        // In rows that no longer fit, the first slider keeps a narrow width and the later ones get
        // none.
        EXPECT_EQ (l.harmAttackSlider.getWidth(), 90);
        EXPECT_EQ (l.harmSustainSlider.getWidth(), 0);
        EXPECT_EQ (l.satBandLoSlider.getWidth(), 94) << "the band slider takes what is left after its caption";
        EXPECT_EQ (l.satBandHiSlider.getWidth(), 0);
        EXPECT_EQ (l.wideDepthSlider.getWidth(), 0);
        EXPECT_EQ (l.subAmount.knob, Rect (17, 35, 78, 81)) << "the left column never changes";
    }
}

TEST (SetupLayout, KnobColumnInShortAreasKeepsTheKnobWidthAndShrinksItsHeight)
{
    // The column takes columnWidth from the area's left, clipped to the area, with a caption 13 px
    // high. The knob starts 2 px below the caption, centred in the column at the given width, and
    // its height is cut to what the area leaves: 96 - 15 = 81, and (92 - 78) / 2 = 7.
    struct Case { Rect area; int columnWidth, knobWidth, knobHeight; Rect caption, knob, areaAfter; };
    const Case cases[] {
        { { 0, 0, 186, 96 }, 92, 78, 93, { 0, 0, 92, 13 }, { 7, 15, 78, 81 }, { 92, 0, 94, 96 } },
        { { 0, 0, 186, 14 }, 92, 56, 71, { 0, 0, 92, 13 }, { 18, 14, 56, 0 }, { 92, 0, 94, 14 } },
        { { 0, 0, 186, 8 }, 92, 56, 71, { 0, 0, 92, 8 }, { 18, 8, 56, 0 }, { 92, 0, 94, 8 } },
        { { 0, 0, 40, 96 }, 92, 78, 93, { 0, 0, 40, 13 }, { -19, 15, 78, 81 }, { 40, 0, 0, 96 } },
    };
    // In short areas the knob's top is held to the area's bottom, leaving a height of 0. In a 40
    // px area the column is 40 wide, and the 78 px knob, centred in it, starts at -19.
    for (const auto& c : cases)
    {
        auto area = c.area;
        const auto column = placeKnobColumn (area, c.columnWidth, c.knobWidth, c.knobHeight);
        EXPECT_EQ (column.caption, c.caption);
        EXPECT_EQ (column.knob, c.knob);
        // The area is passed by reference and loses the column from its left.
        EXPECT_EQ (area, c.areaAfter);
    }
}
} // namespace korvath::ui::setup_layout_test
