/*
 * Cuts the setup page into rectangles: the chain row along the top, and six stacked sections for
 * the scrolling viewport. Each section is split into a knob row, a left column and a graph side.
 * Every function consumes a rectangle piece by piece with removeFrom calls, so the call order
 * fixes the positions, and changing one size shifts every later piece. Nothing is stored; all
 * results go back in the returned structs.
 */
#include "editor/setup/SetupLayout.h"

namespace korvath::ui
{
namespace
{
using Rect = juce::Rectangle<int>;

/** The parts every section is cut into: a 186 px column of knobs and boxes, and the rest. */
struct SectionParts
{
    // knobRow is the top 96 px of the 186 px column, left is the rest of that column, and right is
    // everything beyond the 8 px gap.
    Rect left, right, knobRow;
};

/** Two captioned sliders along a row. The first slider takes half of what is left after its caption,
    less a margin but at least a minimum; after a gap and the second caption, the second takes the
    rest. Both sliders lose 2 px at top and bottom. */
struct SliderPair
{
    Rect firstCaption, firstSlider, secondCaption, secondSlider;
};

SliderPair splitSliderPair (Rect row, int firstCaptionWidth, int margin, int minimum, int gap, int secondCaptionWidth)
{
    SliderPair pair;
    pair.firstCaption = row.removeFromLeft (firstCaptionWidth);
    const auto r = row.getWidth();
    // Half of what remains less the margin, raised to the minimum but never wider than the row:
    // 300 px left, a margin of 56 and a minimum of 90 give 94.
    pair.firstSlider = row.removeFromLeft (juce::jmin (r, juce::jmax (r / 2 - margin, minimum))).reduced (0, 2);
    row.removeFromLeft (gap);
    pair.secondCaption = row.removeFromLeft (secondCaptionWidth);
    // The second slider takes whatever is left, which may be zero width on a narrow row, since
    // removeFromLeft never takes more than there is.
    pair.secondSlider = row.reduced (0, 2);
    return pair;
}

SectionParts splitSection (Rect section)
{
    // Margins of 10 px at the sides, 16 px at the top and 6 px at the bottom surround the parts.
    auto inner = section.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (16).withTrimmedBottom (6);
    SectionParts parts;
    parts.left = inner.removeFromLeft (186);
    inner.removeFromLeft (8);
    parts.right = inner;
    parts.knobRow = parts.left.removeFromTop (96);
    return parts;
}
} // namespace

KnobColumnBounds placeKnobColumn (Rect& area, int columnWidth, int knobWidth, int knobHeight)
{
    // Advances area by the column width, so repeated calls place columns from left to right.
    auto column = area.removeFromLeft (columnWidth);
    KnobColumnBounds bounds;
    bounds.caption = column.removeFromTop (13);
    column.removeFromTop (2);
    const auto w = juce::jmin (knobWidth, columnWidth - 2);
    // The knob is centred below a 13 px caption and a 2 px gap, kept at least 2 px narrower than
    // the column, and no taller than what remains: in a 92 px column, a 78 px knob sits 7 px in.
    bounds.knob = { column.getX() + (column.getWidth() - w) / 2, column.getY(), w, juce::jmin (column.getHeight(), knobHeight) };
    return bounds;
}

ChainRowLayout layoutChainRow (Rect pageBounds)
{
    ChainRowLayout layout;
    auto area = pageBounds.reduced (10, 8);
    // One 18 px row filled from left to right: title, in, arrow, sub, arrow, then for each stage a
    // button, its box, a button and an arrow (88 px per stage), then out.
    auto row = area.removeFromTop (18);

    layout.title = row.removeFromLeft (52);
    layout.in = row.removeFromLeft (22);
    layout.arrows[0] = row.removeFromLeft (14);
    layout.sub = row.removeFromLeft (40).reduced (0, 1);
    layout.arrows[1] = row.removeFromLeft (14);
    for (size_t i = 0; i < layout.stages.size(); ++i)
    {
        layout.leftButtons[i] = row.removeFromLeft (15).reduced (0, 2);
        layout.stages[i] = row.removeFromLeft (44);
        layout.rightButtons[i] = row.removeFromLeft (15).reduced (0, 2);
        layout.arrows[i + 2] = row.removeFromLeft (14);
    }
    layout.out = row.removeFromLeft (26);

    area.removeFromTop (6);
    // The viewport gets everything below the row after a 6 px gap.
    layout.viewport = area;
    return layout;
}

SectionsLayout layoutSections (int viewportWidth)
{
    SectionsLayout layout;
    // 12 px stay free for the vertical scroll bar; below 360 px the content is cut, never squeezed.
    const auto w = juce::jmax (viewportWidth - 12, 360);
    layout.contentWidth = w;
    // Fixed heights with 8 px gaps: 4 + 200 + 8 = 212, 212 + 165 + 8 = 385, and so on, up to the
    // last section ending at 889 + 155 = 1044.
    layout.sections = { Rect (0, 4, w, 200), Rect (0, 212, w, 165), Rect (0, 385, w, 150),
                        Rect (0, 543, w, 175), Rect (0, 726, w, 155), Rect (0, 889, w, 155) };

    {
        // The parts are copies, so each block can consume them without changing the section
        // itself.
        auto [left, right, knobRow] = splitSection (layout.sections[sectionSub]);
        layout.subAmount = placeKnobColumn (knobRow, 92, 78, 93);
        // The second column lands beside the first, because the first call already took 92 px of
        // the knob row.
        layout.subPhase = placeKnobColumn (knobRow, 92, 56, 71);
        left.removeFromTop (4);
        layout.subOctaveCaption = left.removeFromTop (13);
        layout.subOctaveBox = left.removeFromTop (22).reduced (18, 0);
        layout.subEnvelopeCaption = left.removeFromTop (14);
        layout.subDetection = right.removeFromTop (16);
        layout.subStatus = right.removeFromTop (13);
        right.removeFromTop (3);
        layout.spectrumView = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionHarm]);
        layout.harmAmount = placeKnobColumn (knobRow, 92, 78, 93);
        // The knob row's remaining 94 px, inset by 2 px at each side, stacks the mode caption, the
        // mode box and the reset button.
        auto modeColumn = knobRow.reduced (2, 0);
        layout.harmModeCaption = modeColumn.removeFromTop (12);
        layout.harmModeBox = modeColumn.removeFromTop (22).reduced (0, 1);
        modeColumn.removeFromTop (4);
        layout.harmResetButton = modeColumn.removeFromTop (18).reduced (0, 1);

