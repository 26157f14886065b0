#include "editor/look/Drawing.h"

#include "editor/look/CachedLayer.h"
#include "editor/look/ClippedText.h"
#include "editor/look/Colours.h"
#include "editor/look/Fonts.h"

#include <cmath>

namespace korvath::ui
{
namespace
{
constexpr float sectionCornerRadius = 6.0f;
/** The title's box is centred on the top edge, this far above and below it. */
constexpr int titleHalfHeight = 6;
/** A corner arc's inner side comes no further into the frame than this from its two edges. */
constexpr int edgeReach = 3;
/** The corner radius of wells and frames. */
constexpr float wellRadius = 3.0f;

/** A well or frame away from its corners is made of straight edges on whole pixels: there plain
    rectangles give its pixels at a whole-pixel scale, and the rounded shape is drawn only in the
    corner squares a repaint reaches, each under a clip cut down to its square. The renderer cuts a
    shape down to a clip of many rectangles (as a repaint of moving curves is) at a cost that grows
    with their number and the shape's size. False, drawing nothing, where the shortcut does not hold. */
template <typename DrawStraight, typename DrawRounded>
bool drawByCorners (juce::Graphics& g, juce::Rectangle<int> area, int cornerSize, DrawStraight&& straight, DrawRounded&& rounded)
{
    if (area.getWidth() < 2 * cornerSize || area.getHeight() < 2 * cornerSize || CachedLayer::wholePixelScale (g) == 0)
        return false;

    straight();
    for (const auto x : { area.getX(), area.getRight() - cornerSize })
        for (const auto y : { area.getY(), area.getBottom() - cornerSize })
        {
            const juce::Rectangle<int> corner (x, y, cornerSize, cornerSize);
            if (! g.clipRegionIntersects (corner))
                continue;
            const juce::Graphics::ScopedSaveState state (g);
            if (g.reduceClipRegion (corner))
                rounded();
        }
    return true;
}
} // namespace

void drawSectionFrame (juce::Graphics& g, juce::Rectangle<int> area, juce::StringRef title)
{
    const auto left = (float) area.getX() + 0.5f, top = (float) area.getY() + 0.5f;
    const auto width = (float) juce::jmax (0, area.getWidth() - 1), height = (float) juce::jmax (0, area.getHeight() - 1);
    const auto right = left + width, bottom = top + height;
    // A frame smaller than two corners gets smaller corners rather than a path that runs backwards.
    const auto radius = juce::jmin (sectionCornerRadius, width * 0.5f, height * 0.5f);

    const auto text = toUpper (title);
    const auto font = displayFont (10.0f, 0.2f);
    juce::GlyphArrangement line;
    line.addLineOfText (font, text, 0.0f, 0.0f);
    // The gap stays on the straight part of the top edge, however wide the title.
    const auto gap = juce::jmin (line.getBoundingBox (0, -1, true).getWidth() + 14.0f, width - 2.0f * radius);
    const auto gapLeft = left + width * 0.5f - gap * 0.5f, gapRight = left + width * 0.5f + gap * 0.5f;

    using juce::MathConstants;
    juce::Path outline;
    outline.startNewSubPath (gapRight, top);
    outline.lineTo (right - radius, top);
    outline.addCentredArc (right - radius, top + radius, radius, radius, 0.0f, 0.0f, MathConstants<float>::halfPi);
    outline.lineTo (right, bottom - radius);
    outline.addCentredArc (right - radius, bottom - radius, radius, radius, 0.0f, MathConstants<float>::halfPi, MathConstants<float>::pi);
    outline.lineTo (left + radius, bottom);
    outline.addCentredArc (left + radius, bottom - radius, radius, radius, 0.0f, MathConstants<float>::pi, 1.5f * MathConstants<float>::pi);
    outline.lineTo (left, top + radius);
    outline.addCentredArc (left + radius, top + radius, radius, radius, 0.0f, 1.5f * MathConstants<float>::pi, MathConstants<float>::twoPi);
    outline.lineTo (gapLeft, top);

    // Edge by edge, each under a clip cut down to its strip (the four strips meet without overlapping,
    // the corners in the top and bottom ones): a repaint reaches a strip or two of a frame, and the
    // renderer's cost of cutting the outline down to the clip grows with the outline's size.
    g.setColour (colours::outline);
    const auto cornerReach = (int) std::ceil (radius) + 1;
    const juce::Rectangle<int> strips[] {
        area.withHeight (cornerReach).withTop (area.getY() - titleHalfHeight),
        area.withTop (area.getBottom() - cornerReach),
        area.withTrimmedTop (cornerReach).withTrimmedBottom (cornerReach).withWidth (cornerReach),
        area.withTrimmedTop (cornerReach).withTrimmedBottom (cornerReach).withTrimmedLeft (area.getWidth() - cornerReach),
    };
    for (const auto& strip : strips)
    {
        if (! g.clipRegionIntersects (strip))
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (strip))
            g.strokePath (outline, juce::PathStrokeType (1.0f));
    }

