/*
 * Works out which columns of a left-aligned text line need repainting after its text changes,
 * using the font's width of the longer text and of the prefix the two texts share.
 */
#include "editor/look/TextChanges.h"

namespace korvath::ui
{
juce::Rectangle<int> changedTextArea (juce::Rectangle<int> textArea, const juce::Font& font, const juce::String& before,
                                      const juce::String& after)
{
    if (before == after)
        return {};

    const auto longest = juce::jmax (font.getStringWidthFloat (before), font.getStringWidthFloat (after));
    // Written negated so that a NaN width also yields the whole area; a text within one pixel of
    // the right edge counts as not fitting.
    if (! (longest < (float) textArea.getWidth() - 1.0f))
        return textArea;

    // Walked by pointer: indexing a UTF-8 string counts from its start every time.
    auto same = 0;
    for (auto a = before.getCharPointer(), b = after.getCharPointer(); ! a.isEmpty() && *a == *b; ++a, ++b)
        ++same;
    const auto from = (float) textArea.getX() + font.getStringWidthFloat (after.substring (0, same)) - 2.0f;
    const auto to = (float) textArea.getX() + longest + 2.0f;
    return juce::Rectangle<float>::leftTopRightBottom (from, (float) textArea.getY(), to, (float) textArea.getBottom())
        .getSmallestIntegerContainer()
        .getIntersection (textArea);
}
} // namespace korvath::ui
