#include "editor/look/Colours.h"
#include "editor/look/Drawing.h"
#include "editor/look/FallbackTypeface.h"
#include "editor/look/Fonts.h"
#include "editor/look/GrainOverlay.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <BinaryData.h>
#include <cmath>
#include <gtest/gtest.h>

using namespace korvath;
namespace colours = korvath::ui::colours;

namespace
{
const juce::String interfaceSymbols[] { juce::String::fromUTF8 ("\xc2\xb7"),        // middle dot
                                        juce::String::fromUTF8 ("\xc3\x97"),        // multiplication sign
                                        juce::String::fromUTF8 ("\xe2\x80\x94"),    // em dash
                                        juce::String::fromUTF8 ("\xce\x94") };      // Greek capital delta
const juce::String hangul = juce::String::fromUTF8 ("\xec\x97\xac\xea\xb8\xb0\xeb\xa5\xbc \xeb\x88\x8c\xeb\x9f\xac \xec\x88\x98\xec\xa7\x91");

/** A label showing the text in the font, painted as the editor paints it. */
juce::Image paintLabel (const juce::String& text, const juce::Font& font, juce::Rectangle<int>& textBox)
{
    juce::Label label;
    label.setFont (font);
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colours::text);
    label.setColour (juce::Label::backgroundColourId, colours::background);
    label.setBorderSize ({});
    label.setJustificationType (juce::Justification::centred);
    label.setSize (juce::jmax (64, font.getStringWidth (text) + 16), (int) font.getHeight() + 8);
    textBox = label.getLocalBounds();
    return label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST (EditorFonts, EmbeddedFacesLoadAsDistinctTypefaces)
{
    const auto display = ui::displayTypeface(), body = ui::bodyTypeface();
    ASSERT_NE (display, nullptr);
    ASSERT_NE (body, nullptr);
    EXPECT_NE (display->getName(), body->getName()) << "the glyph cache tells fonts apart by name";
    EXPECT_EQ (ui::displayFont (16.0f, 0.2f).getTypefacePtr(), display);
    EXPECT_FLOAT_EQ (ui::displayFont (16.0f, 0.2f).getExtraKerningFactor(), 0.2f);
    EXPECT_FLOAT_EQ (ui::bodyFont (11.5f).getHeight(), 11.5f);

    // The condensed face is narrower than the body face for the same text and height.
    EXPECT_LT (ui::displayFont (20.0f).getStringWidthFloat ("MONITOR"), ui::bodyFont (20.0f).getStringWidthFloat ("MONITOR"));

    const auto fallback = ui::makeFont (nullptr, 12.0f, 0.0f);
    EXPECT_FLOAT_EQ (fallback.getHeight(), 12.0f);
    EXPECT_NE (fallback.getTypefacePtr(), body);
}

TEST (EditorFonts, EveryInterfaceCharacterIsDrawnAsItsOwnGlyph)
{
    juce::StringArray characters;
    for (const auto& s : interfaceSymbols)
        characters.add (s);
    for (auto t = hangul.getCharPointer(); ! t.isEmpty();)
        if (const auto c = t.getAndAdvance(); c != ' ')
            characters.addIfNotAlreadyThere (juce::String::charToString (c));

    for (const auto& font : { ui::displayFont (32.0f), ui::bodyFont (32.0f) })
    {
        std::vector<juce::Image> images;
        for (const auto& c : characters)
        {
            juce::Rectangle<int> box;
            images.push_back (paintLabel (c, font, box));
            EXPECT_GT (test::countPixels (images.back(), box, colours::text, 8), 0) << c << " draws nothing in the text colour";
        }
        // A missing glyph would draw the same box for every character.
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t j = i + 1; j < images.size(); ++j)
                EXPECT_FALSE (test::samePixels (images[i], images[j])) << characters[(int) i] << " and " << characters[(int) j];
    }
}