    // A title wider than its gap ends in an ellipsis instead of spilling over the frame.
    const juce::Rectangle<int> titleBox ((int) gapLeft, area.getY() - titleHalfHeight, (int) gap, 2 * titleHalfHeight);
    if (! g.clipRegionIntersects (titleBox))
        return;
    g.setColour (colours::titleText);
    g.setFont (font);
    drawTextInClip (g, text, titleBox, juce::Justification::centred, true);
}

bool sectionFrameIntersectsClip (const juce::Graphics& g, juce::Rectangle<int> area)
{
    return g.clipRegionIntersects ({ area.getX(), area.getY() - titleHalfHeight, area.getWidth(), 2 * titleHalfHeight })
        || g.clipRegionIntersects (area.withWidth (edgeReach))
        || g.clipRegionIntersects (area.withTrimmedLeft (area.getWidth() - edgeReach))
        || g.clipRegionIntersects (area.withTrimmedTop (area.getHeight() - edgeReach));
}

void drawBadge (juce::Graphics& g, juce::Rectangle<int> area, juce::StringRef text)
{
    g.setColour (colours::inverseFill);
    g.fillRoundedRectangle (area.toFloat(), 2.0f);
    g.setColour (colours::textOnLight);
    g.setFont (displayFont (10.5f, 0.14f));
    drawTextInClip (g, toUpper (text), area, juce::Justification::centred, false);
}

void fillWell (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (colours::well);
    const auto rounded = [&] { g.fillRoundedRectangle (area.toFloat(), wellRadius); };
    constexpr int corner = (int) wellRadius;
    const auto straight = [&]
    {
        g.fillRect (area.reduced (0, corner));
        g.fillRect (area.withHeight (corner).reduced (corner, 0));
        g.fillRect (area.withTrimmedTop (area.getHeight() - corner).reduced (corner, 0));
    };
    if (! drawByCorners (g, area, corner, straight, rounded))
        rounded();
}

void drawFrame (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (colours::outline);
    const auto rounded = [&]
    {
        g.drawRoundedRectangle ((float) area.getX() + 0.5f, (float) area.getY() + 0.5f,
                                (float) juce::jmax (0, area.getWidth() - 1), (float) juce::jmax (0, area.getHeight() - 1),
                                wellRadius, 1.0f);
    };
    // The outline runs through pixel centres: a stroke one pixel wide fills the edge rows and columns,
    // and its arcs stay within four pixels of each corner.
    constexpr int corner = (int) wellRadius + 1;
    const auto straight = [&]
    {
        const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        g.fillRect (x + corner, y, w - 2 * corner, 1);
        g.fillRect (x + corner, y + h - 1, w - 2 * corner, 1);
        g.fillRect (x, y + corner, 1, h - 2 * corner);
        g.fillRect (x + w - 1, y + corner, 1, h - 2 * corner);
    };
    if (! drawByCorners (g, area, corner, straight, rounded))
        rounded();
}

void fillPatterned (juce::Graphics& g, juce::Rectangle<float> cell, CellPattern pattern, juce::Colour colour)
{
    if (cell.getWidth() <= 0.0f || cell.getHeight() <= 0.0f || pattern == CellPattern::none)
        return;
    if (cell.getWidth() < 12.0f && pattern != CellPattern::outline)
        pattern = CellPattern::solid;

    g.setColour (colour);
    const auto x = cell.getX(), y = cell.getY(), w = cell.getWidth(), h = cell.getHeight();

    switch (pattern)
    {
        case CellPattern::solid:
            g.fillRect (cell);
            break;

        case CellPattern::outline:
            g.drawRect (cell, 1.0f);
            break;

        case CellPattern::hatch:
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (cell.toNearestInt());
            for (float t = 0.0f; t < w + h; t += 4.0f)
                g.drawLine (x + t, y, x + t - h, y + h, 1.0f);
            break;
        }

        case CellPattern::dots:
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (cell.toNearestInt());
            for (int row = 0;; ++row)
            {
                const auto rowY = y + 1.0f + 3.5f * (float) row;
                if (rowY >= y + h)
                    break;
                const auto offset = (int) ((rowY - y) / 3.5f) % 2 == 1 ? 1.75f : 0.0f;
                for (auto dotX = x + 1.0f + offset; dotX < x + w; dotX += 3.5f)
                    g.fillRect (dotX, rowY, 1.2f, 1.2f);
            }
            break;
        }

        case CellPattern::none:
            break;
    }
}
} // namespace korvath::ui
