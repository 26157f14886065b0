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
    along x from bandLeft, one rectangle per band from the highest to the lowest mark in it: a curve
    that moves a little repaints a ribbon along itself rather than its whole plot. */
juce::RectangleList<int> changedPolylineArea (std::initializer_list<PolylineChange> lines, int bandLeft, int bandWidth, float margin);

/** Strokes a line band by band, the same bands changedPolylineArea gathers in: in each band the clip
    reaches, the points within reach of it (margin, as for changedPolylineArea) under a clip cut down
    to the band. The renderer cuts a shape down to a clip of many rectangles at a cost that grows with
    their number and with the shape's size; a band of a repaint holds one or two, and its part of the
    line is short. Inside a band the stroke is the whole line's: its outline there is the same, and
    what lies to the band's left closes the same way. path is scratch space, kept by the caller so
    that drawing allocates nothing once it has grown. */
void strokeInBands (juce::Graphics& g, const PolylineTrace& line, const juce::PathStrokeType& stroke, float margin, int bandLeft,
                    int bandWidth, juce::Path& path);
} // namespace korvath::ui
