/*
 * Overrides four calls of the framework's software renderer. Each reads the top saved state of the
 * renderer's stack and falls back to the base class whenever its case does not apply. Glyphs are
 * drawn from tables kept in GlyphEdgeTables, keyed on typeface, device height, horizontal scale,
 * glyph and level multiplier. A local copy of the table is moved by the sub-pixel fraction and
 * iterated through PlacedGlyph once for each clip rectangle it meets. Paths are rasterised only
 * over their device bounds within the clip, and images on whole pixels are cropped to the clip's
 * bounds before the base class draws them.
 */
#include "editor/look/TightPathRenderer.h"

#include "editor/look/GlyphEdgeTables.h"

#include <cmath>
#include <optional>

namespace korvath::ui
{
namespace
{
/** The clip's rectangles, in the image's pixels, when the clip is a list of rectangles. */
const juce::RectangleList<int>* clipRectangles (const juce::RenderingHelpers::SoftwareRendererSavedState& state)
{
    using RectangleListRegion = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;
    const auto* region = dynamic_cast<const RectangleListRegion*> (state.clip.get());
    return region != nullptr ? &region->clip : nullptr;
}

/** A glyph's edge table iterated at whole pixels dx, dy from where it lies, within one rectangle:
    what the renderer iterates after moving a copy of the table and cutting the clip out of it. */
class PlacedGlyph
{
public:
    PlacedGlyph (const juce::EdgeTable& tableToDraw, int dxToAdd, int dyToAdd, juce::Rectangle<int> within) noexcept
        : table (tableToDraw), dx (dxToAdd), dy (dyToAdd), area (within)
    {
    }

    template <class Callback>
    void iterate (Callback& callback) const noexcept
    {
        Clipped<Callback> clipped { callback, *this };
        table.iterate (clipped);
    }

private:
    template <class Callback>
    struct Clipped
    {
        Callback& callback;
        const PlacedGlyph& placed;
        bool rowInside = false;

        // Rows outside the rectangle are dropped whole: rowInside is kept so that the pixel and
        // run calls that follow in the same row are dropped too.
        void setEdgeTableYPos (int y) noexcept
        {
            y += placed.dy;
            rowInside = y >= placed.area.getY() && y < placed.area.getBottom();
            if (rowInside)
                callback.setEdgeTableYPos (y);
        }

        void handleEdgeTablePixel (int x, int alpha) noexcept
        {
            x += placed.dx;
            if (rowInside && x >= placed.area.getX() && x < placed.area.getRight())
                callback.handleEdgeTablePixel (x, alpha);
        }

        void handleEdgeTablePixelFull (int x) noexcept
        {
            x += placed.dx;
            if (rowInside && x >= placed.area.getX() && x < placed.area.getRight())
                callback.handleEdgeTablePixelFull (x);
        }

        void handleEdgeTableLine (int x, int width, int alpha) noexcept
        {
            if (const auto run = span (x, width); rowInside && run.getLength() > 0)
                callback.handleEdgeTableLine (run.getStart(), run.getLength(), alpha);
        }

        void handleEdgeTableLineFull (int x, int width) noexcept
        {
            if (const auto run = span (x, width); rowInside && run.getLength() > 0)
                callback.handleEdgeTableLineFull (run.getStart(), run.getLength());
        }

        // Moves a run by dx and cuts it to the rectangle's columns. For example, x 5, width 10, dx
        // 3 and columns 10 to 12 give the run 10 to 12, length 2; a run wholly outside has length
        // 0 and is skipped.
        juce::Range<int> span (int x, int width) const noexcept
        {
            return juce::Range<int> (x + placed.dx, x + placed.dx + width).getIntersectionWith ({ placed.area.getX(), placed.area.getRight() });
        }
    };

