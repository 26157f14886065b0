#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace korvath::ui
{
/** The editor's tooltip window, kept only while the pointer is over the editor.

    JUCE's tooltip window asks the window system where the pointer is eight times a second for as long
    as it exists, and as a listener to the whole desktop ten times more: on X11 a round trip each, for
    an editor that mostly sits beside the window the user works in. Here it exists from the pointer's
    entering the editor (or any of its children) to its leaving the editor, and hears the mouse
    events over the editor (a click or a wheel move dismisses the tip) as the editor's listener. */
class TooltipsUnderPointer : private juce::MouseListener
{
public:
    /** Tips are drawn inside tipParent, so that they follow its scale. */
    TooltipsUnderPointer (juce::Component& editor, juce::Component& tipParent, int millisecondsBeforeTipAppears);
    ~TooltipsUnderPointer() override;

    /** The window while the pointer is over the editor, otherwise nullptr. */
    juce::TooltipWindow* getWindow() noexcept { return window ? &*window : nullptr; }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void close();

    juce::Component& editor;
    juce::Component& tipParent;
    const int delayMs;
    std::optional<juce::TooltipWindow> window;
};
} // namespace korvath::ui
