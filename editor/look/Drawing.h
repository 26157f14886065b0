#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** How fillPatterned fills a chart cell. */
enum class CellPattern : int
{
    solid = 0,
    hatch = 1,
    dots = 2,
    outline = 3,
    none = 4
};

/** A rounded group frame with the title upper-cased in a gap centred on its top edge. */
void drawSectionFrame (juce::Graphics& g, juce::Rectangle<int> area, juce::StringRef title);

/** A light badge with dark upper-case text. */
void drawBadge (juce::Graphics& g, juce::Rectangle<int> area, juce::StringRef text);

/** A dark rounded inset. */
void fillWell (juce::Graphics& g, juce::Rectangle<int> area);

/** A thin rounded outline lying inside the area. */
void drawFrame (juce::Graphics& g, juce::Rectangle<int> area);

/** One chart cell in a pattern; cells narrower than 12 px are filled solid unless outlined. */
void fillPatterned (juce::Graphics& g, juce::Rectangle<float> cell, CellPattern pattern, juce::Colour colour);
} // namespace korvath::ui
