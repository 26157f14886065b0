#include "editor/look/PolylineChanges.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>

namespace korvath::ui
{
namespace
{
/** A mark's edges, kept as they were computed. */
struct Box
{
    float left, top, right, bottom;
};

/** The marks gathered in each band, as the extent of all of them; each band's rectangle is cut to
    the band's whole-pixel columns, so that the rectangles of neighbouring bands never share one. */
class Bands
{
public:
    Bands (int leftEdge, int width) : left (leftEdge), bandWidth (width) {}

    void mark (const Box& box) noexcept
    {
        const auto first = bandOf (box.left), last = bandOf (box.right);
        for (auto band = first; band <= last; ++band)
        {
            auto& e = slot (band);
            e.left = std::min (e.left, box.left);
            e.right = std::max (e.right, box.right);
            e.top = std::min (e.top, box.top);
            e.bottom = std::max (e.bottom, box.bottom);
        }
    }

    juce::RectangleList<int> area() const
    {
        juce::RectangleList<int> result;
        juce::Rectangle<int> joined;
        juce::int64 joinedBandsArea = 0;
        const auto areaOf = [] (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); };
        for (size_t i = 0; i < extents.size(); ++i)
        {
            const auto& e = extents[i];
            if (! (e.left < e.right))
                continue;
            const auto start = left + ((int) i - 2) * bandWidth;
            const auto x1 = i == 0 ? (int) std::floor (e.left) : std::max ((int) std::floor (e.left), start);
            const auto x2 = i + 1 == extents.size() ? (int) std::ceil (e.right) : std::min ((int) std::ceil (e.right), start + bandWidth);
            if (! (x1 < x2))
                continue;
            const auto band = juce::Rectangle<int>::leftTopRightBottom (x1, (int) std::floor (e.top), x2, (int) std::ceil (e.bottom));
            const auto together = joined.getUnion (band);
            if (! joined.isEmpty() && joined.getRight() == band.getX()
                && areaOf (together) - joinedBandsArea - areaOf (band) <= joinedAreaAllowance)
            {
                joined = together;
                joinedBandsArea += areaOf (band);
                continue;
            }
            if (! joined.isEmpty())
                result.add (joined);
            joined = band;
            joinedBandsArea = areaOf (band);
        }
        if (! joined.isEmpty())
            result.add (joined);
        return result;
    }

private:
    struct Extent
    {
        float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
    };

    /** The band holding the pixel column at x (finite, as a plot's columns are). */
    int bandOf (float x) const noexcept
    {
        // Whole-number arithmetic: this runs twice for every segment of every line that moved.
        auto column = (int) x;
        column -= (float) column > x ? 1 : 0;
        const auto offset = column - left;
        return offset >= 0 ? offset / bandWidth : -((-offset + bandWidth - 1) / bandWidth);
    }

    // Bands from two before bandLeft on: a line reaches a margin's width beyond its plot. Marks
    // before the first slot or beyond the last go to it, which only makes it wider.
    Extent& slot (int band) noexcept
    {
        return extents[(size_t) juce::jlimit (0, (int) extents.size() - 1, band + 2)];
    }

    // Neighbouring bands share one rectangle where it covers at most this many pixels more than they
    // do: the window pays for every rectangle (a clear, a copy, a request to the display and its
    // reply), and a moving spectrum's neighbouring bands often span nearly the same rows.
    static constexpr juce::int64 joinedAreaAllowance = 2000;
    const int left, bandWidth;
    std::array<Extent, 128> extents {};
};

/** Segment i of one line, or of two lines through the same columns, widened by the margin. */
Box segmentBox (const PolylineTrace& line, size_t i, float margin, const PolylineTrace* other = nullptr)
{
    const auto x = line.firstX + (float) i * line.spacing;
    auto low = std::min (line.ys[i], line.ys[i + 1]), high = std::max (line.ys[i], line.ys[i + 1]);
    if (other != nullptr)
    {
        low = std::min ({ low, other->ys[i], other->ys[i + 1] });
        high = std::max ({ high, other->ys[i], other->ys[i + 1] });
    }
    return { x - margin, low - margin, x + line.spacing + margin, high + margin };
}

// A point is left out of a stroke where it lies on the chord of its neighbours to within a fiftieth
// of a pixel, a few levels of anti-aliasing at most. Only shallow chords stand for their points: the
// renderer samples an edge a few times per pixel row when it is shallow, but once per row when it
// is steep, where a long edge would lose the shading the short ones give.
constexpr float chordTolerance = 0.02f;
constexpr float steepestChord = 0.5f;
// The points of every block of about 16 px along x are always kept at its ends, so that a moved
// point changes which of the others are left out only within its own block: what a stroke draws
// changes no further than that.
size_t chordBlock (const PolylineTrace& line) noexcept
{
    return line.spacing > 0.0f ? (size_t) juce::jlimit (1.0f, 16.0f, 16.0f / line.spacing) : 1;
}

/** Whether every point between first and last lies within the tolerance of a shallow chord between them. */
bool liesOnChord (const PolylineTrace& line, int first, int last) noexcept
{
    const auto y0 = line.ys[(size_t) first];
    const auto slope = (line.ys[(size_t) last] - y0) / (float) (last - first);
    if (std::abs (slope) > steepestChord * line.spacing)
        return false;
    for (auto k = first + 1; k < last; ++k)
        if (std::abs (line.ys[(size_t) k] - (y0 + slope * (float) (k - first))) > chordTolerance)
            return false;
    return true;
}

void markWholeLine (Bands& bands, const PolylineTrace& line, float margin)
{
    for (size_t i = 0; i + 1 < line.ys.size(); ++i)
        bands.mark (segmentBox (line, i, margin));
    if (line.ys.size() == 1)
        bands.mark ({ line.firstX - margin, line.ys[0] - margin, line.firstX + margin, line.ys[0] + margin });
}
} // namespace