TEST (EditorFonts, FallbackFontsMatchTheCapitalHeight)
{
    // Hangul comes from a font of other proportions: scaled to Archivo's capital height it stays
    // within the body face's line.
    const auto font = ui::bodyFont (40.0f);
    juce::GlyphArrangement latin, korean;
    latin.addLineOfText (font, "H", 0.0f, 0.0f);
    korean.addLineOfText (font, hangul.substring (0, 1), 0.0f, 0.0f);
    const auto capital = latin.getBoundingBox (0, -1, false).getHeight();
    const auto syllable = korean.getBoundingBox (0, -1, false).getHeight();
    EXPECT_GT (syllable, capital * 0.9f);
    EXPECT_LT (syllable, capital * 1.5f);
}

TEST (EditorFonts, CharacterMapsOfTheEmbeddedFonts)
{
    const ui::CharacterMap medium (BinaryData::ArchivoMedium_ttf, (size_t) BinaryData::ArchivoMedium_ttfSize);
    const ui::CharacterMap condensed (BinaryData::ArchivoCondensedBold_ttf, (size_t) BinaryData::ArchivoCondensedBold_ttfSize);
    const ui::CharacterMap korean (BinaryData::HangulFallbackRegular_ttf, (size_t) BinaryData::HangulFallbackRegular_ttfSize);

    for (const auto c : { (juce::juce_wchar) 'A', (juce::juce_wchar) 0xb7, (juce::juce_wchar) 0xd7, (juce::juce_wchar) 0x2014 })
    {
        EXPECT_TRUE (medium.contains (c)) << c;
        EXPECT_TRUE (condensed.contains (c)) << c;
    }
    EXPECT_TRUE (medium.contains (0x394));
    EXPECT_FALSE (condensed.contains (0x394)) << "the condensed cut takes Delta from the medium one";
    EXPECT_FALSE (medium.contains (0xc5ec));
    EXPECT_TRUE (korean.contains (0xc5ec));
    EXPECT_FALSE (korean.contains (0xac00)) << "only the syllables the interface shows";

    // Truncated and foreign bytes give an empty or partial map, never a read past the end.
    EXPECT_TRUE (ui::CharacterMap (nullptr, 100).isEmpty());
    EXPECT_TRUE (ui::CharacterMap ("not a font at all", 17).isEmpty());
    for (size_t size = 0; size < (size_t) BinaryData::HangulFallbackRegular_ttfSize; size += 61)
    {
        juce::HeapBlock<char> copy (size + 1);
        std::memcpy (copy.get(), BinaryData::HangulFallbackRegular_ttf, size);
        const ui::CharacterMap truncated (copy.get(), size);
        EXPECT_FALSE (truncated.contains (0xac00));
    }
    EXPECT_EQ (ui::FallbackTypeface::create ("Broken", { { "not a font at all", 17 } }), nullptr);
}

TEST (EditorFonts, ToUpper)
{
    EXPECT_EQ (ui::toUpper ("Output"), "OUTPUT");
    EXPECT_EQ (ui::toUpper ("SETUP"), "SETUP");
    EXPECT_EQ (ui::toUpper (juce::String::fromUTF8 ("contrast \xc3\x97" "2")), juce::String::fromUTF8 ("CONTRAST \xc3\x97" "2"));
}

