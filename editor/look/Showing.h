#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvath::ui
{
/** Component::isShowing for the pages' timers: whether the component and every parent are visible in
    a window that is not minimised. Whether the window is minimised is asked of the window system at
    most five times a second: on X11 every such question is a round trip to the server, and the
    pages ask on every tick. Message thread only. */
bool isShowingInWindow (const juce::Component& component);
} // namespace korvath::ui
