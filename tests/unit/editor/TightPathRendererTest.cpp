#include "editor/look/Fonts.h"
#include "editor/look/TightPathRenderer.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** An opaque image with a pattern under what is filled, so that a blend shows in every channel. */
juce::Image patterned (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) ((x + y) * 3)));
    return image;
}

juce::Path polyline (std::initializer_list<juce::Point<float>> points, float thickness)
{
    juce::Path line;
    line.startNewSubPath (*points.begin());
    for (auto p = points.begin() + 1; p != points.end(); ++p)
        line.lineTo (*p);
    juce::Path outline;
    juce::PathStrokeType (thickness).createStrokedPath (outline, line);
    return outline;
}

/** A clip of scattered rectangles, as a window's repaint has. */
juce::RectangleList<int> scatteredClip()
{
    juce::RectangleList<int> clip;
    for (const auto& r : { juce::Rectangle<int> (4, 6, 40, 30), { 60, 2, 30, 60 }, { 20, 50, 90, 20 }, { 100, 70, 50, 50 } })
        clip.add (r);
    return clip;
}
} // namespace

TEST (TightPathRenderer, FillsEveryPathAsTheFrameworkDoesWithinALevel)
{
    // Shapes that reach past the clip's pieces. The framework extrapolates a nearly flat edge's
    // anti-aliasing to the edge table's end: where the tables differ in size, a pixel beside such an
    // edge may differ by a level.
    const auto clip = scatteredClip();

    juce::Path rounded, ellipse;
    rounded.addRoundedRectangle (12.3f, 20.7f, 70.0f, 38.5f, 4.0f);
    ellipse.addEllipse (90.5f, 60.25f, 40.0f, 33.0f);
    const juce::Path shapes[] {
        polyline ({ { 0.0f, 40.0f }, { 30.0f, 12.5f }, { 31.0f, 60.0f }, { 80.0f, 55.2f }, { 81.0f, 55.4f }, { 150.0f, 90.0f } }, 1.5f),
        polyline ({ { 5.0f, 64.3f }, { 60.0f, 64.35f }, { 120.0f, 64.2f } }, 2.0f), // nearly flat
        rounded,
        ellipse,
    };

    for (const auto scale : { 1.0f, 2.0f })
        for (const auto& shape : shapes)
        {
            auto byFramework = patterned (320, 260);
            auto tight = byFramework.createCopy();
            const auto fill = [&shape, scale] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setColour (juce::Colour (0xe633ccc2));
                g.fillPath (shape);
            };
            juce::RectangleList<int> scaledClip;
            for (const auto& r : clip)
                scaledClip.add (r * (int) scale);
            {
                juce::LowLevelGraphicsSoftwareRenderer context (byFramework, {}, scaledClip);
                juce::Graphics g (context);
                fill (g);
            }
            {
                korvath::ui::TightPathRenderer context (tight, {}, scaledClip);
                juce::Graphics g (context);
                fill (g);
            }

            int differing = 0, changed = 0;
            const auto untouched = patterned (320, 260);
            for (int y = 0; y < tight.getHeight(); ++y)
                for (int x = 0; x < tight.getWidth(); ++x)
                {
                    differing += korvath::test::sameColour (tight.getPixelAt (x, y), byFramework.getPixelAt (x, y), 1) ? 0 : 1;
                    changed += tight.getPixelAt (x, y) != untouched.getPixelAt (x, y) ? 1 : 0;
                }
            EXPECT_EQ (differing, 0) << "scale " << scale << ", shape at " << shape.getBounds().toString();
            EXPECT_GT (changed, 100) << "scale " << scale << ", shape at " << shape.getBounds().toString();
        }
}

TEST (TightPathRenderer, DrawsImagesAsTheFrameworkDoes)
{
    // Placed on whole pixels (where only the part in the clip is copied), shifted by a fraction and
    // scaled (where the framework's own drawing takes over), opaque and translucent.
    auto picture = patterned (90, 70);
    auto translucent = juce::Image (juce::Image::ARGB, 90, 70, true);
    {
        juce::Graphics g (translucent);
        g.setColour (juce::Colour (0x8033ccc2));
        g.fillEllipse (5.0f, 5.0f, 80.0f, 60.0f);
    }
    const juce::AffineTransform placements[] { juce::AffineTransform::translation (37.0f, 21.0f),
                                               juce::AffineTransform::translation (-20.0f, 40.0f),
                                               juce::AffineTransform::translation (60.0f, -30.0f),
                                               juce::AffineTransform::translation (120.0f, 100.0f),
                                               juce::AffineTransform::translation (37.5f, 21.25f),
                                               juce::AffineTransform::scale (0.5f).translated (30.0f, 30.0f) };
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto* image : { &picture, &translucent })
            for (const auto& placement : placements)
            {
                auto byFramework = patterned (320, 260);
                auto tight = byFramework.createCopy();
                juce::RectangleList<int> clip;
                for (const auto& r : scatteredClip())
                    clip.add (r * (int) scale);
                const auto draw = [&] (juce::LowLevelGraphicsContext& context)
                {
                    juce::Graphics g (context);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.setColour (juce::Colours::black);
                    g.drawImageTransformed (*image, placement);
                };
                juce::LowLevelGraphicsSoftwareRenderer framework (byFramework, {}, clip);
                draw (framework);
                korvath::ui::TightPathRenderer ours (tight, {}, clip);
                draw (ours);
                EXPECT_TRUE (korvath::test::samePixels (tight, byFramework)) << "scale " << scale;
            }
}

