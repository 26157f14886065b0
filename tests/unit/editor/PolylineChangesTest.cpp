#include "editor/look/PolylineChanges.h"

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
