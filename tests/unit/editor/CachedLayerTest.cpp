/*
 * Tests the editor's cached drawing: ui::CachedLayer, whose drawWell keeps a well's picture and
 * copies it on later paints, and ui::cacheOnBackground, which caches a label's picture over a
 * known background colour. Each case paints a scene directly and through the cache and compares
 * the two images channel by channel, allowing three levels where the cache draws at another
 * origin. The cases fix when the layer draws again and when a label's picture is renewed or not
 * used. They also check how narrow the repainted area becomes when only part of a label's text
 * changes.
 */
#include "editor/look/CachedControl.h"
#include "editor/look/CachedLayer.h"
#include "editor/look/Colours.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace korvath;
namespace colours = korvath::ui::colours;

namespace
{
/** The largest difference of any channel between two images of one size. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    // Both images must share a size, because b is read at a's coordinates.
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return largest;
}

/** What a view might draw on its well: a grid line, a curve and a label. */
void paintWellContents (juce::Graphics& g, juce::Rectangle<int> well)
{
    ui::fillWell (g, well);
    g.setColour (colours::grid);
    g.drawHorizontalLine (well.getCentreY(), (float) well.getX() + 4.0f, (float) well.getRight() - 4.0f);
    juce::Path curve;
    curve.startNewSubPath ((float) well.getX() + 5.0f, (float) well.getBottom() - 6.0f);
    curve.lineTo ((float) well.getCentreX(), (float) well.getY() + 7.5f);
    curve.lineTo ((float) well.getRight() - 5.0f, (float) well.getBottom() - 9.0f);
    g.setColour (colours::accent);
    g.strokePath (curve, juce::PathStrokeType (1.4f));
    g.setColour (colours::textDim);
    g.setFont (ui::bodyFont (9.5f));
    g.drawText ("-24 dB", well.reduced (6), juce::Justification::topLeft, true);
}

/** A page background that is not one colour, so that a corner copied opaque would show. */
void paintBackdrop (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Dark red to navy across the width, so each corner of the well sits over a different colour.
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkred, 0.0f, 0.0f, juce::Colours::navy, (float) area.getRight(), 0.0f, false));
    g.fillRect (area);
}

juce::Image paintAtScale (float scale, const std::function<void (juce::Graphics&)>& painter)
{
    // The image is 120 × 60 logical pixels rounded to physical size, so 1.5 gives 180 × 90; the
    // painter draws in logical coordinates through the scale transform.
    return test::paintImage (juce::roundToInt (120 * scale), juce::roundToInt (60 * scale), [&] (juce::Graphics& g)
    {
        g.addTransform (juce::AffineTransform::scale (scale));
        painter (g);
    });
}
} // namespace

TEST (CachedLayer, CopiesTheWellItDrewAndDrawsAgainOnlyWhenStale)
{
    const juce::Rectangle<int> well (7, 5, 100, 44);
    ui::CachedLayer layer;
    int paints = 0;
    const auto throughLayer = [&] (juce::Graphics& g)
    {
        paintBackdrop (g, { 0, 0, 120, 60 });
        // paints counts only real drawing, not copies made by the layer.
        layer.drawWell (g, well, [&] (juce::Graphics& l) { ++paints; paintWellContents (l, well); });
    };
    const auto direct = [&] (juce::Graphics& g)
    {
        paintBackdrop (g, { 0, 0, 120, 60 });
        paintWellContents (g, well);
    };

    // The copy matches the direct drawing, its rounded corners blended with the backdrop, to the
    // level or two of sub-pixel rounding at another origin.
    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto expected = paintAtScale (scale, direct);
        const auto first = paintAtScale (scale, throughLayer);
        // A second paint at the same scale is a copy and must match the first pixel for pixel.
        const auto copied = paintAtScale (scale, throughLayer);
        EXPECT_LE (largestDifference (first, expected), 3) << scale;
        EXPECT_TRUE (test::samePixels (first, copied)) << scale;
    }
    // Going from scale 1 to scale 2 made the layer draw again.
    EXPECT_EQ (paints, 2) << "drawn once per scale";

    layer.invalidate();
    paintAtScale (2.0f, throughLayer);
    // invalidate forces one more draw at a scale already cached.
    EXPECT_EQ (paints, 3);

    // A scale that is not whole would need resampling: the well is drawn directly, every time.
    const auto expected = paintAtScale (1.5f, direct);
    EXPECT_TRUE (test::samePixels (paintAtScale (1.5f, throughLayer), expected));
    paintAtScale (1.5f, throughLayer);
    // Both paints at 1.5 drew, so 3 + 2 = 5.
    EXPECT_EQ (paints, 5);
}

