#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** Dashed horizontal and vertical lines, centred on their coordinate, starting with a dash. Drawn as
    rectangles: a chart draws hundreds of dashes a frame, and a rectangle fill is far cheaper than the
    path that Graphics::drawDashedLine builds for each dash. */
void drawDashedHorizontalLine (juce::Graphics& g, float y, float left, float right, float dash, float gap, float thickness = 1.0f);
void drawDashedVerticalLine (juce::Graphics& g, float x, float top, float bottom, float dash, float gap, float thickness = 1.0f);
} // namespace korvath::ui
