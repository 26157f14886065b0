#include "editor/look/PolylineChanges.h"

#include <algorithm>
#include <cmath>
#include <array>

namespace korvath::ui
{
namespace
{
/** The marks gathered in each band, as the smallest box around them. */
class Bands
{
public:
    Bands (int leftEdge, int width) : left (leftEdge), bandWidth (width) {}

    void mark (juce::Rectangle<float> box)
    {
        // Whole-pixel bands: the rectangles of neighbouring bands never share a column.
        const auto x1 = (int) std::floor (box.getX()), x2 = (int) std::ceil (box.getRight());
        const auto y1 = (int) std::floor (box.getY()), y2 = (int) std::ceil (box.getBottom());
        for (auto band = bandOf (x1), last = bandOf (x2 - 1); band <= last; ++band)
        {
            const auto start = left + band * bandWidth;
            const auto part = juce::Rectangle<int>::leftTopRightBottom (std::max (x1, start), y1, std::min (x2, start + bandWidth), y2);
            auto& gathered = slot (band);
            gathered = gathered.isEmpty() ? part : gathered.getUnion (part);
        }
    }

    juce::RectangleList<int> area() const
    {
        juce::RectangleList<int> result;
        for (const auto& box : boxes)
            if (! box.isEmpty())
                result.add (box);
        return result;
    }

private:
    int bandOf (int x) const noexcept
    {
        const auto offset = x - left;
        return offset >= 0 ? offset / bandWidth : -((-offset + bandWidth - 1) / bandWidth);
    }

    // Bands from two before bandLeft on: a line reaches a margin's width beyond its plot. Marks
    // beyond the last slot go to it, which only makes it wider.
    juce::Rectangle<int>& slot (int band) noexcept
    {
        return boxes[(size_t) juce::jlimit (0, (int) boxes.size() - 1, band + 2)];
    }

    const int left, bandWidth;
    std::array<juce::Rectangle<int>, 128> boxes {};
};

juce::Rectangle<float> segmentBox (const PolylineTrace& line, size_t i, float margin)
{
    const auto x = line.firstX + (float) i * line.spacing;
    const auto [low, high] = std::minmax (line.ys[i], line.ys[i + 1]);
    return juce::Rectangle<float>::leftTopRightBottom (x - margin, low - margin, x + line.spacing + margin, high + margin);
}

void markWholeLine (Bands& bands, const PolylineTrace& line, float margin)
{
    for (size_t i = 0; i + 1 < line.ys.size(); ++i)
        bands.mark (segmentBox (line, i, margin));
    if (line.ys.size() == 1)
        bands.mark (juce::Rectangle<float> (line.firstX, line.ys[0], 0.0f, 0.0f).expanded (margin));
}
} // namespace

juce::RectangleList<int> changedPolylineArea (std::initializer_list<PolylineChange> lines, int bandLeft, int bandWidth, float margin)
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

        for (size_t i = 0; i + 1 < after.ys.size(); ++i)
            if (before.ys[i] != after.ys[i] || before.ys[i + 1] != after.ys[i + 1])
            {
                bands.mark (segmentBox (before, i, margin));
                bands.mark (segmentBox (after, i, margin));
            }
        if (after.ys.size() == 1 && before.ys[0] != after.ys[0])
        {
            markWholeLine (bands, before, margin);
            markWholeLine (bands, after, margin);
        }
    }
    return bands.area();
}

void strokeInBands (juce::Graphics& g, const PolylineTrace& line, const juce::PathStrokeType& stroke, float margin, int bandLeft,
                    int bandWidth, juce::Path& path)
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

        path.clear();
        for (auto i = from; i <= to; ++i)
        {
            const juce::Point<float> point (line.firstX + (float) i * line.spacing, line.ys[(size_t) i]);
            if (i == from)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (strip))
            g.strokePath (path, stroke);
    }
}
} // namespace korvath::ui