TEST (CachedControlImage, ShowsTheControlAsDrawnUntilItChangesAndStepsAsideWhereItWouldCover)
{
    struct Page : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colours::background); }
    } page;
    page.setSize (200, 40);

    juce::Label label, sibling;
    label.setFont (ui::bodyFont (11.5f));
    label.setColour (juce::Label::textColourId, colours::text);
    label.setText ("Current: G1 | 49.0 Hz", juce::dontSendNotification);
    label.setBounds (10, 5, 180, 20);
    page.addAndMakeVisible (label);

    // Renders the whole page, children included, to an image.
    const auto snapshot = [&page] { return page.createComponentSnapshot (page.getLocalBounds()); };
    const auto direct = snapshot();
    // The colour passed matches what Page fills with, so the cached picture blends in.
    ui::cacheOnBackground (label, colours::background);
    EXPECT_LE (largestDifference (snapshot(), direct), 3);

    // A new text repaints the label, which draws its picture again.
    label.setText ("Current: A1 | 55.0 Hz", juce::dontSendNotification);
    const auto changed = snapshot();
    // Removing the cached image makes the next snapshot draw the label directly, for comparison.
    label.setCachedComponentImage (nullptr);
    EXPECT_LE (largestDifference (changed, snapshot()), 3);
    // Differing by more than 100 levels from the first picture shows the new text reached the
    // screen rather than a stale copy.
    EXPECT_GT (largestDifference (changed, direct), 100);

    // Translucent, or over an earlier sibling, the label draws itself: no background is laid under it.
    ui::cacheOnBackground (label, colours::background);
    label.setAlpha (0.5f);
    const auto translucent = snapshot();
    label.setCachedComponentImage (nullptr);
    // An exact match: at half alpha the label draws as though it had no cache.
    EXPECT_TRUE (test::samePixels (translucent, snapshot()));
    label.setAlpha (1.0f);

    sibling.setFont (ui::bodyFont (11.5f));
    sibling.setText ("beneath", juce::dontSendNotification);
    sibling.setBounds (label.getBounds());
    page.addAndMakeVisible (sibling);
    // sibling moves behind label at the same bounds, so label now covers an earlier sibling.
    sibling.toBack();
    const auto overlapping = snapshot();
    ui::cacheOnBackground (label, colours::background);
    EXPECT_TRUE (test::samePixels (snapshot(), overlapping));
}

TEST (CachedControlImage, ALabelsNewTextRepaintsOnlyWhereItsGlyphsChanged)
{
    struct Page : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (colours::background); }
    } page;
    page.setSize (320, 40);
    page.setVisible (true);

    // What the page passes on to its window.
    struct Repaints : juce::CachedComponentImage
    {
        // Records every area the page is asked to invalidate, while paint draws the page as usual.
        explicit Repaints (juce::Component& c) : owner (c) {}
        void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
        bool invalidateAll() override { return invalidate (owner.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            return true;
        }
        void releaseResources() override {}
        juce::Component& owner;
        juce::RectangleList<int> areas;
    };
    auto* repaints = new Repaints (page);
    // The page takes ownership of the object; the raw pointer is kept only to read areas.
    page.setCachedComponentImage (repaints);

    juce::Label label;
    label.setFont (ui::bodyFont (11.5f));
    label.setColour (juce::Label::textColourId, colours::text);
    label.setBounds (10, 5, 300, 20);
    page.addAndMakeVisible (label);
    ui::cacheOnBackground (label, colours::background);
    const auto snapshot = [&page] { return page.createComponentSnapshot (page.getLocalBounds()); };
    // Takes one snapshot without the label's cache and then caches again, so later checks still
    // run through the cache.
    const auto direct = [&page, &label]
    {
        label.setCachedComponentImage (nullptr);
        auto image = page.createComponentSnapshot (page.getLocalBounds());
        ui::cacheOnBackground (label, colours::background);
        return image;
    };

    label.setText ("Current: A1 | MIDI 33 | 55.0 Hz | 13%", juce::dontSendNotification);
    // Painting once puts the first text into the cache; the areas are then cleared so that only
    // the next change is recorded.
    snapshot();
    repaints->areas.clear();

    // A figure changes: from it on, not the words before it.
    label.setText ("Current: A1 | MIDI 33 | 56.6 Hz | 13%", juce::dontSendNotification);
    // The texts agree up to and including the 5 shared by 55.0 and 56.6; the repaint may start at
    // most 4 pixels before that prefix ends.
    const auto prefix = ui::bodyFont (11.5f).getStringWidthFloat ("Current: A1 | MIDI 33 | 5");
    const auto repainted = repaints->areas.getBounds();
    EXPECT_GT (repainted.getX(), label.getX() + (int) prefix - 4);
    // The repaint must stop more than 100 pixels before the label's right edge, well inside its
    // 300-pixel width.
    EXPECT_LT (repainted.getRight(), label.getRight() - 100);
    // The repainted strip spans the label's full height.
    EXPECT_EQ (repainted.getHeight(), label.getHeight());
    const auto partly = snapshot();
    EXPECT_LE (largestDifference (partly, direct()), 3);

    // Hidden, a label hears of no new text; shown again, all of it repaints. So it does for a colour.
    struct Change
    {
        std::function<void()> before, change;
    };
    for (const auto& c : { Change { [&label]
                                    {
                                        label.setVisible (false);
                                        label.setText ("Current: E2 | MIDI 40 | 82.4 Hz | 71%", juce::dontSendNotification);
                                    },
                                    [&label] { label.setVisible (true); } },
                           Change { [] {}, [&label] { label.setColour (juce::Label::textColourId, colours::accent); } } })
    {
        c.before();
        repaints->areas.clear();
        c.change();
        // Each change must invalidate at least the label's whole bounds.
        EXPECT_TRUE (repaints->areas.containsRectangle (label.getBounds()));
        EXPECT_LE (largestDifference (snapshot(), direct()), 3);
    }
}
