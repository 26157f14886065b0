/*
 * Checks that changedPolylineArea returns a repaint region that covers every pixel a changed
 * polyline alters but little beyond it, and that strokeInBands paints what one whole stroke of the
 * line would. Each PolylineTrace places point i at firstX plus i times spacing, the same layout
 * the comparison paths below rebuild by hand. The painting tests render into images through
 * korvath::test::paintImage and compare alpha values pixel by pixel. They allow for anti-aliasing
 * only within bounds stated in alpha levels.
 */
#include "editor/look/PolylineChanges.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using korvath::ui::PolylineTrace;
using korvath::ui::changedPolylineArea;

namespace
{
// Builds a horizontal trace at height y that starts at x 10 with one pixel between points.
PolylineTrace flatLine (int points, float y)
{
    // With firstX 10 and spacing 1, point i lies at x 10 + i, so a flat 200-point line spans x 10
    // to 209.
    return { 10.0f, 1.0f, std::vector<float> ((size_t) points, y) };
}
} // namespace

TEST (PolylineChanges, OnlyTheBandsAroundMovedPointsAreRepainted)
{
    const auto before = flatLine (200, 50.0f);
    // A pair whose before and after are identical must give an empty region, so unchanged frames
    // repaint nothing.
    EXPECT_TRUE (changedPolylineArea ({ { before, before } }, 0, 32, 3.0f, korvath::ui::LineDrawing::everyPoint).isEmpty()) << "nothing moved";

    // One point rises by 30: the two segments it ends, old and new, widened by the margin.
    auto after = before;
    // Point 100 sits at x 110. Its segments reach from x 109 to 111, and the new ones climb from y
    // 50 to 20.
    after.ys[100] = 20.0f;
    const auto area = changedPolylineArea ({ { before, after } }, 0, 32, 3.0f, korvath::ui::LineDrawing::everyPoint);
    const auto bounds = area.getBounds();
    // The margin of 3 gives x 109 - 3 to 111 + 3 = 106 to 114 and y 20 - 3 to 50 + 3 = 17 to 53,
    // which is {106, 17, 8, 36}.
    EXPECT_TRUE (area.containsRectangle ({ 106, 17, 8, 36 })) << bounds.toString();
    // One pixel of slack allows for rounding of the left edge.
    EXPECT_LE (bounds.getX(), 109 - 3 + 1);
    EXPECT_GE (bounds.getRight(), 111 + 3);
    EXPECT_LE (bounds.getY(), 17);
    EXPECT_GE (bounds.getBottom(), 53);
    // The width is capped at the 2-pixel segment span, plus the margin on each side, plus 2 pixels
    // of rounding, so 10 in all.
    EXPECT_LE (bounds.getWidth(), 2 + 2 * 3 + 2) << "nothing beyond the moved segments' reach";
    // Points 0 to 89 sit at x 10 to 99 and did not move, so nothing there may be repainted.
    EXPECT_FALSE (area.intersectsRectangle ({ 10, 0, 90, 100 }));
}

TEST (PolylineChanges, APointMovedOnASmoothLineDrawnInBandsRepaintsEveryPixelItChanges)
{
    // On a smooth line the bands leave points out, and which ones depends on the points around:
    // a moved point may reshape the stroke beyond its own two segments, though never beyond its block.
    PolylineTrace line { 10.0f, 1.0f, {} };
    for (int i = 0; i < 200; ++i)
        line.ys.push_back (60.0f - 0.2f * (float) i + 4.0f * std::sin ((float) i / 30.0f));
    const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // The margin works out to 3.5 × 1.6 + 1.5 = 7.1 pixels for the 1.6-wide stroke.
    const auto margin = 3.5f * 1.6f + 1.5f;
    // Each paint gets a fresh StrokeScratch, so the before and after images share no state from
    // earlier strokes.
    const auto paint = [&] (const PolylineTrace& trace)
    {
        return korvath::test::paintImage (220, 100, [&] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            korvath::ui::StrokeScratch scratch;
            korvath::ui::strokeInBands (g, trace, stroke.getStrokeThickness(), margin, 0, 32, scratch);
        });
    };
    const auto before = paint (line);
    // Among the points tried are three neighbours, 63 to 65, so moves on either side of one point
    // are covered.
    for (const auto point : { 40, 48, 63, 64, 65 })
    {
        auto after = line;
        after.ys[(size_t) point] += 0.3f;
        const auto area = changedPolylineArea ({ { line, after } }, 0, 32, margin, korvath::ui::LineDrawing::inBands);
        const auto moved = paint (after);
        int uncovered = 0;
        for (int y = 0; y < moved.getHeight(); ++y)
            for (int x = 0; x < moved.getWidth(); ++x)
                uncovered += moved.getPixelAt (x, y) != before.getPixelAt (x, y) && ! area.containsPoint ({ x, y }) ? 1 : 0;
        EXPECT_EQ (uncovered, 0) << "point " << point;
        // With a margin of 7.1 the cap is 32 + 2 + 2 × 8 + 2 = 52 pixels.
        EXPECT_LE (area.getBounds().getWidth(), 2 * 16 + 2 + 2 * (int) std::ceil (margin) + 2) << "point " << point << ": no further than its blocks";
    }
}

