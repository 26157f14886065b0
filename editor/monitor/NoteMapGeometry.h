#pragma once

#include "editor/monitor/NoteCells.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace korvath::ui::notemap
{
/** The note columns start after a 4 px inset and a 66 px label column. */
inline constexpr int columnsLeft = 70;
inline constexpr int labelColumnWidth = 66;
inline constexpr int inset = 4;

/** Whole pixels per note column: (width - 70) / cells, 0 when there are no cells or no room. */
int columnWidth (int componentWidth, int numCells) noexcept;

/** Left edge of column i (on a pixel centre) and its fill width, at least 1 px. */
float columnX (int index, int colW) noexcept;
float columnFillWidth (int colW) noexcept;

/** The note under a pointer at x, or -1 over the label column, past the last column, without cells,
    or while the columns have no width. */
int noteAtX (int x, int componentWidth, int numCells, int lowestNote) noexcept;

/** The view's horizontal slices, top to bottom. */
struct Layout
{
    juce::Rectangle<int> legendObserved, legendProfile, source, reproduce, chart, labels;
};

Layout layoutFor (juce::Rectangle<int> localBounds) noexcept;

/** The level chart's vertical range over the observed cells: 0 .. 1.1 x the loudest p90 (at least 0.5)
    in sone, or the p10..p90 span widened by 1.5 dB and to at least 12 dB. Empty without an observed cell. */
struct ChartRange
{
    float lo = 0.0f;
    float hi = 1.0f;
};

std::optional<ChartRange> chartRange (const std::vector<NoteCell>& cells, bool loudnessMode) noexcept;

/** The upper median of the observed cells' median values (sone or dB); empty without an observed cell. */
std::optional<float> chartMedian (const std::vector<NoteCell>& cells, bool loudnessMode);

/** Heights of the chart's grid lines: a quarter, half and three quarters of hi in sone, every 6 dB in level. */
std::vector<float> chartGridValues (ChartRange range, bool loudnessMode);

/** Where the map's picture changes when its cells change and nothing else does (the same notes,
    legend ranges and mode; before and after of one size): the changed notes' columns over the cell
    rows and the chart, the median line's rows where it moved, and the whole chart when its range
    moved. A new note in the history changes a column or two rather than the whole map. */
juce::RectangleList<int> changedCellsArea (const Layout& layout, int colW, const std::vector<NoteCell>& before,
                                           const std::vector<NoteCell>& after, bool loudnessMode);

/** Left edge of the hover box centred at cx, kept 4 px inside the view. */
float hoverBoxX (float centreX, int boxWidth, int componentWidth) noexcept;

/** A note label's frequency: one decimal below 100 Hz, whole hertz above. */
juce::String frequencyLabel (float hz);

/** Natural notes get a label along the bottom; sharps do not. */
bool isNaturalNote (int midiNote) noexcept;
} // namespace korvath::ui::notemap
