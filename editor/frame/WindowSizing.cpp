#include "editor/frame/WindowSizing.h"

#include <algorithm>

namespace korvath::ui::window
{
int maxUiScaleFor (const UserArea& userArea, float hostScale)
{
    if (! userArea.has_value())
        return 200;

    int result = 100;
    for (const auto percent : { 125, 150, 200 })
    {
        const auto f = (double) percent / 100.0 * (double) hostScale;
        if (0.9 * userArea->getWidth() >= minWidth * f && 0.9 * userArea->getHeight() >= minHeight * f)
            result = percent;
    }
    return result;
}

int storedUiScale (int stored)
{
    const auto clamped = juce::jlimit (100, 200, stored);
    return std::find (std::begin (scales), std::end (scales), clamped) != std::end (scales) ? clamped : 100;
}

int requestedUiScale (int requested, int maxAllowed)
{
    if (requested < 100)
        return 100;
    return storedUiScale (juce::jmin (requested, juce::jmax (maxAllowed, 100)));
}

juce::Point<int> displayCap (const UserArea& userArea, int scalePercent, float hostScale)
{
    if (! userArea.has_value())
        return { 100000, 100000 };

    const auto divisor = juce::jmax ((double) scalePercent / 100.0 * (double) hostScale, 0.5);
    return { (int) (userArea->getWidth() * 0.92 / divisor), (int) (userArea->getHeight() * 0.92 / divisor) };
}

juce::Point<int> fitUnscaledSize (juce::Point<int> size, const UserArea& userArea, int scalePercent, float hostScale)
{
    const auto cap = displayCap (userArea, scalePercent, hostScale);
    return { juce::jlimit (minWidth, maxWidth, juce::jmin (size.x, cap.x)),
             juce::jlimit (minHeight, maxHeight, juce::jmin (size.y, cap.y)) };
}

juce::Point<int> restoredUnscaledSize (int storedWidth, int storedHeight, const UserArea& userArea,
                                       int scalePercent, float hostScale)
{
    if (storedWidth < minWidth || storedHeight < minHeight)
        return fitUnscaledSize ({ defaultWidth, defaultHeight }, userArea, scalePercent, hostScale);
    return fitUnscaledSize ({ storedWidth, storedHeight }, userArea, scalePercent, hostScale);
}

int restoredTab (const juce::String& selectedTabId, const std::optional<int>& legacySelectedTab)
{
    if (selectedTabId == "monitor" || selectedTabId == "presence")
        return 0;
    if (selectedTabId == "shape" || selectedTabId == "sub")
        return 1;
    return legacySelectedTab == 1 ? 1 : 0;
}
} // namespace korvath::ui::window
