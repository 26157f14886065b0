#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace korvath::ui
{
/** One segment of a stroked polyline, with its left and right sides half the stroke's width away. */
struct StrokeSection
{
    float x1, y1, x2, y2;
    float lx1, ly1, lx2, ly2;
    float rx1, ry1, rx2, ry2;
};

/** Replaces outline with the outline of a stroke of the given thickness, with mitred joints and butt
    ends, along the polyline through count points: point for point the path
    juce::PathStrokeType (thickness, mitered, butt).createStrokedPath makes of a path through them,
    so that it fills the same pixels. The framework takes the line as a path, walks it back out
    through a flattening iterator and gathers the sections in a list it allocates on every call:
    for the live graphs' lines, stroked band by band some 34 times a frame, half as much again as this
    costs. sections is the caller's scratch, kept so that nothing is allocated once it has grown. */
void createMiteredStroke (juce::Path& outline, const juce::Point<float>* points, int count, float thickness,
                          std::vector<StrokeSection>& sections);
} // namespace korvath::ui
