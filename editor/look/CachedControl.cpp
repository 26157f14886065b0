#include "editor/look/CachedControl.h"

namespace korvath::ui
{
CachedControlImage::CachedControlImage (juce::Component& control, juce::Colour backgroundColour)
    : owner (control), background (backgroundColour)
{
    jassert (background.isOpaque());
}

void CachedControlImage::paint (juce::Graphics& g)
{
    if (owner.getAlpha() < 1.0f || CachedLayer::wholePixelScale (g) == 0 || overlapsEarlierSibling())
    {
        owner.paintEntireComponent (g, false);
        return;
    }

    picture.draw (g, owner.getLocalBounds(), [this] (juce::Graphics& layer)
    {
        layer.fillAll (background);
        owner.paintEntireComponent (layer, false);
    });
}

bool CachedControlImage::invalidateAll()
{
    picture.invalidate();
    return true;
}

bool CachedControlImage::invalidate (const juce::Rectangle<int>&)
{
    picture.invalidate();
    return true;
}

void CachedControlImage::releaseResources()
{
    picture.release();
}

bool CachedControlImage::overlapsEarlierSibling() const
{
    if (const auto* parent = owner.getParentComponent())
        for (const auto* sibling : parent->getChildren())
        {
            if (sibling == &owner)
                break;
            if (sibling->isVisible() && sibling->getBounds().intersects (owner.getBounds()))
                return true;
        }
    return false;
}

void cacheOnBackground (juce::Component& control, juce::Colour background)
{
    control.setCachedComponentImage (new CachedControlImage (control, background));
}

void cacheOnBackground (std::initializer_list<juce::Component*> controls, juce::Colour background)
{
    for (auto* control : controls)
        cacheOnBackground (*control, background);
}
} // namespace korvath::ui
