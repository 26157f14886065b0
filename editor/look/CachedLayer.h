#pragma once

#include "editor/look/TightPathRenderer.h"

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** An opaque part of a view (a well with its grid and labels, a strip of cells), drawn once into an
    image at the screen's pixel scale and copied on later paints until its owner marks it stale or
    the area or scale changes: a view that repaints 30 times a second redraws only what moves, and
    a full repaint copies what did not change instead of drawing its text and paths again.

    The image is opaque, so copying it replaces pixels exactly as drawing them would; it lies on
    the screen's pixel grid, so nothing is resampled. Anti-aliased edges may differ from direct
    drawing by a level or two where the renderer rounds a coordinate to 1/256 pixel differently
    at another origin. At a pixel scale that is not a whole number the layer is drawn directly. */
class CachedLayer
{
public:
    /** Draws area (in the graphics' coordinates) through paintLayer, which must cover it with
        opaque colour and gets a context in the same coordinates; from the image while it is valid. */
    template <typename PaintLayer>
    void draw (juce::Graphics& g, juce::Rectangle<int> area, PaintLayer&& paintLayer)
    {
        const auto scale = wholePixelScale (g);
        if (scale == 0 || area.isEmpty() || ! redrawIfStale (area, scale, paintLayer))
        {
            paintLayer (g);
            return;
        }
        copyTo (g);
    }

    /** Draws a well (fillWell over area) with what lies on it, through paintWell, which fills the
        well first. The four corner squares, where the well's rounded edge blends with what lies
        beneath, are filled directly; the rest is the layer. */
    template <typename PaintWell>
    void drawWell (juce::Graphics& g, juce::Rectangle<int> area, PaintWell&& paintWell)
    {
        const auto scale = wholePixelScale (g);
        if (scale == 0 || area.getWidth() < 2 * cornerSize || area.getHeight() < 2 * cornerSize
            || ! redrawIfStale (area, scale, paintWell))
        {
            paintWell (g);
            return;
        }
        fillWellCorners (g, area);
        copyTo (g, area);
    }

    /** The next draw paints the layer anew. */
    void invalidate() noexcept
    {
        valid = false;
        staleParts.clear();
    }

    /** The next draw paints part of the layer anew (in the coordinates draw's area is in). */
    void invalidate (juce::Rectangle<int> part)
    {
        if (valid)
            staleParts.add (part);
    }

    /** Frees the image; the next draw paints the layer anew. */
    void release() noexcept
    {
        image = {};
        invalidate();
    }

    /** The context's pixel scale when it is a whole number, else 0. */
    static int wholePixelScale (juce::Graphics& g) noexcept;

private:
    static constexpr int cornerSize = 3;   // the well's corner radius

    /** False when the image could not get its memory: the owner then draws directly. */
    template <typename PaintLayer>
    bool redrawIfStale (juce::Rectangle<int> area, int scale, PaintLayer& paintLayer)
    {
        const auto kept = valid && area == cachedArea && scale == cachedScale;
        if (kept && staleParts.isEmpty())
            return true;

        if (! kept && ! prepareImage (area, scale))
            return false;
        TightPathRenderer context (image, {}, juce::RectangleList<int> (image.getBounds()));
        juce::Graphics layer (context);
        layer.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled ((float) scale));
        if (! kept || layer.reduceClipRegion (staleParts))
            paintLayer (layer);
        staleParts.clear();
        valid = true;
        return true;
    }

    bool prepareImage (juce::Rectangle<int> area, int scale);
    void copyTo (juce::Graphics& g) const;
    /** Copies all but the four corner squares of a well. */
    void copyTo (juce::Graphics& g, juce::Rectangle<int> well) const;
    static void fillWellCorners (juce::Graphics& g, juce::Rectangle<int> well);
    static juce::RectangleList<int> wellCorners (juce::Rectangle<int> well);

    juce::Image image;
    juce::Rectangle<int> cachedArea;
    int cachedScale = 0;
    bool valid = false;
    juce::RectangleList<int> staleParts; // of a valid layer, to paint anew
};
} // namespace korvath::ui
