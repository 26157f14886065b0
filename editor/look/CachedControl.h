#pragma once

#include "editor/look/CachedLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace korvath::ui
{
/** Keeps the picture of a control that lies on a page's plain background: the control is drawn over
    that colour into an opaque image, which later paints copy until the control or one of its children
    repaints (a new text or value, hover, focus, enablement). A page's labels, buttons, boxes and knobs
    change far less often than the page repaints, and their text and paths cost far more than the copy.
    A label whose text changes, as a readout's does on every tick, is drawn again and repainted only
    where its glyphs changed.

    The control paints itself directly while it is translucent, at a pixel scale that is not a whole
    number, and while an earlier sibling overlaps it, so nothing under it is ever covered. */
class CachedControlImage : public juce::CachedComponentImage,
                           private juce::ComponentListener
{
public:
    CachedControlImage (juce::Component& control, juce::Colour background);
    ~CachedControlImage() override;

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    bool overlapsEarlierSibling() const;

    /** For a label whose text alone changed, the part of it where the glyphs differ; the whole
        label otherwise. */
    juce::Rectangle<int> changedArea();
    /** A hidden label hears of no new text: once shown again it repaints whole. */
    void componentVisibilityChanged (juce::Component&) override;
    /** The control owns this image and destroys its listeners before it: this stops listening first. */
    void componentBeingDeleted (juce::Component&) override;

    juce::Component& owner;
    const juce::Colour background;
    CachedLayer picture;
    std::optional<juce::String> labelText; // the text of a label as its last repaint shows it
    bool listening = true;
};

/** Gives a control a CachedControlImage over the background; the control owns it. */
void cacheOnBackground (juce::Component& control, juce::Colour background);
void cacheOnBackground (std::initializer_list<juce::Component*> controls, juce::Colour background);
} // namespace korvath::ui