juce::RectangleList<int> changedPolylineArea (std::initializer_list<PolylineChange> lines, int bandLeft, int bandWidth, float margin,
                                              LineDrawing drawing)
{
    Bands bands (bandLeft, std::max (bandWidth, 1));
    for (const auto& [before, after] : lines)
    {
        if (before.ys.size() != after.ys.size() || before.firstX != after.firstX || before.spacing != after.spacing)
        {
            markWholeLine (bands, before, margin);
            markWholeLine (bands, after, margin);
            continue;
        }

        // Where a segment lay and where it lies span the same columns: one mark covers both. A moved
        // point reshapes the joints at the far ends of its two segments, and with them the ends of
        // the segments beyond: those are drawn again too. Drawn in bands, it changes which points of
        // its block (of both blocks, at a block's end) are left out, so the same goes for the
        // block's segments and those beyond its ends.
        const auto count = after.ys.size();
        const auto block = drawing == LineDrawing::inBands ? chordBlock (after) : 1;
        for (size_t start = 0; start + 1 < count; start += block)
        {
            const auto end = std::min (start + block, count - 1);
            auto moved = false;
            for (auto point = start; point <= end && ! moved; ++point)
                moved = before.ys[point] != after.ys[point];
            if (moved)
                for (auto i = start > 0 ? start - 1 : 0; i <= std::min (end, count - 2); ++i)
                    bands.mark (segmentBox (after, i, margin, &before));
        }
        if (after.ys.size() == 1 && before.ys[0] != after.ys[0])
        {
            markWholeLine (bands, before, margin);
            markWholeLine (bands, after, margin);
        }
    }
    return bands.area();
}

void strokeInBands (juce::Graphics& g, const PolylineTrace& line, float thickness, float margin, int bandLeft, int bandWidth,
                    StrokeScratch& scratch)
{
    const auto count = (int) line.ys.size();
    if (count == 0 || ! (line.spacing > 0.0f))
        return;

    const auto lastX = line.firstX + (float) (count - 1) * line.spacing;
    const auto clip = g.getClipBounds();
    const auto reach = juce::Range<float> (std::max (line.firstX - margin, (float) clip.getX()), std::min (lastX + margin, (float) clip.getRight()));
    if (reach.isEmpty())
        return;

    bandWidth = std::max (bandWidth, 1);
    const auto first = (int) std::floor ((reach.getStart() - (float) bandLeft) / (float) bandWidth);
    const auto last = (int) std::floor ((reach.getEnd() - (float) bandLeft) / (float) bandWidth);
    for (auto band = first; band <= last; ++band)
    {
        const juce::Rectangle<int> strip (bandLeft + band * bandWidth, clip.getY(), bandWidth, clip.getHeight());
        if (! g.clipRegionIntersects (strip))
            continue;

        // The points whose segments, joints or ends reach into the band, and one more on each side.
        const auto from = std::max (0, (int) std::floor (((float) strip.getX() - margin - line.firstX) / line.spacing) - 1);
        const auto to = std::min (count - 1, (int) std::ceil (((float) strip.getRight() + margin - line.firstX) / line.spacing) + 1);
        if (from > to)
            continue;

        auto& points = scratch.points;
        points.clear();
        const auto pointAt = [&line] (int i) { return juce::Point<float> (line.firstX + (float) i * line.spacing, line.ys[(size_t) i]); };
        points.push_back (pointAt (from));
        auto kept = from;
        const auto block = chordBlock (line);
        for (auto i = from + 1; i < to; ++i)
            if ((size_t) i % block == 0 || ! liesOnChord (line, kept, i + 1))
            {
                points.push_back (pointAt (i));
                kept = i;
            }
        if (to > from)
            points.push_back (pointAt (to));

        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (strip))
        {
            // What Graphics::strokePath does, into an outline that keeps its storage from band to band.
            createMiteredStroke (scratch.outline, points.data(), (int) points.size(), thickness, scratch.sections);
            g.fillPath (scratch.outline);
        }
    }
}
} // namespace korvath::ui
