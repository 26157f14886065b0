/*
 * Computes the note map's pixel geometry and the values its chart is scaled by: column widths and
 * positions, the note under the pointer, the view's horizontal slices, the chart's range, median
 * and grid lines, and the region to redraw when only cells change. The functions keep no state.
 * changedCellsArea reuses columnX, columnFillWidth, chartRange and chartMedian, so the region it
 * returns covers the places where the view draws those columns and lines.
 */
#include "editor/monitor/NoteMapGeometry.h"

#include "editor/monitor/MonitorTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvath::ui::notemap
{
int columnWidth (int componentWidth, int numCells) noexcept
{
    // Integer division drops the remainder: width 1000 with 100 cells gives 930 / 100 = 9 px, and
    // the last 30 px stay empty.
    return numCells > 0 ? std::max (0, (componentWidth - columnsLeft) / numCells) : 0;
}

float columnX (int index, int colW) noexcept
{
    // The half pixel puts the edge on a pixel centre: column 2 at 9 px starts at 18 + 70 + 0.5 =
    // 88.5.
    return (float) (index * colW + columnsLeft) + 0.5f;
}

float columnFillWidth (int colW) noexcept
{
    // One pixel is left as a gap between neighbouring columns.
    return (float) std::max (colW - 1, 1);
}

int noteAtX (int x, int componentWidth, int numCells, int lowestNote) noexcept
{
    const auto colW = columnWidth (componentWidth, numCells);
    if (numCells <= 0 || x < columnsLeft || colW <= 0)
        return -1;

    const auto index = (x - columnsLeft) / colW;
    return index < numCells ? lowestNote + index : -1;
}

Layout layoutFor (juce::Rectangle<int> localBounds) noexcept
{
    // Legends come off the top and the labels off the bottom before the cell rows, so the chart
    // gets what remains: the bounds less 8 px of inset and 97 px of rows and gaps.
    auto area = localBounds.reduced (inset);
    Layout layout;
    layout.legendObserved = area.removeFromTop (16);
    layout.legendProfile = area.removeFromTop (16);
    area.removeFromTop (4);
    layout.labels = area.removeFromBottom (23);
    layout.source = area.removeFromTop (16);
    area.removeFromTop (2);
    layout.reproduce = area.removeFromTop (16);
    area.removeFromTop (4);
    layout.chart = area;
    return layout;
}

namespace
{
float medianValue (const NoteCell& c, bool loudnessMode) noexcept { return loudnessMode ? c.medianSone : c.medianDb; }
} // namespace

std::optional<ChartRange> chartRange (const std::vector<NoteCell>& cells, bool loudnessMode) noexcept
{
    auto lowest = std::numeric_limits<float>::max();
    auto highest = std::numeric_limits<float>::lowest();
    auto any = false;

    for (const auto& c : cells)
    {
        if (! c.observed)
            continue;
        any = true;
        lowest = std::min (lowest, loudnessMode ? 0.0f : c.p10Db);
        highest = std::max (highest, loudnessMode ? c.p90Sone : c.p90Db);
    }

    if (! any)
        return std::nullopt;

    if (loudnessMode)
        return ChartRange { 0.0f, std::max (0.5f, 1.1f * highest) };

    ChartRange range { lowest - 1.5f, highest + 1.5f };
    // p10 -30 and p90 -25 give -31.5..-23.5, only 8 dB, so it is re-centred on -27.5 as
    // -33.5..-21.5.
    if (range.hi - range.lo < 12.0f)
    {
        const auto middle = 0.5f * (range.lo + range.hi);
        range = { middle - 6.0f, middle + 6.0f };
    }
    return range;
}

std::optional<float> chartMedian (const std::vector<NoteCell>& cells, bool loudnessMode)
{
    std::vector<float> values;
    for (const auto& c : cells)
        if (c.observed)
            values.push_back (medianValue (c, loudnessMode));

    if (values.empty())
        return std::nullopt;

    // For an even count this picks the upper of the two middle values; nth_element leaves the rest
    // only partly ordered.
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

std::vector<float> chartGridValues (ChartRange range, bool loudnessMode)
{
    if (loudnessMode)
        return { 0.25f * range.hi, 0.5f * range.hi, 0.75f * range.hi };

    // A chart spans tens of dB; the cap only keeps an absurd range from drawing thousands of lines.
    constexpr size_t maxLines = 64;
    std::vector<float> values;
    // Lines sit on multiples of 6 dB from the first at or above lo to below hi: -33.5..-21.5 gives
    // -30 and -24.
    for (auto v = std::ceil (range.lo / 6.0f) * 6.0f; v < range.hi && values.size() < maxLines; v += 6.0f)
        values.push_back (v);
    return values;
}

juce::RectangleList<int> changedCellsArea (const Layout& layout, int colW, const std::vector<NoteCell>& before,
                                           const std::vector<NoteCell>& after, bool loudnessMode)
{
    juce::RectangleList<int> area;
    const auto count = std::min (before.size(), after.size());
    // The chart's bars and their median marks may reach half a pixel past it.
    const auto chart = layout.chart.expanded (0, 1);
    const auto cellRows = layout.source.getUnion (layout.reproduce);
    const auto width = columnFillWidth (colW);
    for (size_t i = 0; i < count; ++i)
    {
        if (before[i] == after[i])
            continue;
        // The column's fills, outlines and whisker, with a pixel of anti-aliasing on each side.
        const auto x = columnX ((int) i, colW);
        const auto left = (int) std::floor (x) - 1, right = (int) std::ceil (x + width) + 1;
        area.add (juce::Rectangle<int>::leftTopRightBottom (left, cellRows.getY(), right, cellRows.getBottom()));
        area.add (juce::Rectangle<int>::leftTopRightBottom (left, chart.getY(), right, chart.getBottom()));
    }

    // A new range rescales every bar and grid line, so the whole chart is added to the columns
    // already collected.
    const auto rangeBefore = chartRange (before, loudnessMode), rangeAfter = chartRange (after, loudnessMode);
    const auto sameRange = rangeBefore.has_value() == rangeAfter.has_value()
                        && (! rangeAfter || (rangeBefore->lo == rangeAfter->lo && rangeBefore->hi == rangeAfter->hi));
    if (! sameRange)
    {
        area.add (chart);
        return area;
    }

    const auto medianBefore = chartMedian (before, loudnessMode), medianAfter = chartMedian (after, loudnessMode);
    // With the range unchanged, a moved median needs only the strips around its old and new lines,
    // 2 px either side and clipped to the chart.
    if (rangeAfter && medianBefore != medianAfter)
    {
        // The dashed median line across the chart, where it lay and where it lies.
        for (const auto& median : { medianBefore, medianAfter })
        {
            if (! median || ! std::isfinite (*median))
                continue;
            const auto y = (float) layout.chart.getY()
                         + (float) layout.chart.getHeight() * (rangeAfter->hi - *median) / (rangeAfter->hi - rangeAfter->lo);
            if (std::isfinite (y))
                area.add (juce::Rectangle<int>::leftTopRightBottom (chart.getX(), (int) std::floor (y) - 2, chart.getRight(), (int) std::ceil (y) + 2)
                              .getIntersection (chart));
        }
    }
    return area;
}

float hoverBoxX (float centreX, int boxWidth, int componentWidth) noexcept
{
    const auto x = centreX - (float) boxWidth / 2.0f;
    // If the box is wider than the view less 8 px, the right limit wins and the left edge can fall
    // below 4.
    return x < 4.0f ? 4.0f : std::min (x, (float) (componentWidth - boxWidth - 4));
}

juce::String frequencyLabel (float hz)
{
    return hz < 100.0f ? oneDecimal (hz) : juce::String (juce::roundToInt (hz));
}

bool isNaturalNote (int midiNote) noexcept
{
    // The double modulo keeps negative notes in 0..11: -1 gives 11.
    switch (((midiNote % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return false;
        default: return true;
    }
}
} // namespace korvath::ui::notemap
