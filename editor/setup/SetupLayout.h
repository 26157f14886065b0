#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

namespace korvath::ui
{
/** Sections of the setup page, top to bottom. */
enum SetupSection { sectionSub, sectionHarm, sectionSat, sectionEq, sectionComp, sectionWide, numSetupSections };

/** The stages that draw a graph of their own (the sub section shows the spectrum view instead). */
enum SetupGraph { graphHarm, graphSat, graphEq, graphComp, graphWide, numSetupGraphs };

struct KnobColumnBounds
{
    juce::Rectangle<int> caption, knob;
};

/** One caption-over-knob column taken from the left of area; the knob is centred in the column. */
KnobColumnBounds placeKnobColumn (juce::Rectangle<int>& area, int columnWidth, int knobWidth, int knobHeight);

/** The chain row and the viewport below it, in page coordinates. */
struct ChainRowLayout
{
    juce::Rectangle<int> title, in, sub, out, viewport;
    std::array<juce::Rectangle<int>, 7> arrows;
    std::array<juce::Rectangle<int>, 5> stages, leftButtons, rightButtons;
};

ChainRowLayout layoutChainRow (juce::Rectangle<int> pageBounds);

/** Every rectangle inside the scrolled sections, in content coordinates. */
struct SectionsLayout
{
    static constexpr int contentHeight = 1052;

    int contentWidth = 0;
    std::array<juce::Rectangle<int>, numSetupSections> sections;
    std::array<juce::Rectangle<int>, numSetupGraphs> graphs;

    KnobColumnBounds subAmount, subPhase;
    juce::Rectangle<int> subOctaveCaption, subOctaveBox, subEnvelopeCaption, subDetection, subStatus, spectrumView;

    KnobColumnBounds harmAmount;
    juce::Rectangle<int> harmModeCaption, harmModeBox, harmResetButton;
    juce::Rectangle<int> harmAttackCaption, harmAttackSlider, harmSustainCaption, harmSustainSlider;

    KnobColumnBounds satAmount;
    juce::Rectangle<int> satTypeCaption, satTypeBox;
    juce::Rectangle<int> satBandLoCaption, satBandLoSlider, satBandHiCaption, satBandHiSlider;

    KnobColumnBounds eqAmount;

    KnobColumnBounds compAmount;
    juce::Rectangle<int> compModeBox;

    KnobColumnBounds wideAmount, wideLow;
    juce::Rectangle<int> wideModeBox, monoButton, wideRateCaption, wideRateSlider, wideDepthCaption, wideDepthSlider;
};

/** The sections follow the viewport's width only: their heights are fixed and the content scrolls. */
SectionsLayout layoutSections (int viewportWidth);
} // namespace korvath::ui
