/*
 * Caches a control's drawing in a CachedLayer painted over an opaque background colour, through
 * JUCE's cached-image interface, while a component listener tracks the control's visibility and
 * deletion. For a label, invalidateAll compares the text with what the last repaint showed. When
 * only a left-justified label's text changed, it marks just the changed strip stale and repaints
 * that strip.
 */
#include "editor/look/CachedControl.h"

#include "editor/look/TextChanges.h"

#include <utility>

namespace korvath::ui
{
CachedControlImage::CachedControlImage (juce::Component& control, juce::Colour backgroundColour)
    : owner (control), background (backgroundColour)
{
    // The layer must be covered with opaque colour, and this fill is what covers it.
    jassert (background.isOpaque());
    owner.addComponentListener (this);
}

CachedControlImage::~CachedControlImage()
{
    // If the owner went first, componentBeingDeleted has already removed the listener and cleared
    // the flag, so the owner is not touched here.
    if (listening)
        owner.removeComponentListener (this);
}

void CachedControlImage::componentBeingDeleted (juce::Component&)
{
    owner.removeComponentListener (this);
    listening = false;
}

void CachedControlImage::componentVisibilityChanged (juce::Component&)
{
    // Forgetting the last text makes the next changedArea report the whole label.
    labelText.reset();
}

void CachedControlImage::paint (juce::Graphics& g)
{
    if (owner.getAlpha() < 1.0f || CachedLayer::wholePixelScale (g) == 0 || overlapsEarlierSibling())
    {
        owner.paintEntireComponent (g, false);
        return;
    }

    // The background is filled before the control draws, so every pixel of the layer is opaque.
    picture.draw (g, owner.getLocalBounds(), [this] (juce::Graphics& layer)
    {
        layer.fillAll (background);
        owner.paintEntireComponent (layer, false);
    });
}

bool CachedControlImage::invalidateAll()
{
    const auto area = changedArea();
    // A whole-bounds change marks the entire layer stale and returns true. Returning false below
    // drops the full repaint in favour of the narrower one, whose invalidate call returns true.
    if (area == owner.getLocalBounds())
    {
        picture.invalidate();
        return true;
    }

    // Instead of the whole label: the window repaints the part, which comes back through invalidate.
    picture.invalidate (area);
    owner.repaint (area);
    return false;
}

bool CachedControlImage::invalidate (const juce::Rectangle<int>& area)
{
    picture.invalidate (area);
    return true;
}

juce::Rectangle<int> CachedControlImage::changedArea()
{
    auto* label = dynamic_cast<juce::Label*> (&owner);
    if (label == nullptr)
        return owner.getLocalBounds();

    // std::exchange stores the text now shown and yields the previous one. With no previous text
    // (the first repaint, or after a visibility change), while the label is being edited, or when
    // it is not left-justified, the whole label is redrawn.
    const auto before = std::exchange (labelText, label->getText());
    if (! before.has_value() || label->isBeingEdited() || ! label->getJustificationType().testFlags (juce::Justification::left))
        return owner.getLocalBounds();

    // A repaint for anything else (a colour, a font) comes with the text unchanged: all of it.
    auto& lookAndFeel = owner.getLookAndFeel();
    const auto textArea = lookAndFeel.getLabelBorderSize (*label).subtractedFrom (owner.getLocalBounds());
    const auto changed = changedTextArea (textArea, lookAndFeel.getLabelFont (*label), *before, *labelText);
    // No glyph difference, or a difference spanning the whole text area, gives the whole label.
    if (changed.isEmpty() || changed == textArea)
        return owner.getLocalBounds();
    // The full height: the glyphs' ink may reach beyond the text area's border.
    return { changed.getX(), 0, changed.getWidth(), owner.getHeight() };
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
            // Only siblings earlier in the child order are checked: they paint beneath this
            // control, and its opaque background would cover them.
            if (sibling == &owner)
                break;
            if (sibling->isVisible() && sibling->getBounds().intersects (owner.getBounds()))
                return true;
        }
    return false;
}

void cacheOnBackground (juce::Component& control, juce::Colour background)
{
    // setCachedComponentImage hands the new image to the control, which owns it from then on.
    control.setCachedComponentImage (new CachedControlImage (control, background));
}

void cacheOnBackground (std::initializer_list<juce::Component*> controls, juce::Colour background)
{
    for (auto* control : controls)
        cacheOnBackground (*control, background);
}
} // namespace korvath::ui
