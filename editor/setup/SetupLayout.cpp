#include "editor/setup/SetupLayout.h"

namespace korvath::ui
{
namespace
{
using Rect = juce::Rectangle<int>;

/** The parts every section is cut into: a 186 px column of knobs and boxes, and the rest. */
struct SectionParts
{
    Rect left, right, knobRow;
};

SectionParts splitSection (Rect section)
{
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
    auto column = area.removeFromLeft (columnWidth);
    KnobColumnBounds bounds;
    bounds.caption = column.removeFromTop (13);
    column.removeFromTop (2);
    const auto w = juce::jmin (knobWidth, columnWidth - 2);
    bounds.knob = { column.getX() + (column.getWidth() - w) / 2, column.getY(), w, juce::jmin (column.getHeight(), knobHeight) };
    return bounds;
}

ChainRowLayout layoutChainRow (Rect pageBounds)
{
    ChainRowLayout layout;
    auto area = pageBounds.reduced (10, 8);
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
    layout.viewport = area;
    return layout;
}

SectionsLayout layoutSections (int viewportWidth)
{
    SectionsLayout layout;
    // 12 px stay free for the vertical scroll bar; below 360 px the content is cut, never squeezed.
    const auto w = juce::jmax (viewportWidth - 12, 360);
    layout.contentWidth = w;
    layout.sections = { Rect (0, 4, w, 200), Rect (0, 212, w, 165), Rect (0, 385, w, 150),
                        Rect (0, 543, w, 175), Rect (0, 726, w, 155), Rect (0, 889, w, 155) };

    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionSub]);
        layout.subAmount = placeKnobColumn (knobRow, 92, 78, 93);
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
        auto modeColumn = knobRow.reduced (2, 0);
        layout.harmModeCaption = modeColumn.removeFromTop (12);
        layout.harmModeBox = modeColumn.removeFromTop (22).reduced (0, 1);
        modeColumn.removeFromTop (4);
        layout.harmResetButton = modeColumn.removeFromTop (18).reduced (0, 1);

        auto bottom = right.removeFromBottom (22);
        layout.harmAttackCaption = bottom.removeFromLeft (48);
        const auto r = bottom.getWidth();
        layout.harmAttackSlider = bottom.removeFromLeft (juce::jmin (r, juce::jmax (r / 2 - 56, 90))).reduced (0, 2);
        layout.harmSustainCaption = bottom.removeFromLeft (52);
        layout.harmSustainSlider = bottom.reduced (0, 2);
        right.removeFromBottom (3);
        layout.graphs[graphHarm] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionSat]);
        layout.satAmount = placeKnobColumn (knobRow, 92, 78, 93);
        auto typeColumn = knobRow.reduced (2, 0);
        layout.satTypeCaption = typeColumn.removeFromTop (12);
        layout.satTypeBox = typeColumn.removeFromTop (22).reduced (0, 1);

        auto bottom = right.removeFromBottom (22);
        layout.satBandLoCaption = bottom.removeFromLeft (52);
        const auto r = bottom.getWidth();
        layout.satBandLoSlider = bottom.removeFromLeft (juce::jmin (r, juce::jmax (r / 2 - 52, 110))).reduced (0, 2);
        layout.satBandHiCaption = bottom.removeFromLeft (52);
        layout.satBandHiSlider = bottom.reduced (0, 2);
        right.removeFromBottom (3);
        layout.graphs[graphSat] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionEq]);
        layout.eqAmount = placeKnobColumn (knobRow, 92, 78, 93);
        layout.graphs[graphEq] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionComp]);
        layout.compAmount = placeKnobColumn (knobRow, 92, 78, 93);
        left.removeFromTop (6);
        layout.compModeBox = left.removeFromTop (22).reduced (24, 0);
        layout.graphs[graphComp] = right;
    }
    {
        auto [left, right, knobRow] = splitSection (layout.sections[sectionWide]);
        layout.wideAmount = placeKnobColumn (knobRow, 92, 78, 93);
        layout.wideLow = placeKnobColumn (knobRow, 92, 56, 71);
        left.removeFromTop (2);
        layout.wideModeBox = left.removeFromTop (20).reduced (10, 0);

        auto bottom = right.removeFromBottom (20);
        layout.monoButton = bottom.removeFromRight (52).reduced (0, 1);
        bottom.removeFromRight (6);
        layout.wideRateCaption = bottom.removeFromLeft (32);
        const auto r = bottom.getWidth();
        layout.wideRateSlider = bottom.removeFromLeft (juce::jmin (r, juce::jmax (r / 2 - 40, 56))).reduced (0, 2);
        bottom.removeFromLeft (6);
        layout.wideDepthCaption = bottom.removeFromLeft (40);
        layout.wideDepthSlider = bottom.reduced (0, 2);
        right.removeFromBottom (3);
        layout.graphs[graphWide] = right;
    }
    return layout;
}
} // namespace korvath::ui
