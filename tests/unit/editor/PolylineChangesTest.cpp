#include "editor/look/PolylineChanges.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using korvath::ui::PolylineTrace;
using korvath::ui::changedPolylineArea;

namespace
{
PolylineTrace flatLine (int points, float y)
{
    return { 10.0f, 1.0f, std::vector<float> ((size_t) points, y) };
}
} // namespace

TEST (PolylineChanges, OnlyTheBandsAroundMovedPointsAreRepainted)
{
    const auto before = flatLine (200, 50.0f);
    EXPECT_TRUE (changedPolylineArea ({ { before, before } }, 0, 32, 3.0f).isEmpty()) << "nothing moved";

    // One point rises by 30: the two segments it ends, old and new, widened by the margin.
    auto after = before;
    after.ys[100] = 20.0f;
    const auto area = changedPolylineArea ({ { before, after } }, 0, 32, 3.0f);
    const auto bounds = area.getBounds();
    EXPECT_TRUE (area.containsRectangle ({ 106, 17, 8, 36 })) << bounds.toString();
    EXPECT_LE (bounds.getX(), 109 - 3 + 1);
    EXPECT_GE (bounds.getRight(), 111 + 3);
    EXPECT_LE (bounds.getY(), 17);
    EXPECT_GE (bounds.getBottom(), 53);
    EXPECT_LE (bounds.getWidth(), 2 + 2 * 3 + 2) << "nothing beyond the moved segments' reach";
    EXPECT_FALSE (area.intersectsRectangle ({ 10, 0, 90, 100 }));
}

TEST (PolylineChanges, LinesThatAppearGoOrShiftAreRepaintedWhole)
{
    const auto line = flatLine (100, 40.0f);
    const PolylineTrace none { 10.0f, 1.0f, {} };
    auto shifted = line;
    shifted.firstX = 12.0f;
    struct Case { const PolylineTrace& before; const PolylineTrace& after; };
    for (const auto& c : { Case { none, line }, Case { line, none }, Case { line, shifted } })
    {
        const auto area = changedPolylineArea ({ { c.before, c.after } }, 0, 32, 2.0f);
        EXPECT_TRUE (area.containsRectangle ({ 12, 38, 97, 4 })) << area.getBounds().toString();
    }

    // Two lines over the same x gather in the same bands: as few rectangles as bands.
    auto other = flatLine (100, 80.0f), otherMoved = other;
    for (auto& y : otherMoved.ys)
        y += 1.0f;
    EXPECT_LE (changedPolylineArea ({ { none, line }, { other, otherMoved } }, 0, 32, 2.0f).getNumRectangles(), 5);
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
            for (const auto x : { 0, 40, 97, 180, 250 })
                clip.add ({ x, 0, 30, 100 });

            const auto paint = [&] (bool inBands)
            {
                return korvath::test::paintImage ((int) (320 * scale), (int) (100 * scale), [&] (juce::Graphics& g)
                {
                    g.addTransform (juce::AffineTransform::scale (scale));
                    g.reduceClipRegion (clip);
                    g.setColour (juce::Colours::white.withAlpha (0.9f));
                    if (inBands)
                    {
                        juce::Path scratch;
                        korvath::ui::strokeInBands (g, line, stroke, 3.5f * 1.6f + 1.5f, 0, 32, scratch);
                        return;
                    }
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
                    const auto difference = std::abs (banded.getPixelAt (x, y).getAlpha() - whole.getPixelAt (x, y).getAlpha());
                    inked += whole.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
                    differing += difference > 0 ? 1 : 0;
                    largest = std::max (largest, difference);
                }
            EXPECT_LE (largest, 2) << spacing << " px a point at scale " << scale;
            EXPECT_LT (differing * 20, inked) << spacing << " px a point at scale " << scale;
        }
}
