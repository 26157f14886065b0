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

/** Whether the clip reaches any pixel that drawSectionFrame (or drawFrame, which lies within the
    same reach) paints around area: its edges, corner arcs and the title box on the top edge. A
    repaint of what lies inside a frame can then skip drawing the frame. */
bool sectionFrameIntersectsClip (const juce::Graphics& g, juce::Rectangle<int> area);

/** A light badge with dark upper-case text. */
void drawBadge (juce::Graphics& g, juce::Rectangle<int> area, juce::StringRef text);

/** A dark rounded inset. */
void fillWell (juce::Graphics& g, juce::Rectangle<int> area);

/** A thin rounded outline lying inside the area. */
void drawFrame (juce::Graphics& g, juce::Rectangle<int> area);

/** One chart cell in a pattern; cells narrower than 12 px are filled solid unless outlined. */
void fillPatterned (juce::Graphics& g, juce::Rectangle<float> cell, CellPattern pattern, juce::Colour colour);
} // namespace korvath::ui
