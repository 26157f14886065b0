#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <vector>

namespace korvath::ui
{
/** A polyline through points spaced evenly along x, as a curve or a history is drawn: point i lies at
    firstX + i * spacing and at the i-th y. An empty list is a line that is not drawn. */
struct PolylineTrace
{
    float firstX = 0.0f, spacing = 1.0f;
    std::vector<float> ys;
};

/** A line as it was drawn and as it is to be drawn. */
struct PolylineChange
{
    const PolylineTrace& before;
    const PolylineTrace& after;
};

/** Where the picture differs once lines were drawn through other points. Each segment with an end
    that moved is marked where it lay and where it lies, widened by margin on every side (half the
    stroke, the longest mitre of its joints and the anti-aliased edge); a line that appears, goes
    away or moves along x marks all of its segments. The marks are gathered in bands of bandWidth
    along x, one rectangle per band from the highest to the lowest mark in it: a curve that moves
    a little repaints a ribbon along itself rather than its whole plot, in a few rectangles that the
    renderer clips to cheaply. */
juce::RectangleList<int> changedPolylineArea (std::initializer_list<PolylineChange> lines, float bandWidth, float margin);
} // namespace korvath::ui
