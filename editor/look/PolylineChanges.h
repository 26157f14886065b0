#pragma once

#include "editor/look/MiteredStroke.h"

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

/** How a line is drawn: a stroke through every one of its points, or strokeInBands's. */
enum class LineDrawing
{
    everyPoint,
    inBands
};

/** Where the picture differs once lines were drawn through other points. Each segment with an end
    that moved is marked where it lay and where it lies, widened by margin on every side (half the
    stroke, the longest mitre of its joints and the anti-aliased edge); a line that appears, goes
    away or moves along x marks all of its segments. The marks are gathered in bands of bandWidth
    along x from bandLeft, one rectangle per band from the highest to the lowest mark in it, and
    neighbouring bands that span nearly the same rows share one: a curve that moves a little
    repaints a ribbon along itself rather than its whole plot. Lines drawn in
    bands leave points out block by block (see strokeInBands): there a moved point marks every
    segment of its block. */
juce::RectangleList<int> changedPolylineArea (std::initializer_list<PolylineChange> lines, int bandLeft, int bandWidth, float margin,
                                              LineDrawing drawing);

/** What strokeInBands builds its outlines in, kept by the caller so that drawing allocates nothing
    once they have grown. */
struct StrokeScratch
{
    std::vector<juce::Point<float>> points;
    std::vector<StrokeSection> sections;
    juce::Path outline;
};

/** Strokes a line (mitred joints, butt ends) band by band, the same bands changedPolylineArea gathers in: in each band the clip
    reaches, the points within reach of it (margin, as for changedPolylineArea) under a clip cut down
    to the band. The renderer cuts a shape down to a clip of many rectangles at a cost that grows with
    their number and with the shape's size; a band of a repaint holds one or two, and its part of the
    line is short. Inside a band the stroke follows the whole line's outline, and what lies to the
    band's left closes the same way. Points that lie on a shallow chord of their neighbours, to
    within a fraction of a pixel, are left out, within blocks of about 16 px whose ends are always
    kept: a spectrum's smooth stretches and floor then cost the renderer a few long edges instead
    of one edge per column. */
void strokeInBands (juce::Graphics& g, const PolylineTrace& line, float thickness, float margin, int bandLeft, int bandWidth,
                    StrokeScratch& scratch);
} // namespace korvath::ui
