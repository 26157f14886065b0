#include "editor/look/PolylineChanges.h"

#include <algorithm>
#include <cmath>

namespace korvath::ui
{
namespace
{
/** The marks gathered in each band, as the smallest box around them. */
class Bands
{
public:
    Bands (float leftEdge, float width) : left (leftEdge), bandWidth (width) {}

    void mark (juce::Rectangle<float> box)
    {
        const auto first = std::max (0, (int) std::floor ((box.getX() - left) / bandWidth));
        const auto last = std::max (first, (int) std::floor ((box.getRight() - left) / bandWidth));
        if ((size_t) last >= boxes.size())
            boxes.resize ((size_t) last + 1);
        for (auto band = first; band <= last; ++band)
        {
            const auto start = left + (float) band * bandWidth;
            const auto part = box.getIntersection ({ start, box.getY(), bandWidth, box.getHeight() });
            auto& gathered = boxes[(size_t) band];
            gathered = gathered.isEmpty() ? part : gathered.getUnion (part);
        }
    }

    juce::RectangleList<int> area() const
    {
        juce::RectangleList<int> result;
        for (const auto& box : boxes)
            if (! box.isEmpty())
                result.add (box.getSmallestIntegerContainer());
        return result;
    }

private:
    const float left, bandWidth;
    std::vector<juce::Rectangle<float>> boxes;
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

juce::RectangleList<int> changedPolylineArea (std::initializer_list<PolylineChange> lines, float bandWidth, float margin)
{
    auto left = 0.0f;
    auto first = true;
    for (const auto& line : lines)
        for (const auto* trace : { &line.before, &line.after })
            if (! trace->ys.empty())
            {
                left = first ? trace->firstX : std::min (left, trace->firstX);
                first = false;
            }

    Bands bands (left - margin, std::max (bandWidth, 1.0f));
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
} // namespace korvath::ui
