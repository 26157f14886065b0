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
    if (! (std::isfinite (bounds.getX()) && std::isfinite (bounds.getY()) && std::isfinite (bounds.getRight()) && std::isfinite (bounds.getBottom())))
    {
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, transform);
        return;
    }

    const auto area = bounds.expanded (1.0f).getIntersection (state.clip->getClipBounds().toFloat()).getSmallestIntegerContainer();
    if (! area.isEmpty())
        state.fillShape (*new juce::RenderingHelpers::SoftwareRendererSavedState::EdgeTableRegionType (area, path, toDevice), false);
}
} // namespace korvath::ui
