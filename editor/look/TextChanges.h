#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** Where a line of text drawn from the left edge of textArea changes when its text does: from the
    first character that differs to the end of the longer text, two pixels wider on each side (a
    glyph's ink may reach past its advance, and kerning moves the first changed glyph a little towards
    the ones before it). The glyphs before it keep their places. All of textArea when either text
    does not fit on the line, since it is then shortened or squeezed as a whole; empty when the texts
    are the same. */
juce::Rectangle<int> changedTextArea (juce::Rectangle<int> textArea, const juce::Font& font, const juce::String& before,
                                      const juce::String& after);
} // namespace korvath::ui