TEST (PolylineChanges, LinesThatAppearGoOrShiftAreRepaintedWhole)
{
    const auto line = flatLine (100, 40.0f);
    const PolylineTrace none { 10.0f, 1.0f, {} };
    auto shifted = line;
    // Moving firstX from 10 to 12 shifts every point of the line by two pixels without changing
    // any y.
    shifted.firstX = 12.0f;
    struct Case { const PolylineTrace& before; const PolylineTrace& after; };
    for (const auto& c : { Case { none, line }, Case { line, none }, Case { line, shifted } })
    {
        const auto area = changedPolylineArea ({ { c.before, c.after } }, 0, 32, 2.0f, korvath::ui::LineDrawing::everyPoint);
        // Pixels x 12 to 109 at y 40 ± 2 lie under the line in all three cases, so each case must
        // repaint at least that strip.
        EXPECT_TRUE (area.containsRectangle ({ 12, 38, 97, 4 })) << area.getBounds().toString();
    }

    // Two lines over the same x gather in the same bands: as few rectangles as bands.
    auto other = flatLine (100, 80.0f), otherMoved = other;
    for (auto& y : otherMoved.ys)
        y += 1.0f;
    // One line appears and another moves by a pixel; the two changes together must stay within
    // five rectangles.
    EXPECT_LE (changedPolylineArea ({ { none, line }, { other, otherMoved } }, 0, 32, 2.0f, korvath::ui::LineDrawing::everyPoint).getNumRectangles(), 5);
}

TEST (PolylineChanges, StrokingBandByBandGivesTheWholeStroke)
{
    // A jagged line like a spectrum's, at one and two pixels a point and at whole-pixel scales 1 and
    // 2: stroked band by band under a clip of scattered bands, or whole, it covers the same pixels.
    // Where the line's mitres fold over themselves the renderer sums their coverage in another
    // order, so a few pixels' anti-aliasing may differ by a level or two; no more.
    juce::Random random (7);
    for (const auto spacing : { 1.0f, 2.0f })
        for (const auto scale : { 1.0f, 2.0f })
        {
            PolylineTrace line { 6.5f, spacing, {} };
            for (int i = 0; i < (int) (300 / spacing); ++i)
                line.ys.push_back (20.0f + random.nextFloat() * 60.0f * (i % 40 < 20 ? 1.0f : 0.2f));
            const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

            juce::RectangleList<int> clip;
            // The clip keeps five 30-pixel columns at uneven x, so the bands strokeInBands draws
            // only partly overlap the visible area.
            for (const auto x : { 0, 40, 97, 180, 250 })
                clip.add ({ x, 0, 30, 100 });

            const auto paint = [&] (bool inBands)
            {
                return korvath::test::paintImage ((int) (320 * scale), (int) (100 * scale), [&] (juce::Graphics& g)
                {
                    // At scale 2 every unit covers two device pixels, so the same line is also
                    // checked at double resolution.
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.reduceClipRegion (clip);
                    g.setColour (juce::Colours::white.withAlpha (0.9f));
                    if (inBands)
                    {
                        korvath::ui::StrokeScratch scratch;
                        korvath::ui::strokeInBands (g, line, stroke.getStrokeThickness(), 3.5f * 1.6f + 1.5f, 0, 32, scratch);
                        return;
                    }
                    // The reference path follows the same points as the trace, at firstX plus i
                    // times spacing.
                    juce::Path path;
                    path.startNewSubPath (line.firstX, line.ys[0]);
                    for (size_t i = 1; i < line.ys.size(); ++i)
                        path.lineTo (line.firstX + (float) i * spacing, line.ys[i]);
                    g.strokePath (path, stroke);
                });
            };
            const auto banded = paint (true), whole = paint (false);
            int inked = 0, differing = 0, largest = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                {
                    // Only alpha is compared, since both images are painted in the same colour.
                    const auto difference = std::abs (banded.getPixelAt (x, y).getAlpha() - whole.getPixelAt (x, y).getAlpha());
                    inked += whole.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
                    differing += difference > 0 ? 1 : 0;
                    largest = std::max (largest, difference);
                }
            // No pixel may differ from the whole stroke by more than two alpha levels.
            EXPECT_LE (largest, 2) << spacing << " px a point at scale " << scale;
            // Fewer than one in twenty inked pixels may differ at all.
            EXPECT_LT (differing * 20, inked) << spacing << " px a point at scale " << scale;
        }
}