//==============================================================================
TEST (EditorDrawing, FillPatternedNarrowCellsAndNone)
{
    const auto red = juce::Colours::red;
    const auto cellPixels = [&] (float width, ui::CellPattern pattern)
    {
        const auto image = test::paintImage (40, 40, [&] (juce::Graphics& g) { ui::fillPatterned (g, { 4.0f, 4.0f, width, 20.0f }, pattern, red); });
        return std::make_pair (test::countPixels (image, { 4, 4, (int) width, 20 }, red), test::countInk (image, image.getBounds()));
    };

    struct Case { float width; ui::CellPattern pattern; bool filledSolid; };
    for (const auto& c : { Case { 11.0f, ui::CellPattern::hatch, true }, Case { 11.0f, ui::CellPattern::dots, true },
                           Case { 11.0f, ui::CellPattern::solid, true }, Case { 12.0f, ui::CellPattern::hatch, false },
                           Case { 12.0f, ui::CellPattern::dots, false }, Case { 11.0f, ui::CellPattern::outline, false } })
    {
        const auto [inCell, ink] = cellPixels (c.width, c.pattern);
        EXPECT_EQ (inCell == (int) c.width * 20, c.filledSolid) << c.width << " px, pattern " << (int) c.pattern;
        EXPECT_GT (ink, 0);
        EXPECT_EQ (ink, test::countInk (test::paintImage (40, 40, [&] (juce::Graphics& g)
                                                           { g.reduceClipRegion (4, 4, (int) c.width, 20);
                                                             ui::fillPatterned (g, { 4.0f, 4.0f, c.width, 20.0f }, c.pattern, red); }),
                                        { 0, 0, 40, 40 })) << "patterns stay inside their cell";
    }

    // An outline keeps its inside clear; pattern none and empty cells draw nothing.
    EXPECT_EQ (cellPixels (11.0f, ui::CellPattern::outline).first, 2 * 11 + 2 * 18);
    EXPECT_EQ (cellPixels (11.0f, ui::CellPattern::none).second, 0);
    EXPECT_EQ (cellPixels (0.0f, ui::CellPattern::solid).second, 0);
}

TEST (EditorDrawing, SectionFrameGapStaysInsideTheTopEdge)
{
    const juce::Rectangle<int> frame (10, 10, 80, 40);
    const auto topRowInk = [&] (const juce::Image& image)
    {
        std::vector<bool> ink;
        for (int x = 0; x < image.getWidth(); ++x)
            ink.push_back (image.getPixelAt (x, frame.getY()).getAlpha() > 64);
        return ink;
    };

    // An empty title still leaves a 14 px gap centred in the top edge.
    const auto empty = topRowInk (test::paintImage (100, 60, [&] (juce::Graphics& g) { ui::drawSectionFrame (g, frame, ""); }));
    int gapStart = -1, gapEnd = -1;
    for (int x = frame.getX() + 6; x < frame.getRight() - 6; ++x)
        if (! empty[(size_t) x])
            gapEnd = x, gapStart = gapStart < 0 ? x : gapStart;
    EXPECT_NEAR (gapEnd - gapStart + 1, 14, 1);
    EXPECT_NEAR ((gapStart + gapEnd) / 2.0, frame.toFloat().getCentreX(), 1.0);

    // A title wider than the frame keeps its gap, its path and its text within the frame.
    const auto wide = test::paintImage (100, 60, [&] (juce::Graphics& g) { ui::drawSectionFrame (g, frame, "a title much wider than its frame"); });
    EXPECT_EQ (test::countInk (wide, { 0, 0, frame.getX(), 60 }), 0);
    EXPECT_EQ (test::countInk (wide, { frame.getRight(), 0, 100 - frame.getRight(), 60 }), 0);
    EXPECT_GT (test::countPixels (wide, { 0, 0, 100, 20 }, colours::titleText, 40), 0) << "the title is drawn in its gap";
}

TEST (EditorDrawing, SectionFrameClipTestCoversEveryPixelTheFrameInks)
{
    // Each inked pixel, alone in the clip, must count as reaching the frame, or a repaint of it
    // would leave that pixel undrawn.
    const juce::Rectangle<int> frames[] { { 10, 10, 80, 40 }, { 20, 12, 14, 9 } };
    for (const auto& frame : frames)
        for (const auto* title : { "Sub", "a title much wider than its frame" })
        {
            const auto image = test::paintImage (100, 60, [&] (juce::Graphics& g)
            {
                ui::drawSectionFrame (g, frame, title);
                ui::drawFrame (g, frame);
            });
            juce::Image scratch (juce::Image::ARGB, 100, 60, true);
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    if (image.getPixelAt (x, y).getAlpha() == 0)
                        continue;
                    juce::Graphics g (scratch);
                    g.reduceClipRegion (x, y, 1, 1);
                    EXPECT_TRUE (ui::sectionFrameIntersectsClip (g, frame)) << title << " at " << x << "," << y;
                }
        }

    // A repaint inside the frame, clear of its edges and title, skips it.
    juce::Image scratch (juce::Image::ARGB, 100, 60, true);
    juce::Graphics g (scratch);
    g.reduceClipRegion (20, 22, 60, 20);
    EXPECT_FALSE (ui::sectionFrameIntersectsClip (g, { 10, 10, 80, 40 }));
}

