/*
 * Implements CachedLayer's non-template steps: testing for a whole pixel scale, sizing the opaque
 * image, copying it back through a pure scale and translate, and the corner handling that lets a
 * rounded well be partly drawn directly and partly copied. The templated draw calls
 * wholePixelScale first. redrawIfStale calls prepareImage only when the area or scale changed, and
 * copyTo runs last.
 */
#include "editor/look/CachedLayer.h"

#include "editor/look/Drawing.h"
#include "editor/look/ImageMemory.h"

#include <cmath>

namespace korvath::ui
{
int CachedLayer::wholePixelScale (juce::Graphics& g) noexcept
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto whole = juce::roundToInt (scale);
    // A scale within 1e-4 of a whole number counts as that number, so 2.00003 gives 2; 1.5, or
    // anything that rounds below 1, gives 0, which sends callers to direct drawing.
    return whole >= 1 && std::abs (scale - (float) whole) < 1.0e-4f ? whole : 0;
}

bool CachedLayer::prepareImage (juce::Rectangle<int> area, int scale)
{
    // Opaque pixels: the copy replaces the screen's pixels rather than blending over them.
    const auto width = area.getWidth() * scale, height = area.getHeight() * scale;
    // The image is kept across calls and rebuilt only when its pixel size changes; an area of
    // 200x100 at scale 2 needs 400x200.
    if (image.isNull() || image.getWidth() != width || image.getHeight() != height)
        image = juce::Image (juce::Image::RGB, width, height, true);

    // Without pixel memory the image is freed and the layer invalidated, and the false return
    // makes the caller draw directly.
    if (! hasPixelMemory (image))
    {
        release();
        return false;
    }
    cachedArea = area;
    cachedScale = scale;
    return true;
}

void CachedLayer::copyTo (juce::Graphics& g) const
{
    // Whole pixels onto whole pixels: the renderer copies rather than resamples, at full opacity.
    const juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colours::black);
    // Scaling by 1/cachedScale undoes the scale the layer was painted at, so each image pixel
    // lands on one device pixel from the area's origin.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / (float) cachedScale)
                                       .translated ((float) cachedArea.getX(), (float) cachedArea.getY()));
}

void CachedLayer::copyTo (juce::Graphics& g, juce::Rectangle<int> well) const
{
    const juce::Graphics::ScopedSaveState state (g);
    // Excluding the corners leaves them as fillWellCorners drew them directly over what lies
    // beneath.
    for (const auto& corner : wellCorners (well))
        g.excludeClipRegion (corner);
    copyTo (g);
}

void CachedLayer::fillWellCorners (juce::Graphics& g, juce::Rectangle<int> well)
{
    const juce::Graphics::ScopedSaveState state (g);
    if (g.reduceClipRegion (wellCorners (well)))
        fillWell (g, well);
}

juce::RectangleList<int> CachedLayer::wellCorners (juce::Rectangle<int> well)
{
    juce::RectangleList<int> corners;
    // A well at (10, 20) of 100x50 gets 3 px squares at x 10 and 107 and at y 20 and 67.
    for (const auto x : { well.getX(), well.getRight() - cornerSize })
        for (const auto y : { well.getY(), well.getBottom() - cornerSize })
            corners.addWithoutMerging ({ x, y, cornerSize, cornerSize });
    return corners;
}
} // namespace korvath::ui
