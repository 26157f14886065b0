#pragma once

#include "editor/look/GrainOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvath::ui
{
/** The editor's picture of its content with the grain laid over it, kept between repaints.

    A window that blends the grain over everything it repaints pays for the blend over every pixel
    of every frame, and for every fill beneath it. This keeps the picture instead, on the editor's
    own pixel grid: what the content repaints is drawn again into it, the grain is laid over just
    those pixels with byte arithmetic that gives what the blend gives, and the window copies the
    picture. Nothing else of the content is drawn again or blended.

    It is the content component's cached image. The editor draws the grain itself wherever something
    else lies over the content (its resize corner, a tooltip): there the picture keeps the content
    without grain. When the editor's pixels are not the screen's (a host or desktop scale other than
    1) the content paints itself directly and the editor draws the grain over everything, as before. */
class GrainedSurface : public juce::CachedComponentImage
{
public:
    /** areasLaidOver gives the parts of the editor, in its coordinates, that the editor grains itself. */
    GrainedSurface (juce::Component& content, const GrainOverlay& grain, juce::Colour background,
                    std::function<juce::RectangleList<int>()> areasLaidOver);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** Whether a context of the editor draws on the screen's pixel grid, where the surface is used. */
    static bool editorDrawsOnScreenPixels (juce::Graphics& editorContext) noexcept;

private:
    float contentScale() const noexcept;
    bool prepare (int width, int height);
    void redraw (const juce::RectangleList<int>& area);
    void layGrain (const juce::RectangleList<int>& area);
    /** Copies the picture to the window where it changed and wherever else the window repaints. */
    void copyTo (juce::Graphics& g, juce::RectangleList<int> changed, float scale) const;
    /** Copies the picture's rows straight into the window's image where g draws into one and the
        repaint covers them, within clip (in the editor's pixels); returns what is left of the
        repaint within clip for the renderer to copy (all of clip where it copied nothing). */
    juce::RectangleList<int> copyIntoWindow (juce::Graphics& g, juce::Rectangle<int> clip, float scale) const;

    juce::Component& content;
    const GrainOverlay& grain;
    const juce::Colour background;
    const std::function<juce::RectangleList<int>()> areasLaidOver;

    juce::Image picture;              // may be larger than the editor: only its top-left part is used
    juce::Rectangle<int> used;        // the editor's bounds in the picture
    float shownScale = 0.0f;          // the content's scale the picture was drawn at
    juce::RectangleList<int> stale;   // to draw again, in the picture's pixels
    juce::RectangleList<int> ungrained; // drawn, but left without grain under what lies over them
};
} // namespace korvath::ui