TEST (EditorDrawing, BadgeWellAndFrameColours)
{
    const auto image = test::paintImage (120, 60, [] (juce::Graphics& g)
    {
        ui::drawBadge (g, { 0, 0, 40, 18 }, "Clip");
        ui::fillWell (g, { 50, 0, 30, 30 });
        ui::drawFrame (g, { 85, 0, 30, 30 });
    });
    EXPECT_GT (test::countPixels (image, { 0, 0, 40, 18 }, colours::inverseFill), 300);
    EXPECT_GT (test::countPixels (image, { 0, 0, 40, 18 }, colours::textOnLight, 40), 10) << "the text is drawn";
    EXPECT_TRUE (test::sameColour (image.getPixelAt (65, 15), colours::well));
    EXPECT_TRUE (test::sameColour (image.getPixelAt (85, 15), colours::outline));
    EXPECT_EQ (image.getPixelAt (100, 15).getAlpha(), 0);
}

namespace
{
/** The grain as its definition draws it: one juce::Random draw per pixel, row by row, for white or
    black noise at an alpha of up to 14, and the vignette's radial gradient filled over it. */
juce::Image drawnGrain (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Random random (1527774957);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto d = random.nextInt (29) - 14;
                const auto alpha = (juce::uint8) std::abs (d);
                const auto level = d > 0 ? alpha : (juce::uint8) 0;
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->setARGB (alpha, level, level, level);
            }
    }
    juce::Graphics g (image);
    const juce::Point<float> centre ((float) width * 0.5f, (float) height * 0.43f);
    const auto radius = 0.5f * std::hypot ((float) width, (float) height);
    juce::ColourGradient vignette (juce::Colours::transparentBlack, centre, juce::Colours::black.withAlpha (0.42f),
                                   centre.translated (radius, 0.0f), true);
    vignette.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillAll();
    return image;
}

/** Opaque pixels of every level, to lay grain over. */
juce::Image opaqueTestCard (juce::Image::PixelFormat format, int width, int height)
{
    juce::Image card (format, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            card.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7 + y), (juce::uint8) (255 - x * 3), (juce::uint8) (y * 5)));
    return card;
}
} // namespace

TEST (EditorDrawing, GrainIsDeterministicAndRebuiltOnlyOnResize)
{
    ui::GrainOverlay a, b;
    a.update (64, 48);
    const auto* pixels = a.getImage().getPixelData();
    a.update (64, 48);
    EXPECT_EQ (a.getImage().getPixelData(), pixels) << "same size, no rebuild";
    a.update (0, 48);
    EXPECT_EQ (a.getImage().getPixelData(), pixels) << "empty sizes change nothing";

    b.update (32, 32);
    b.update (64, 48);
    EXPECT_TRUE (test::samePixels (a.getImage(), b.getImage()));

    // Faint grain at the centre, darker towards the corners.
    EXPECT_LE (a.getImage().getPixelAt (32, 20).getAlpha(), 14);
    EXPECT_GT (a.getImage().getPixelAt (0, 47).getAlpha(), 60);
}

