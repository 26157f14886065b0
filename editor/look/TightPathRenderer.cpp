#include "editor/look/TightPathRenderer.h"

#include <cmath>

namespace korvath::ui
{
void TightPathRenderer::fillPath (const juce::Path& path, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    if (state.clip == nullptr)
        return;

    const auto toDevice = state.transform.getTransformWith (transform);
    const auto bounds = path.getBoundsTransformed (toDevice);
    if (! bounds.isFinite())
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, transform);
        return;
    }

    const auto area = bounds.expanded (1.0f).getIntersection (state.clip->getClipBounds().toFloat()).getSmallestIntegerContainer();
    if (! area.isEmpty())
        state.fillShape (*new juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType (area, path, toDevice), false);
}

bool TightPathRenderer::clipRegionIntersects (const juce::Rectangle<int>& area)
{
    using RectangleListRegion = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;
    const auto& state = *stack;
    if (state.clip != nullptr && state.transform.isOnlyTranslated)
        if (const auto* rectangles = dynamic_cast<const RectangleListRegion*> (state.clip.get()))
            return rectangles->clip.intersectsRectangle (state.transform.translated (area));
    return juce::LowLevelGraphicsSoftwareRenderer::clipRegionIntersects (area);
}

void TightPathRenderer::drawImage (const juce::Image& image, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    const auto toDevice = state.transform.getTransformWith (transform);
    const auto x = toDevice.getTranslationX(), y = toDevice.getTranslationY();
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
    if (shown == placed)
    {
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
        return;
    }
    const auto part = shown - placed.getPosition();
    juce::LowLevelGraphicsSoftwareRenderer::drawImage (image.getClippedImage (part),
                                                       juce::AffineTransform::translation ((float) part.getX(), (float) part.getY())
                                                           .followedBy (transform));
}
} // namespace korvath::ui
