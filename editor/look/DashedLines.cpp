/*
 * Dashed lines drawn as filled rectangles. forEachDash steps from start by dash plus gap and hands
 * each dash's ends to a lambda that fills a thickness-wide strip centred on the line.
 */
#include "editor/look/DashedLines.h"

namespace korvath::ui
{
namespace
{
template <typename DrawDash>
void forEachDash (float start, float end, float dash, float gap, DrawDash&& drawDash)
{
    // Also rejects NaN, which fails every comparison; a zero gap gives touching dashes.
    if (! (dash > 0.0f) || ! (gap >= 0.0f) || ! (end > start))
        return;

    // Start 0, end 10, dash 4, gap 2 gives 0–4, then 6–10 with the last dash cut at end.
    for (auto position = start; position < end; position += dash + gap)
        drawDash (position, std::min (position + dash, end));
}
} // namespace

void drawDashedHorizontalLine (juce::Graphics& g, float y, float left, float right, float dash, float gap, float thickness)
{
    forEachDash (left, right, dash, gap, [&] (float from, float to)
    {
        g.fillRect (juce::Rectangle<float> (from, y - thickness * 0.5f, to - from, thickness));
    });
}

void drawDashedVerticalLine (juce::Graphics& g, float x, float top, float bottom, float dash, float gap, float thickness)
{
    forEachDash (top, bottom, dash, gap, [&] (float from, float to)
    {
        g.fillRect (juce::Rectangle<float> (x - thickness * 0.5f, from, thickness, to - from));
    });
}
} // namespace korvath::ui
