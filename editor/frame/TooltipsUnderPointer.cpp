/*
 * Keeps a tooltip window alive only from the moment the pointer enters the editor or any child
 * until it leaves the editor's bounds. mouseEnter builds the window once, close tears it down, and
 * the destructor closes it.
 */
#include "editor/frame/TooltipsUnderPointer.h"

namespace korvath::ui
{
TooltipsUnderPointer::TooltipsUnderPointer (juce::Component& editorToWatch, juce::Component& parent, int millisecondsBeforeTipAppears)
    : editor (editorToWatch), tipParent (parent), delayMs (millisecondsBeforeTipAppears)
{
    editor.addMouseListener (this, true);
}

TooltipsUnderPointer::~TooltipsUnderPointer()
{
    editor.removeMouseListener (this);
    close();
}

void TooltipsUnderPointer::mouseEnter (const juce::MouseEvent&)
{
    if (window)
        return;
    window.emplace (&tipParent, delayMs);
    // The window is moved from the desktop's global mouse listeners to the editor's, so it hears
    // only the events over the editor.
    juce::Desktop::getInstance().removeGlobalMouseListener (&*window);
    editor.addMouseListener (&*window, true);
}

void TooltipsUnderPointer::mouseExit (const juce::MouseEvent& e)
{
    // Moving from one child to another leaves the first: only a pointer outside the editor has left.
    if (! editor.getLocalBounds().toFloat().contains (e.getEventRelativeTo (&editor).position))
        close();
}

void TooltipsUnderPointer::close()
{
    if (! window)
        return;
    editor.removeMouseListener (&*window);
    window.reset();
}
} // namespace korvath::ui
