/*
 * Checks ui::drawTextInClip and ui::drawFittedTextInClip against the matching juce::Graphics
 * calls. Each variant paints into its own cleared image through a renderer that counts the glyphs
 * it is asked to draw, and the two images must match pixel for pixel. Under a clip covering the
 * whole image, both variants must ask for the same number of glyphs. Under a clip covering only
 * the right-hand part, the clipped variant must ask for fewer. Underlined text is the exception
 * and must be drawn in full.
 */
#include "editor/look/ClippedText.h"
#include "editor/look/Fonts.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace korvath;

namespace
{
/** A renderer that counts the glyphs it is asked to draw. */
class GlyphCountingContext final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    // Counts the glyph and then passes it on to the software renderer unchanged, so the counting
    // never alters the pixels.
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        ++glyphsDrawn;
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }
    // Starts at zero for each context, and paintText builds a new context per call, so each count
    // covers exactly one drawing.
    int glyphsDrawn = 0;
};

/** Paints text one way into a cleared image under a clip, at a scale; returns the image and the
    glyphs the renderer was asked for. */
std::pair<juce::Image, int> paintText (float scale, const juce::RectangleList<int>& clip, const juce::Font& font,
                                       const std::function<void (juce::Graphics&)>& draw)
{
    // Sizes the image to the 340 x 90 logical area at the given scale, rounded up. At 1.25 that is
    // 425 x 113, because 112.5 rounds up. The last argument clears the image.
    juce::Image image (juce::Image::ARGB, (int) std::ceil (340 * scale), (int) std::ceil (90 * scale), true);
    GlyphCountingContext context (image);
    juce::Graphics g (context);
    // The scale is applied before the clip is reduced, so the clip rectangles are given in logical
    // 340 x 90 coordinates at every scale.
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (clip);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.setFont (font);
    draw (g);
    return { image, context.glyphsDrawn };
}
} // namespace