TEST (EditorDrawing, GrainIsExactlyTheDrawnOverlayAndLiesOverPixelsAsBlendingItWould)
{
    // Odd and even sizes (the vignette's centre falls between pixels or on one), a single row and
    // column, window sizes, and one large enough to be made in parts side by side; four stretches
    // of the random sequence that do not divide evenly.
    for (const auto& [width, height] : { std::pair { 1, 1 }, { 7, 1 }, { 1, 9 }, { 33, 17 }, { 64, 48 }, { 901, 993 }, { 1201, 1001 } })
    {
        ui::GrainOverlay grain;
        grain.update (width, height);
        const auto drawn = drawnGrain (width, height);
        ASSERT_TRUE (test::samePixels (grain.getImage(), drawn)) << width << " x " << height;

        // Over opaque RGB and ARGB pixels, from an origin inside the overlay and one beyond its corner:
        // what applyTo lays over them is what drawing the overlay would leave, and nothing outside it.
        const auto expectLaidAsBlended = [&, width = width, height = height] (juce::Image::PixelFormat format, juce::Point<int> origin, int w)
        {
            auto laid = opaqueTestCard (format, w + 5, juce::jmin (height, 30) + 3);
            auto blended = laid.createCopy();
            grain.applyTo (juce::Image::BitmapData (laid, juce::Image::BitmapData::readWrite), origin);
            {
                juce::Graphics g (blended);
                g.drawImageAt (drawn, -origin.x, -origin.y);
            }
            EXPECT_TRUE (test::samePixels (laid, blended)) << width << " x " << height << " at " << origin.toString() << ", a card " << w + 5 << " wide";
        };
        for (const auto origin : { juce::Point<int> (width / 3, height / 2), juce::Point<int> (-5, -3) })
        {
            expectLaidAsBlended (juce::Image::ARGB, origin, juce::jmin (width, 40));
            // RGB rows of every width up to 40 pixels, in each build that this processor runs: whole runs
            // of what a build takes at a time, and every number of pixels left over.
            for (const auto build : { ui::GrainOverlay::Build::portable, ui::GrainOverlay::Build::ssse3, ui::GrainOverlay::Build::avx2 })
            {
                if (! ui::GrainOverlay::canRun (build))
                    continue;
                grain.limitBuild (build);
                SCOPED_TRACE ("build " + std::to_string ((int) build));
                for (int w = 1; w <= juce::jmin (width, 40); ++w)
                    expectLaidAsBlended (juce::Image::RGB, origin, w);
            }
        }
    }
}

TEST (EditorDrawing, WellsAndFramesDrawnInPartsAreTheWholeShapes)
{
    // Under a clip of a few scattered rectangles (as a repaint of moving curves leaves) wells and
    // frames draw their straight edges and their corners apart, and section frames their edges strip
    // by strip: inside the clip the pixels are those of the whole shape, at whole-pixel scales 1 and
    // 2, but for the odd anti-aliased pixel where a strip's edge cuts an arc, a level or two off.
    juce::RectangleList<int> clip;
    for (const auto& r : { juce::Rectangle<int> (0, 0, 9, 9), { 30, 20, 40, 12 }, { 100, 50, 60, 70 }, { 150, 0, 40, 5 }, { 0, 118, 200, 4 } })
        clip.add (r);

    const std::pair<const char*, std::function<void (juce::Graphics&)>> shapes[] {
        { "well", [] (juce::Graphics& g) { ui::fillWell (g, { 2, 2, 180, 110 }); } },
        { "frame", [] (juce::Graphics& g) { ui::drawFrame (g, { 2, 2, 180, 110 }); } },
        { "section frame", [] (juce::Graphics& g) { ui::drawSectionFrame (g, { 4, 8, 176, 104 }, "Harm"); } },
    };
    for (const auto& [name, draw] : shapes)
        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto paint = [&, draw = draw] (bool clipped)
            {
                return test::paintImage ((int) (200 * scale), (int) (125 * scale), [&] (juce::Graphics& g)
                {
                    g.addTransform (juce::AffineTransform::scale (scale));
                    if (clipped)
                        g.reduceClipRegion (clip);
                    draw (g);
                });
            };
            const auto parts = paint (true), whole = paint (false);
            int wrong = 0, differing = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                {
                    const auto inside = clip.containsPoint (juce::Point<int> ((int) ((float) x / scale), (int) ((float) y / scale)));
                    const auto expected = inside ? whole.getPixelAt (x, y) : juce::Colour();
                    if (parts.getPixelAt (x, y) != expected)
                    {
                        ++differing;
                        wrong += test::sameColour (parts.getPixelAt (x, y), expected, 2) ? 0 : 1;
                    }
                }
            EXPECT_EQ (wrong, 0) << name << " at scale " << scale;
            EXPECT_LE (differing, 4) << name << " at scale " << scale;
        }
}

