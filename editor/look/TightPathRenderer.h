#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** The framework's software renderer, with each filled path's edge table sized to the path.

    The framework rasterises a path into an edge table as large as the whole clip's bounds, then
    cuts every part of those bounds the clip leaves out away from it, row by row. A repaint's clip
    is many small rectangles spread over a page, and most of what is filled (a line's stroke in one
    band, a rounded frame, a marker's dot) is small: the table is built, sorted and cut over rows the
    path never reaches. Here the table spans only the path's bounds within the clip, a pixel wider
    on every side so that no edge is pulled in at its limits; every pixel comes out as it does from
    the framework's renderer. */
class TightPathRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override;
};
} // namespace korvath::ui