        // Attack and sustain take a 22 px strip at the bottom of the graph side; 3 px above it
        // stay empty and the rest is graph.
        const auto sliders = splitSliderPair (right.removeFromBottom (22), 48, 56, 90, 0, 52);
        layout.harmAttackCaption = sliders.firstCaption;
        layout.harmAttackSlider = sliders.firstSlider;
        layout.harmSustainCaption = sliders.secondCaption;
        layout.harmSustainSlider = sliders.secondSlider;
        right.removeFromBottom (3);
        layout.graphs[graphHarm] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionSat]);
        layout.satAmount = placeKnobColumn (knobRow, 92, 78, 93);
        auto typeColumn = knobRow.reduced (2, 0);
        layout.satTypeCaption = typeColumn.removeFromTop (12);
        layout.satTypeBox = typeColumn.removeFromTop (22).reduced (0, 1);

        // The same arrangement as harm, with the band sliders' own caption widths and a larger
        // minimum.
        const auto sliders = splitSliderPair (right.removeFromBottom (22), 52, 52, 110, 0, 52);
        layout.satBandLoCaption = sliders.firstCaption;
        layout.satBandLoSlider = sliders.firstSlider;
        layout.satBandHiCaption = sliders.secondCaption;
        layout.satBandHiSlider = sliders.secondSlider;
        right.removeFromBottom (3);
        layout.graphs[graphSat] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionEq]);
        layout.eqAmount = placeKnobColumn (knobRow, 92, 78, 93);
        // This section has only the amount knob, and its whole right part is graph.
        layout.graphs[graphEq] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionComp]);
        layout.compAmount = placeKnobColumn (knobRow, 92, 78, 93);
        left.removeFromTop (6);
        // The mode box sits 6 px below the knob row, inset 24 px at each side.
        layout.compModeBox = left.removeFromTop (22).reduced (24, 0);
        layout.graphs[graphComp] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionWide]);
        layout.wideAmount = placeKnobColumn (knobRow, 92, 78, 93);
        layout.wideLow = placeKnobColumn (knobRow, 92, 56, 71);
        left.removeFromTop (2);
        layout.wideModeBox = left.removeFromTop (20).reduced (10, 0);

        // The 20 px bottom strip holds the 52 px mono button at its right, then a 6 px gap, then
        // the rate and depth sliders in the rest.
        auto bottom = right.removeFromBottom (20);
        layout.monoButton = bottom.removeFromRight (52).reduced (0, 1);
        bottom.removeFromRight (6);
        const auto sliders = splitSliderPair (bottom, 32, 40, 56, 6, 40);
        layout.wideRateCaption = sliders.firstCaption;
        layout.wideRateSlider = sliders.firstSlider;
        layout.wideDepthCaption = sliders.secondCaption;
        layout.wideDepthSlider = sliders.secondSlider;
        right.removeFromBottom (3);
        layout.graphs[graphWide] = right;
    }
    return layout;
}
} // namespace korvath::ui
