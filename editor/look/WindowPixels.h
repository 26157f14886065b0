#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvath::ui
{
/** The pixels a window's repaint draws into, for a picture that is copied there as it is.

    A window paints through a context its top-level component's look-and-feel makes for the window's
    own image. The renderer copies an image into another through an edge table, pixel by pixel; a
    picture that only needs its rows copied can write them straight into the window's image instead,
    when it knows which image that is and which parts of it the repaint covers. Contexts made here
    keep both for as long as they live. Message thread only. */
namespace window_pixels
{
/** A window's image while a repaint draws into it: point p of the top-level component is pixel
    p * scale + origin, and the repaint covers clip, in the image's pixels. */
struct Target
{
    juce::Image image;
    juce::Point<int> origin;
    juce::RectangleList<int> clip;
};

/** A software renderer for the window's image that keeps it as a target. */
std::unique_ptr<juce::LowLevelGraphicsContext> createContext (const juce::Image& image, juce::Point<int> origin,
                                                              const juce::RectangleList<int>& clip);

/** The target of the context g draws through, when that context was made by createContext and still
    lives; nullptr otherwise (an image of a component's own, a snapshot). */
const Target* targetOf (juce::Graphics& g) noexcept;
} // namespace window_pixels

/** The framework's default look, with window contexts made by window_pixels: for the window a plug-in
    host or the standalone application puts the editor in. */
class WindowLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& clip) override;

    /** Gives a window's top-level component this look when it has the framework's default one, so
        that its repaints draw through window contexts; the look of everything it draws stays the
        same. The window lays itself out again, as for any change of look. */
    void adopt (juce::Component& topLevel);
    /** Gives the component that has this look its own back, unless it is topLevel. */
    void keepOnly (const juce::Component* topLevel);
    void release() { keepOnly (nullptr); }

private:
    juce::Component::SafePointer<juce::Component> adopted;
};
} // namespace korvath::ui
