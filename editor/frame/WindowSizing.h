#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The editor window's size and scale rules, as pure functions of the stored values and the
    primary display's user area (none when there is no display). Sizes are unscaled pixels unless
    said otherwise; scales are percent. */
namespace korvath::ui::window
{
constexpr int minWidth = 720, minHeight = 500, maxWidth = 1600, maxHeight = 1200;
constexpr int defaultWidth = 900, defaultHeight = 1176;
constexpr int scales[] { 100, 125, 150, 200 };

using UserArea = std::optional<juce::Rectangle<int>>;

/** The largest UI scale at which the minimum window takes at most 90 % of the user area and, with
    the frame of the window it sits in (a standalone's title bar, notice and borders), fits on it. */
int maxUiScaleFor (const UserArea& userArea, float hostScale, juce::Point<int> frame = {});

/** A stored scale: clamped to 100..200, and 100 unless it is one of the offered scales. */
int storedUiScale (int stored);

/** A scale the user picked, limited to what the display allows. */
int requestedUiScale (int requested, int maxAllowed);

/** The largest unscaled size whose scaled window takes at most 92 % of the user area. */
juce::Point<int> displayCap (const UserArea& userArea, int scalePercent, float hostScale);

/** An unscaled size kept within the display cap and then within the resize limits. */
juce::Point<int> fitUnscaledSize (juce::Point<int> size, const UserArea& userArea, int scalePercent, float hostScale);

/** The unscaled size the user chose, as the state keeps it: the stored one, within the resize
    limits, when usable; else 900 wide and the default height, which the display cap then trims. */
juce::Point<int> chosenUnscaledSize (int storedWidth, int storedHeight);

/** The unscaled size to open at: the chosen size fitted to the display. */
juce::Point<int> restoredUnscaledSize (int storedWidth, int storedHeight, const UserArea& userArea,
                                       int scalePercent, float hostScale);

/** A window size in scaled pixels held to the resize limits at that scale. */
juce::Point<int> withinResizeLimits (juce::Point<int> scaledSize, int scalePercent);

/** The tab to open: the stored key ("monitor", "shape" and the older "presence" and "sub"),
    else the older integer property, else the monitor tab. */
int restoredTab (const juce::String& selectedTabId, const std::optional<int>& legacySelectedTab);
} // namespace korvath::ui::window
