#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvath::bench
{
/** Runs a page's 30 Hz work, its tick followed by a full repaint at the UI scale, for a while at
    100 % and at 200 %, and prints the share of one core that work costs at 30 Hz. */
void reportPageCost (const char* pageName, juce::Component& page, const std::function<void()>& tick);

// One measurement per page, each in its own bench/editor/<Page>Bench.cpp.
void measureCapturePage();
void measureSetupPage();
} // namespace korvath::bench
