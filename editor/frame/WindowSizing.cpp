/*
 * Turns stored or requested scale, size and tab values into usable ones, given the primary
 * display's user area (absent when there is no display) and the host scale. No function keeps
 * state, and sizes are capped by dividing the display by the UI scale times the host scale.
 */
#include "editor/frame/WindowSizing.h"

#include <algorithm>

namespace korvath::ui::window
{
int maxUiScaleFor (const UserArea& userArea, float hostScale, juce::Point<int> frame)
{
    // With no display there is nothing to fit against, so the largest offered scale is allowed.
    if (! userArea.has_value())
        return 200;

    const auto w = (double) userArea->getWidth(), h = (double) userArea->getHeight();
    int result = 100;
    // The offered scales above 100 are tried in ascending order, and the last one that passes both
    // tests wins. A 1920x1080 area at host scale 1 admits 150 (500 x 1.5 = 750 ≤ 972) but not 200
    // (1000 > 972).
    for (const auto percent : { 125, 150, 200 })
    {
        const auto f = (double) percent / 100.0 * (double) hostScale;
        const auto leavesMargin = 0.9 * w >= minWidth * f && 0.9 * h >= minHeight * f;
        const auto windowFits = minWidth * f + frame.x <= w && minHeight * f + frame.y <= h;
        if (leavesMargin && windowFits)
            result = percent;
    }
    return result;
}

int storedUiScale (int stored)
{
    // A value outside 100..200 is clamped first, so 250 becomes 200; an in-range value that is not
    // offered, such as 175, falls back to 100.
    const auto clamped = juce::jlimit (100, 200, stored);
    return std::find (std::begin (scales), std::end (scales), clamped) != std::end (scales) ? clamped : 100;
}

int requestedUiScale (int requested, int maxAllowed)
{
    if (requested < 100)
        return 100;
    // The display's maximum is never taken below 100, so a display too small for any scale still
    // yields 100.
    return storedUiScale (juce::jmin (requested, juce::jmax (maxAllowed, 100)));
}

juce::Point<int> displayCap (const UserArea& userArea, int scalePercent, float hostScale)
{
    if (! userArea.has_value())
        return { 100000, 100000 };

    // The divisor is floored at 0.5, so a zero host scale cannot divide by zero. A 1920x1080 area
    // at 150 % and host scale 1 gives a cap of (1177, 662).
    const auto divisor = juce::jmax ((double) scalePercent / 100.0 * (double) hostScale, 0.5);
    return { (int) (userArea->getWidth() * 0.92 / divisor), (int) (userArea->getHeight() * 0.92 / divisor) };
}

juce::Point<int> fitUnscaledSize (juce::Point<int> size, const UserArea& userArea, int scalePercent, float hostScale)
{
    const auto cap = displayCap (userArea, scalePercent, hostScale);
    // The cap applies first and the resize limits last, so the minimum wins over a smaller cap. A
    // height of 1176 under a cap of 662 becomes 662; under a cap of 400 it becomes 500.
    return { juce::jlimit (minWidth, maxWidth, juce::jmin (size.x, cap.x)),
             juce::jlimit (minHeight, maxHeight, juce::jmin (size.y, cap.y)) };
}

juce::Point<int> chosenUnscaledSize (int storedWidth, int storedHeight)
{
    // If either stored dimension is below its minimum, both are discarded and the default 900x1176
    // is used; otherwise only the upper limits apply.
    if (storedWidth < minWidth || storedHeight < minHeight)
        return { defaultWidth, defaultHeight };
    return { juce::jmin (storedWidth, maxWidth), juce::jmin (storedHeight, maxHeight) };
}

juce::Point<int> restoredUnscaledSize (int storedWidth, int storedHeight, const UserArea& userArea,
                                       int scalePercent, float hostScale)
{
    return fitUnscaledSize (chosenUnscaledSize (storedWidth, storedHeight), userArea, scalePercent, hostScale);
}

juce::Point<int> withinResizeLimits (juce::Point<int> scaledSize, int scalePercent)
{
    const auto s = (float) scalePercent / 100.0f;
    // The limits scale with the UI scale: at 125 % the width range is 900..2000 and the height
    // range 625..1500.
    return { juce::jlimit (juce::roundToInt (minWidth * s), juce::roundToInt (maxWidth * s), scaledSize.x),
             juce::jlimit (juce::roundToInt (minHeight * s), juce::roundToInt (maxHeight * s), scaledSize.y) };
}

int restoredTab (const juce::String& selectedTabId, const std::optional<int>& legacySelectedTab)
{
    if (selectedTabId == "monitor" || selectedTabId == "presence")
        return 0;
    if (selectedTabId == "shape" || selectedTabId == "sub")
        return 1;
    // Only a legacy value of 1 selects setup; any other value, or none, opens the monitor tab.
    return legacySelectedTab == 1 ? 1 : 0;
}
} // namespace korvath::ui::window