TEST (TightPathRenderer, AnswersWhetherTheClipReachesAnAreaAsTheFrameworkDoes)
{
    // Shifted (the clip's own rectangles answer), scaled and clipped to a path (the framework's
    // answer stands), over areas inside, beside, across and between the clip's rectangles, and empty.
    juce::Image image (juce::Image::RGB, 320, 260, true);
    const juce::Rectangle<int> areas[] { { 10, 10, 5, 5 }, { 44, 6, 16, 10 }, { 45, 40, 14, 9 }, { 0, 0, 320, 260 },
                                         { 91, 2, 1, 1 }, { 90, 2, 1, 1 }, { 30, 30, 0, 10 }, { -50, -50, 40, 40 },
                                         { 140, 110, 30, 30 }, { 150, 120, 2, 2 } };
    juce::Path ellipse;
    ellipse.addEllipse (20.0f, 20.0f, 100.0f, 80.0f);
    for (int setting = 0; setting < 4; ++setting)
    {
        juce::LowLevelGraphicsSoftwareRenderer framework (image, { 7, -3 }, scatteredClip());
        korvath::ui::TightPathRenderer ours (image, { 7, -3 }, scatteredClip());
        for (auto* context : { static_cast<juce::LowLevelGraphicsContext*> (&framework), static_cast<juce::LowLevelGraphicsContext*> (&ours) })
        {
            if (setting == 1)
                context->setOrigin ({ -12, 25 });
            if (setting == 2)
                context->addTransform (juce::AffineTransform::scale (2.0f));
            if (setting == 3)
                context->clipToPath (ellipse, {});
        }
        for (const auto& area : areas)
            EXPECT_EQ (ours.clipRegionIntersects (area), framework.clipRegionIntersects (area))
                << "setting " << setting << ", area " << area.toString();
    }
}

TEST (TightPathRenderer, DrawsTextAsTheFrameworkDrawsItWhole)
{
    // Dark and light colours (the framework raises a light glyph's levels), solid and translucent,
    // at fractions of a pixel and across the left edge, at whole and fractional scales. Under a clip
    // of rectangles that cut glyphs apart, each pixel within the clip is the one the framework draws
    // without the clip (its own cut leaves a level's difference in a rectangle's first column);
    // under a path clip or with a gradient the framework draws, the same as itself.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread()) << "glyphs are kept for the message thread only";
    const juce::Font fonts[] { korvath::ui::bodyFont (11.0f), korvath::ui::displayFont (17.5f, 0.14f) };
    const juce::Colour colours[] { juce::Colour (0xff101418), juce::Colour (0xffe8ecef), juce::Colour (0x99f0c040) };
    const juce::Point<float> origins[] { { 6.0f, 14.0f }, { 23.37f, 40.61f }, { -7.8f, 66.5f }, { 101.5f, 97.25f } };
    juce::Path ellipse;
    ellipse.addEllipse (10.0f, 5.0f, 150.0f, 110.0f);
    for (const auto scale : { 1.0f, 2.0f, 1.25f })
        for (int setting = 0; setting < 4; ++setting)
            for (const auto& font : fonts)
                for (const auto colour : colours)
                {
                    const auto background = patterned (380, 300);
                    const auto clip = setting == 0 ? juce::RectangleList<int> (background.getBounds()) : scatteredClip();
                    const auto draw = [&] (juce::LowLevelGraphicsContext& context)
                    {
                        juce::Graphics g (context);
                        g.addTransform (juce::AffineTransform::scale (scale));
                        if (setting == 2)
                            g.reduceClipRegion (ellipse);
                        g.setFont (font);
                        if (setting == 3)
                            g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, juce::Colours::red, 150.0f, 100.0f, false));
                        else
                            g.setColour (colour);
                        for (const auto& origin : origins)
                            g.drawSingleLineText ("Sub 41.2 Hz -6 dB gxW", juce::roundToInt (origin.x), juce::roundToInt (origin.y));
                        juce::GlyphArrangement shifted;
                        shifted.addLineOfText (font, "fill 0.73 |", origins[1].x, origins[1].y + 20.0f);
                        shifted.draw (g);
                    };

                    auto tight = background.createCopy();
                    korvath::ui::TightPathRenderer ours (tight, {}, clip);
                    draw (ours);

                    auto expected = background.createCopy();
                    if (setting == 1)
                    {
                        auto whole = background.createCopy();
                        juce::LowLevelGraphicsSoftwareRenderer framework (whole, {}, juce::RectangleList<int> (whole.getBounds()));
                        draw (framework);
                        juce::Graphics g (expected);
                        for (const auto& r : clip)
                            g.drawImageAt (whole.getClippedImage (r), r.getX(), r.getY());
                    }
                    else
                    {
                        juce::LowLevelGraphicsSoftwareRenderer framework (expected, {}, clip);
                        draw (framework);
                    }
                    EXPECT_TRUE (korvath::test::samePixels (tight, expected))
                        << "scale " << scale << ", setting " << setting << ", " << font.getHeight() << " px, " << colour.toString();
                }
}