TEST (ClippedText, DrawsThePixelsTheRendererDrawsAndOnlyTheGlyphsTheClipReaches)
{
    // Readouts as the pages draw them, a slanted one whose glyphs lean past their advance, a text
    // cut short with an ellipsis (in two faces of one size, which keep layouts of their own) and a
    // fitted text over lines, under clips that cut through glyphs: the pixels are the renderer's
    // own, to the bit.
    const juce::RectangleList<int> whole ({ 0, 0, 340, 90 });
    // Makes 15 strips, each 6 px wide and 23 px apart, starting at x 3 and ending at x 325. They
    // are narrow enough to cut through individual glyphs.
    juce::RectangleList<int> columns;
    for (int x = 3; x < 340; x += 23)
        columns.add ({ x, 0, 6, 90 });
    // Keeps only x 190 to 340, so the glyphs on the left fall outside the clip.
    const juce::RectangleList<int> tail ({ 190, 0, 150, 90 });

    // Mixes non-ASCII characters, given as UTF-8 escapes, with ASCII text, so the comparison also
    // covers glyphs outside plain ASCII.
    const auto readout = juce::String::fromUTF8 ("Current: E2 \xc2\xb7 82.4 Hz \xe2\x80\x94 fjord -3.1 dB \xc3\x97 2");
    const auto paragraph = juce::String ("Play your bass and press RECORD NEW above - the capture becomes the reference");
    struct Case
    {
        const char* name;
        juce::Font font;
        std::function<void (juce::Graphics&)> renderer, clipped;
    };
    const std::vector<Case> cases {
        { "readout", ui::bodyFont (13.0f),
          [&] (auto& g) { g.drawText (readout, juce::Rectangle<float> (4.5f, 6.0f, 330.0f, 20.0f), juce::Justification::centredLeft, true); },
          [&] (auto& g) { ui::drawTextInClip (g, readout, juce::Rectangle<float> (4.5f, 6.0f, 330.0f, 20.0f), juce::Justification::centredLeft); } },
        { "cut short", ui::displayFont (12.0f, 0.14f),
          [&] (auto& g) { g.drawText (paragraph, 10, 40, 200, 16, juce::Justification::centred, true); },
          [&] (auto& g) { ui::drawTextInClip (g, paragraph, 10, 40, 200, 16, juce::Justification::centred, true); } },
        { "slanted", ui::displayFont (16.0f).italicised(),
          [&] (auto& g) { g.drawText (readout, juce::Rectangle<float> (4.5f, 50.0f, 330.0f, 24.0f), juce::Justification::centredLeft, true); },
          [&] (auto& g) { ui::drawTextInClip (g, readout, juce::Rectangle<float> (4.5f, 50.0f, 330.0f, 24.0f), juce::Justification::centredLeft); } },
        { "cut short in the other face", ui::bodyFont (12.0f, 0.14f),
          [&] (auto& g) { g.drawText (paragraph, 10, 40, 200, 16, juce::Justification::centred, true); },
          [&] (auto& g) { ui::drawTextInClip (g, paragraph, 10, 40, 200, 16, juce::Justification::centred, true); } },
        { "fitted", ui::bodyFont (11.0f),
          [&] (auto& g) { g.drawFittedText (paragraph, { 2, 30, 150, 56 }, juce::Justification::topLeft, 3, 0.7f); },
          [&] (auto& g) { ui::drawFittedTextInClip (g, paragraph, { 2, 30, 150, 56 }, juce::Justification::topLeft, 3, 0.7f); } },
    };

    // Every case runs at three scales and under three clips, so each case makes nine pixel
    // comparisons.
    for (const auto& c : cases)
        for (const auto scale : { 1.0f, 1.25f, 2.0f })
        {
            // Filled in during the whole-area pass and read during the tail pass, so the clip list
            // below must keep whole before tail.
            int drawnWhole = 0;
            for (const auto* clip : std::initializer_list<const juce::RectangleList<int>*> { &whole, &columns, &tail })
            {
                const auto [expected, rendererGlyphs] = paintText (scale, *clip, c.font, c.renderer);
                const auto [actual, clippedGlyphs] = paintText (scale, *clip, c.font, c.clipped);
                EXPECT_TRUE (korvath::test::samePixels (expected, actual)) << c.name << " at " << scale << " under " << clip->getBounds().toString();
                if (clip == &whole)
                {
                    // With nothing clipped away, the clipped variant must ask for every glyph the
                    // plain call asks for.
                    EXPECT_EQ (clippedGlyphs, rendererGlyphs) << c.name;
                    drawnWhole = clippedGlyphs;
                }
                else if (clip == &tail)
                {
                    // Fewer glyphs than under the whole area shows that glyphs lying entirely
                    // outside the tail clip were skipped, not merely clipped away.
                    EXPECT_LT (clippedGlyphs, drawnWhole) << c.name << ": glyphs left of the clip are not drawn";
                }
            }
        }
}

// The clip starts at x 60, past the start of the text, yet the glyph counts must be equal, so no
// glyph of underlined text is skipped.
TEST (ClippedText, AnUnderlinedTextIsDrawnWhole)
{
    auto font = ui::bodyFont (13.0f);
    font.setUnderline (true);
    const juce::RectangleList<int> tail ({ 60, 0, 280, 90 });
    const auto text = juce::String ("underlined words");
    const auto [expected, rendererGlyphs] = paintText (1.0f, tail, font, [&] (auto& g) { g.drawText (text, 4, 4, 300, 20, juce::Justification::left, true); });
    const auto [actual, clippedGlyphs] = paintText (1.0f, tail, font, [&] (auto& g) { ui::drawTextInClip (g, text, 4, 4, 300, 20, juce::Justification::left); });
    EXPECT_TRUE (korvath::test::samePixels (expected, actual));
    EXPECT_EQ (clippedGlyphs, rendererGlyphs);
}
