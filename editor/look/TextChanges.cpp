#include "editor/look/TextChanges.h"

namespace korvath::ui
{
juce::Rectangle<int> changedTextArea (juce::Rectangle<int> textArea, const juce::Font& font, const juce::String& before,
                                      const juce::String& after)
{
    if (before == after)
        return {};

    const auto longest = juce::jmax (font.getStringWidthFloat (before), font.getStringWidthFloat (after));
    if (! (longest < (float) textArea.getWidth() - 1.0f))
        return textArea;

    auto same = 0;
    while (same < before.length() && same < after.length() && before[same] == after[same])
        ++same;
    const auto from = (float) textArea.getX() + font.getStringWidthFloat (after.substring (0, same)) - 2.0f;
    const auto to = (float) textArea.getX() + longest + 2.0f;
    return juce::Rectangle<float>::leftTopRightBottom (from, (float) textArea.getY(), to, (float) textArea.getBottom())
        .getSmallestIntegerContainer()
        .getIntersection (textArea);
}
} // namespace korvath::ui
