#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** The framework's software renderer, with each filled path's edge table sized to the path and
    each image copied whole pixel for pixel only where the clip reaches.

    The framework rasterises a path into an edge table as large as the whole clip's bounds, then
    cuts every part of those bounds the clip leaves out away from it, row by row. A repaint's clip
    is many small rectangles spread over a page, and most of what is filled (a line's stroke in one
    band, a rounded frame, a marker's dot) is small: the table is built, sorted and cut over rows the
    path never reaches. Here the table spans only the path's bounds within the clip, a pixel wider
    on every side so that no edge is pulled in at its limits. The framework carries a nearly flat
    edge's anti-aliasing as far as its table reaches, so such an edge's neighbours may come out a
    level apart; every other pixel is as the framework's renderer draws it.

    An image placed on whole pixels (a cached layer copied back) goes the same way: the framework
    cuts the clip out of a table the image's size, however little of it the clip shows; here only the
    part within the clip's bounds is handed on, which copies the same pixels.

    Whether the clip reaches a rectangle is answered from the clip's rectangles directly: the
    framework first makes a list of the one rectangle, on the heap, and text asks for every glyph.

    A glyph in a solid colour under a clip of rectangles is drawn from GlyphEdgeTables, straight
    from a kept table within each rectangle, to the same pixels as the framework's copy of its own. */
class TightPathRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override;
    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override;
    bool clipRegionIntersects (const juce::Rectangle<int>& area) override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override;
};
} // namespace korvath::ui
