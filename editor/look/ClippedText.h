#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** Text drawn glyph for glyph as Graphics::drawText and Graphics::drawFittedText draw it, but only
    the glyphs that meet the clip.

    The renderer looks up and clips every glyph of a text it is asked to draw, also those a repaint
    leaves out, and each costs about as much as one it draws: a readout that repaints from its first
    changed character, or a cell of a row of text, paid for the whole text. The layouts are kept for
    texts drawn again, as the renderer keeps its own. Message thread only. */
void drawTextInClip (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                     bool useEllipsesIfTooBig = true);
void drawTextInClip (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
                     bool useEllipsesIfTooBig = true);
void drawTextInClip (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height, juce::Justification justification,
                     bool useEllipsesIfTooBig = true);
void drawFittedTextInClip (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
                           int maximumNumberOfLines, float minimumHorizontalScale = 0.0f);
} // namespace korvath::ui
