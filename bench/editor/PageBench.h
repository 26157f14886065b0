#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvath::bench
{
/** Times a page's timer tick and a full repaint of the page into an image at 100 % and 200 % UI
    scale, and prints the share of one core that ticking and repainting at 30 Hz costs. `prepareTick`
    (when set) runs before every tick, outside the timing (feeding the engine, for example). A window repaints
    only what changed: `liveViews`, the children a tick repaints while the bass plays, are also timed
    on their own, and `refreshedRegion` (page coordinates), what a tick invalidates, is timed as a
    window refreshes: each tick followed by a repaint of the page clipped to it. */
void reportPageCost (const char* pageName, juce::Component& page, const std::function<void()>& prepareTick,
                     const std::function<void()>& tick, const juce::Array<juce::Component*>& liveViews = {},
                     const juce::RectangleList<int>& refreshedRegion = {});

/** One measurement per page, each in its own file of bench/editor/. */
void benchMonitorPage();
void measureSetupPage();
void measureCapturePage();

/** The grain: computing it for a window size, and laying it over a whole window. */
void measureGrain();

/** The whole editor frame by frame, ticks and the repaint they ask for, as a window paints it; at
    one scale (100 or 200) and on one tab (1 or 2) when they are not 0. */
void measureEditorFrames (int frames = 150, int onlyScale = 0, int onlyTab = 0);
} // namespace korvath::bench