TEST (PolylineChanges, SmoothStretchesDrawnWithFewerPointsAreAsTrue)
{
    // Where a line runs straight or bends gently, the bands leave points out. The renderer's
    // anti-aliasing then samples longer edges, so single pixels may shade a few levels apart from
    // the whole stroke's; against the coverage measured at eight times the size, the bands must be
    // as close to the truth as the whole stroke.
    struct Shape { const char* name; std::function<float (float)> y; };
    const Shape shapes[] {
        { "a shallow straight line", [] (float x) { return 20.0f + 0.3f * x; } },
        { "a wave with steep flanks", [] (float x) { return 50.0f + 30.0f * std::sin (x / 25.0f); } },
        { "peaks over a floor", [] (float x) { return std::min (90.0f, 40.0f + 50.0f * std::abs (std::sin (x / 40.0f)) + 0.004f * x * x); } },
    };
    const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    // The reference image is rendered at eight times the size so each output pixel can be measured
    // from an 8 × 8 block.
    constexpr int width = 200, height = 100, fine = 8;
    for (const auto& shape : shapes)
        for (const auto scale : { 1.0f, 2.0f })
        {
            PolylineTrace line { 4.5f, 1.0f, {} };
            juce::Path whole;
            for (int i = 0; i < 190; ++i)
            {
                line.ys.push_back (shape.y ((float) i));
                if (i == 0)
                    whole.startNewSubPath (line.firstX, line.ys[0]);
                else
                    whole.lineTo (line.firstX + (float) i, line.ys.back());
            }

            const auto paint = [&] (float factor, const std::function<void (juce::Graphics&)>& draw)
            {
                return korvath::test::paintImage ((int) ((float) width * factor), (int) ((float) height * factor), [&] (juce::Graphics& g)
                {
                    g.addTransform (juce::AffineTransform::scale (factor));
                    g.setColour (juce::Colours::white);
                    draw (g);
                });
            };
            // This image serves as ground truth: it is painted at scale × 8 and averaged back down
            // below.
            const auto truth = paint (scale * fine, [&] (juce::Graphics& g) { g.strokePath (whole, stroke); });
            const auto wholeStroke = paint (scale, [&] (juce::Graphics& g) { g.strokePath (whole, stroke); });
            const auto banded = paint (scale, [&] (juce::Graphics& g)
            {
                korvath::ui::StrokeScratch scratch;
                // Here the fifth argument is 112, not the 32 used by the other tests.
                korvath::ui::strokeInBands (g, line, stroke.getStrokeThickness(), 3.5f * 1.6f + 1.5f, 0, 112, scratch);
            });

            const juce::Image::BitmapData finePixels (truth, juce::Image::BitmapData::readOnly);
            double wholeError = 0.0, bandedError = 0.0, largestWholeError = 0.0, largestBandedError = 0.0;
            int inked = 0;
            for (int y = 0; y < wholeStroke.getHeight(); ++y)
                for (int x = 0; x < wholeStroke.getWidth(); ++x)
                {
                    // The covered value is the mean alpha of the 64 fine pixels under output pixel
                    // (x, y), so it is the measured coverage on the same 0 to 255 scale.
                    double covered = 0.0;
                    for (int fy = 0; fy < fine; ++fy)
                        for (int fx = 0; fx < fine; ++fx)
                            covered += finePixels.getPixelColour (x * fine + fx, y * fine + fy).getAlpha();
                    covered /= fine * fine;
                    const auto wholeOff = std::abs (wholeStroke.getPixelAt (x, y).getAlpha() - covered);
                    const auto bandedOff = std::abs (banded.getPixelAt (x, y).getAlpha() - covered);
                    // A pixel counts toward the mean if any of the three images inks it, so the
                    // blank background does not dilute the errors.
                    inked += covered > 0.0 || wholeOff > 0.0 || bandedOff > 0.0 ? 1 : 0;
                    wholeError += wholeOff;
                    bandedError += bandedOff;
                    largestWholeError = std::max (largestWholeError, wholeOff);
                    largestBandedError = std::max (largestBandedError, bandedOff);
                }
            ASSERT_GT (inked, 0);
            // The banded image's mean error may exceed the whole stroke's by at most one alpha
            // level per inked pixel.
            EXPECT_LE (bandedError / inked, wholeError / inked + 1.0) << shape.name << " at scale " << scale << ": mean levels off";
            // The worst single pixel may be at most four levels further from the truth than the
            // whole stroke's worst pixel.
            EXPECT_LE (largestBandedError, largestWholeError + 4.0) << shape.name << " at scale " << scale << ": most levels off";
        }
}