    const juce::EdgeTable& table;
    const int dx, dy;
    const juce::Rectangle<int> area;
};
} // namespace

void TightPathRenderer::drawGlyph (int glyphNumber, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    const auto* rectangles = clipRectangles (state);
    // Kept tables are used only for a solid colour under a clip of rectangles, with a glyph
    // transform that only translates and an unrotated state, and only on the message thread;
    // anything else goes to the base class.
    if (rectangles == nullptr || ! transform.isOnlyTranslation() || state.transform.isRotated || ! state.fillType.isColour()
        || ! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
        return;
    }

    // The glyph's place, size and levels as the renderer works them out.
    juce::Point<float> position (transform.getTranslationX(), transform.getTranslationY());
    auto height = state.font.getHeight(), horizontalScale = state.font.getHorizontalScale();
    if (state.transform.isOnlyTranslated)
    {
        position += state.transform.offset.toFloat();
    }
    else
    {
        position = state.transform.transformed (position);
        const auto& scaling = state.transform.complexTransform;
        height *= scaling.mat11;
        // Only a stretch of x against y by more than 1% sets the horizontal scale, and it is set
        // to that ratio: mat00 1.5 with mat11 1.0 keeps the height and gives a horizontal scale of
        // 1.5.
        if (const auto xScale = scaling.mat00 / scaling.mat11; std::abs (xScale - 1.0f) > 0.01f)
            horizontalScale = xScale;
    }
    // Non-finite or far-off positions draw nothing; the bound also keeps position.x * 256 within
    // int range below.
    if (! (position.isFinite() && std::abs (position.x) < 1.0e6f && std::abs (position.y) < 1.0e6f))
        return;

    auto* typeface = state.font.getTypefacePtr().get();
    if (typeface == nullptr)
        return;
    // Hinted glyphs snap to the nearest whole pixel, so their fraction below is 0.
    if (typeface->isHinted())
        position.x = std::floor (position.x + 0.5f);
    const auto brightness = state.fillType.colour.getBrightness() - 0.5f;
    // The level depends only on whether the colour is brighter than half. Brightness 0.4 gives 0,
    // while white gives (1 + 1.6 * 0.5) * 256 = 460. The value is part of the key, so such colours
    // get tables of their own.
    const auto levelMultiplier = brightness > 0.0f ? (int) ((1.0f + 1.6f * brightness) * 256.0f) : 0;

    // How far the renderer's copy would move the glyph's points, in 256ths of a pixel: whole pixels,
    // rounded down also left of x = 0, and the fraction above them.
    const auto shift = (int) (position.x * 256.0f);
    // For x = -1.25, shift is -320, fraction is -320 & 255 = 192 and wholePixels is (-320 - 192) /
    // 256 = -2; -2 + 192 / 256 gives back -1.25.
    const auto fraction = shift & 255, wholePixels = (shift - fraction) / 256;
    const GlyphEdgeTables::Key key { typeface, height, horizontalScale, glyphNumber, levelMultiplier };

    auto& tables = *GlyphEdgeTables::getInstance();
    const auto* found = tables.find (key);
    // On a miss, the table is made from the state's font, set to the device height and horizontal
    // scale worked out above; the key leaves out the position, so one table serves every
    // placement.
    if (found == nullptr)
    {
        auto font = state.font;
        font.setHeight (height);
        font.setHorizontalScale (horizontalScale);
        found = &tables.make (font, key);
    }
    if (found->table == nullptr)
        return;

    // The fraction of a pixel moves the glyph's points as the renderer moves its copy; whole pixels
    // are added as the copy is iterated.
    const auto dx = wholePixels - found->offsetX, dy = juce::roundToInt (position.y);
    const auto bounds = found->table->getMaximumBounds().translated (dx, dy);
    std::optional<juce::EdgeTable> moved;
    const auto colour = state.fillType.colour.getPixelARGB();
    for (const auto& r : *rectangles)
        if (const auto area = r.getIntersection (bounds); ! area.isEmpty())
        {
            // The copy and its fractional move are made once, and only when some rectangle meets
            // the glyph. Every rectangle then iterates that same copy, so the kept table itself is
            // never moved.
            if (! moved.has_value())
            {
                moved.emplace (*found->table);
                moved->translate ((float) fraction / 256.0f, 0);
            }
            PlacedGlyph placed (*moved, dx, dy, area);
            state.fillWithSolidColour (placed, colour, false);
        }
}

void TightPathRenderer::fillPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    // With no clip region left, nothing is filled.
    if (state.clip == nullptr)
        return;

    const auto toDevice = state.transform.getTransformWith (transform);
    const auto bounds = path.getBoundsTransformed (toDevice);
    if (! bounds.isFinite())
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, transform);
        return;
    }

    // Bounds of 10.3, 20.5, 4 x 4 grow to 9.3..15.3 by 19.5..25.5, and the smallest integer
    // container within the clip is 9..16 by 19..26.
    const auto area = bounds.expanded (1.0f).getIntersection (state.clip->getClipBounds().toFloat()).getSmallestIntegerContainer();
    if (! area.isEmpty())
        state.fillShape (*new juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType (area, path, toDevice), false);
}

bool TightPathRenderer::clipRegionIntersects (const juce::Rectangle<int>& area)
{
    const auto& state = *stack;
    // Only a state that is purely translated lets the area be moved by the offset and tested
    // against the clip's rectangles in place; scaled or rotated states and other clips go to the
    // base class.
    if (state.clip != nullptr && state.transform.isOnlyTranslated)
        if (const auto* rectangles = clipRectangles (state))
            return rectangles->intersectsRectangle (state.transform.translated (area));
    return juce::LowLevelGraphicsSoftwareRenderer::clipRegionIntersects (area);
}

void TightPathRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    const auto toDevice = state.transform.getTransformWith (transform);
    const auto x = toDevice.getTranslationX(), y = toDevice.getTranslationY();
    // The translation must be exactly whole pixels and small enough for the int casts below.
    const auto onWholePixels = toDevice.isOnlyTranslation() && x == std::round (x) && y == std::round (y)
                            && std::abs (x) < 1.0e6f && std::abs (y) < 1.0e6f;
    if (state.clip == nullptr || ! onWholePixels || image.isNull())
    {
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
        return;
    }

    const auto placed = image.getBounds() + juce::Point<int> ((int) x, (int) y);
    const auto shown = placed.getIntersection (state.clip->getClipBounds());
    if (shown.isEmpty())
        return;
    // An image that is wholly visible gains nothing from cropping.
    if (shown == placed)
    {
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
        return;
    }
    // Take an image 100 x 50 at 200, 10 with clip bounds starting at x 250: it shows 250..300, so
    // part is 50, 0, 50 x 50. That part is drawn with a 50-pixel translation ahead of transform,
    // so it lands at 250.
    const auto part = shown - placed.getPosition();
    juce::LowLevelGraphicsSoftwareRenderer::drawImage (image.getClippedImage (part),
                                                       juce::AffineTransform::translation ((float) part.getX(), (float) part.getY())
                                                           .followedBy (transform));
}
} // namespace korvath::ui