//==============================================================================
TEST (EditorLookAndFeel, RotaryKnobStyles)
{
    ui::KorvathLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    const auto start = -2.4f, end = 2.4f;
    const auto paintKnob = [&] (int size, float position)
    {
        return test::paintImage (size, size, [&] (juce::Graphics& g) { lookAndFeel.drawRotarySlider (g, 0, 0, size, size, position, start, end, slider); });
    };

    EXPECT_EQ (test::countInk (paintKnob (24, 0.5f), { 0, 0, 24, 24 }), 0);
    EXPECT_GT (test::countInk (paintKnob (25, 0.5f), { 0, 0, 25, 25 }), 0);

    // A 56 px knob (74 px box) has the large style's lit face, a 54 px one a flat face.
    struct Case { int size; bool large; };
    for (const auto c : { Case { 74, true }, Case { 72, false } })
    {
        const auto image = paintKnob (c.size, 0.0f);
        const auto k = (float) c.size / 2.0f - 9.0f, centre = (float) c.size / 2.0f;
        const auto lowerRight = image.getPixelAt ((int) (centre + 0.5f * k), (int) (centre + 0.5f * k));
        EXPECT_EQ (test::sameColour (lowerRight, colours::control), ! c.large) << c.size;
        EXPECT_EQ (lowerRight.getBrightness() < colours::control.getBrightness() - 0.02f, c.large) << c.size;
    }

    // The pointer: white while enabled, faint while disabled; the face stays.
    for (const auto enabled : { true, false })
    {
        slider.setEnabled (enabled);
        const auto image = paintKnob (74, 0.5f);   // pointing straight up
        EXPECT_TRUE (test::sameColour (image.getPixelAt (37, 37 - 20), enabled ? colours::highlight : colours::textFaint, 12)) << enabled;
    }
    slider.setLookAndFeel (nullptr);
}

TEST (EditorLookAndFeel, LinearSliderValueFillNeverNegative)
{
    ui::KorvathLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    for (const auto style : { juce::Slider::LinearBar, juce::Slider::LinearHorizontal })
    {
        for (const auto position : { 10.0f, 2.0f })   // at the minimum, and left of the track
        {
            const auto image = test::paintImage (120, 20, [&] (juce::Graphics& g)
                                                 { lookAndFeel.drawLinearSlider (g, 10, 0, 100, 20, position, 10.0f, 110.0f, style, slider); });
            EXPECT_EQ (test::countPixels (image, { 0, 0, 120, 20 }, colours::textFaint, 4), 0) << "no value fill";
        }
    }
}

TEST (EditorLookAndFeel, ButtonFacesAndDisabledState)
{
    ui::KorvathLookAndFeel lookAndFeel;
    juce::TextButton button ("go");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (60, 24);
    button.setColour (juce::TextButton::buttonOnColourId, colours::accent);

    button.setToggleState (true, juce::dontSendNotification);
    auto image = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_TRUE (test::sameColour (image.getPixelAt (30, 2), colours::accent));
    EXPECT_TRUE (test::sameColour (image.getPixelAt (30, 0).withAlpha ((juce::uint8) 255), colours::accent)) << "no outline on a toggled-on face";
    EXPECT_GT (test::countPixels (image, image.getBounds(), colours::textOnLight, 8), 0);

    button.setToggleState (false, juce::dontSendNotification);
    image = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_TRUE (test::sameColour (image.getPixelAt (30, 0), colours::outline, 3));
    EXPECT_TRUE (test::sameColour (image.getPixelAt (5, 12), colours::background));
    EXPECT_GT (test::countPixels (image, image.getBounds(), colours::textDim, 8), 0);

    button.setEnabled (false);
    image = button.createComponentSnapshot (button.getLocalBounds());
    EXPECT_FALSE (test::sameColour (image.getPixelAt (30, 0), colours::outline, 3)) << "the outline drops to half its alpha";
    EXPECT_TRUE (test::sameColour (image.getPixelAt (5, 12), colours::background)) << "the face stays";
    EXPECT_EQ (test::countPixels (image, image.getBounds(), colours::textDim, 8), 0) << "disabled text is faded";
    button.setLookAndFeel (nullptr);
}
