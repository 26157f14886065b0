#include "editor/look/MiteredStroke.h"

#include <cmath>

namespace korvath::ui
{
namespace
{
// Each step below repeats the framework's stroker operation for operation, in the same order: the
// outline must come out bit for bit the same for the fill to be.

/** Where the line through (x1, y1)-(x2, y2) meets the line through (x3, y3)-(x4, y4); true where the
    point lies on both segments. Otherwise beyondSquared is the squared distance of the point past
    the first segment's end, negative where it lies before the end. */
bool intersect (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float& ix, float& iy,
                float& beyondSquared) noexcept
{
    if (x2 != x3 || y2 != y3)
    {
        const auto dx1 = x2 - x1;
        const auto dy1 = y2 - y1;
        const auto dx2 = x4 - x3;
        const auto dy2 = y4 - y3;
        const auto divisor = dx1 * dy2 - dx2 * dy1;

        if (divisor == 0.0f)
        {
            if (! ((dx1 == 0.0f && dy1 == 0.0f) || (dx2 == 0.0f && dy2 == 0.0f)))
            {
                if (dy1 == 0.0f && dy2 != 0.0f)
                {
                    const auto along = (y1 - y3) / dy2;
                    ix = x3 + along * dx2;
                    iy = y1;
                    beyondSquared = ix - x2;
                    beyondSquared *= beyondSquared;
                    if ((x2 > x1) == (ix < x2))
                        beyondSquared = -beyondSquared;
                    return along >= 0 && along <= 1.0f;
                }

                if (dy2 == 0.0f && dy1 != 0.0f)
                {
                    const auto along = (y3 - y1) / dy1;
                    ix = x1 + along * dx1;
                    iy = y3;
                    beyondSquared = (along - 1.0f) * dx1;
                    beyondSquared *= beyondSquared;
                    if (along < 1.0f)
                        beyondSquared = -beyondSquared;
                    return along >= 0 && along <= 1.0f;
                }

                if (dx1 == 0.0f && dx2 != 0.0f)
                {
                    const auto along = (x1 - x3) / dx2;
                    ix = x1;
                    iy = y3 + along * dy2;
                    beyondSquared = iy - y2;
                    beyondSquared *= beyondSquared;
                    if ((y2 > y1) == (iy < y2))
                        beyondSquared = -beyondSquared;
                    return along >= 0 && along <= 1.0f;
                }

                if (dx2 == 0.0f && dx1 != 0.0f)
                {
                    const auto along = (x3 - x1) / dx1;
                    ix = x3;
                    iy = y1 + along * dy1;
                    beyondSquared = (along - 1.0f) * dy1;
                    beyondSquared *= beyondSquared;
                    if (along < 1.0f)
                        beyondSquared = -beyondSquared;
                    return along >= 0 && along <= 1.0f;
                }
            }

            ix = 0.5f * (x2 + x3);
            iy = 0.5f * (y2 + y3);
            beyondSquared = 0.0f;
            return false;
        }

        const auto along1 = ((y1 - y3) * dx2 - (x1 - x3) * dy2) / divisor;
        ix = x1 + along1 * dx1;
        iy = y1 + along1 * dy1;

        if (along1 >= 0 && along1 <= 1.0f)
        {
            const auto along2 = ((y1 - y3) * dx1 - (x1 - x3) * dy1) / divisor;
            if (along2 >= 0 && along2 <= 1.0f)
            {
                beyondSquared = 0.0f;
                return true;
            }
        }

        beyondSquared = along1 - 1.0f;
        beyondSquared *= beyondSquared;
        beyondSquared *= (dx1 * dx1 + dy1 * dy1);
        if (along1 < 1.0f)
            beyondSquared = -beyondSquared;
        return false;
    }

    ix = x2;
    iy = y2;
    beyondSquared = 0.0f;
    return true;
}

/** One side's edge from (x1, y1)-(x2, y2) on to the next edge (x3, y3)-(x4, y4): the mitre's point,
    or both ends where the mitre would reach further than the limit. */
void addEdgeAndJoint (juce::Path& outline, float maxMitreSquared, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4)
{
    if ((x3 == x4 && y3 == y4) || (x1 == x2 && y1 == y2))
    {
        outline.lineTo (x2, y2);
        outline.lineTo (x3, y3);
        return;
    }

    float jx, jy, beyondSquared;
    if (intersect (x1, y1, x2, y2, x3, y3, x4, y4, jx, jy, beyondSquared)
        || (beyondSquared < maxMitreSquared && beyondSquared > 0.0f))
    {
        outline.lineTo (jx, jy);
    }
    else
    {
        outline.lineTo (x2, y2);
        outline.lineTo (x3, y3);
    }
}
} // namespace

void createMiteredStroke (juce::Path& outline, const juce::Point<float>* points, int count, float thickness,
                          std::vector<StrokeSection>& sections)
{
    outline.clear();
    if (thickness <= 0)
        return;
    outline.setUsingNonZeroWinding (true);

    const auto maxMitreSquared = 9.0f * thickness * thickness;
    const auto width = 0.5f * thickness;

    // A segment shorter than this joins the next one, unless it is the last.
    constexpr float minSegmentLengthSquared = 0.0001f;
    sections.clear();
    StrokeSection l {};
    l.x1 = count > 0 ? points[0].x : 0.0f;
    l.y1 = count > 0 ? points[0].y : 0.0f;
    for (int i = 1; i < count; ++i)
    {
        l.x2 = points[i].x;
        l.y2 = points[i].y;
        auto dx = l.x2 - l.x1;
        auto dy = l.y2 - l.y1;
        const auto hypotSquared = dx * dx + dy * dy;
        if (! (hypotSquared > minSegmentLengthSquared || i == count - 1))
            continue;

        const auto length = std::sqrt (hypotSquared);
        if (length == 0.0f)
        {
            l.rx1 = l.rx2 = l.lx1 = l.lx2 = l.x1;
            l.ry1 = l.ry2 = l.ly1 = l.ly2 = l.y1;
        }
        else
        {
            const auto offset = width / length;
            dx *= offset;
            dy *= offset;
            l.rx2 = l.x1 - dy;
            l.ry2 = l.y1 + dx;
            l.lx1 = l.x1 + dy;
            l.ly1 = l.y1 - dx;
            l.lx2 = l.x2 + dy;
            l.ly2 = l.y2 - dx;
            l.rx1 = l.x2 - dy;
            l.ry1 = l.y2 + dx;
        }
        sections.push_back (l);
        l.x1 = points[i].x;
        l.y1 = points[i].y;
    }
    if (sections.empty())
        return;

    // Out along the left side from the first section's butt end, back along the right side.
    const auto& first = sections.front();
    auto lastX1 = first.lx1, lastY1 = first.ly1, lastX2 = first.lx2, lastY2 = first.ly2;
    outline.startNewSubPath (first.rx2, first.ry2);
    outline.lineTo (lastX1, lastY1);
    for (size_t i = 1; i < sections.size(); ++i)
    {
        const auto& s = sections[i];
        addEdgeAndJoint (outline, maxMitreSquared, lastX1, lastY1, lastX2, lastY2, s.lx1, s.ly1, s.lx2, s.ly2);
        lastX1 = s.lx1;
        lastY1 = s.ly1;
        lastX2 = s.lx2;
        lastY2 = s.ly2;
    }

    const auto& last = sections.back();
    outline.lineTo (lastX2, lastY2);
    outline.lineTo (last.rx1, last.ry1);
    lastX1 = last.rx1;
    lastY1 = last.ry1;
    lastX2 = last.rx2;
    lastY2 = last.ry2;
    for (auto i = sections.size() - 1; i-- > 0;)
    {
        const auto& s = sections[i];
        addEdgeAndJoint (outline, maxMitreSquared, lastX1, lastY1, lastX2, lastY2, s.rx1, s.ry1, s.rx2, s.ry2);
        lastX1 = s.rx1;
        lastY1 = s.ry1;
        lastX2 = s.rx2;
        lastY2 = s.ry2;
    }
    outline.lineTo (lastX2, lastY2);
    outline.closeSubPath();
}
} // namespace korvath::ui
