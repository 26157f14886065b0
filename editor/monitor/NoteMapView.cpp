/*
 * Draws the note map from columns the monitor page pushes in through setData, and reports the note
 * under the pointer through onHoverNoteChanged so the page can answer with setHover. The map is
 * painted into the picture layer and the note names into the noteLabels layer; the setters
 * invalidate all or part of these layers before repainting. The hover box is drawn in
 * paintOverChildren, apart from the cached picture, so moving the pointer does not redraw the map.
 * Drawing, hit testing and partial repaints all take their column positions from notemap, so they
 * agree.
 */
#include "editor/monitor/NoteMapView.h"

#include "editor/look/ClippedText.h"
#include "editor/look/Colours.h"
#include "editor/look/DashedLines.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"
#include "editor/monitor/MonitorTexts.h"
#include "editor/monitor/NoteEvaluation.h"
#include "editor/monitor/NoteMapGeometry.h"

#include <cmath>

namespace korvath::ui
{
namespace
{
// Category 3 and any unknown value share the out-of-range colour.
juce::Colour categoryColour (int category)
{
    switch (category)
    {
        case belowPlaybackRange:   return colours::noteBelowRange;
        case directlyReproducible: return colours::noteReproducible;
        case octaveDownEligible:   return colours::noteOctaveDown;
        default:                   return colours::noteOutOfRange;
    }
}

CellPattern categoryPattern (int category)
{
    switch (category)
    {
        case belowPlaybackRange:   return CellPattern::solid;
        case directlyReproducible: return CellPattern::outline;
        case octaveDownEligible:   return CellPattern::dots;
        default:                   return CellPattern::none;
    }
}

void drawDashedEdges (juce::Graphics& g, juce::Rectangle<float> r)
{
    // Only the top and bottom edges are dashed, each half a pixel inside the cell.
    drawDashedHorizontalLine (g, r.getY() + 0.5f, r.getX(), r.getRight(), 2.0f, 2.0f);
    drawDashedHorizontalLine (g, r.getBottom() - 0.5f, r.getX(), r.getRight(), 2.0f, 2.0f);
}

juce::Rectangle<int> labelColumn (juce::Rectangle<int> row)
{
    // Clamped so that a row narrower than 66 px gets a label area no wider than itself.
    return row.withWidth (std::min (notemap::labelColumnWidth, row.getWidth()));
}
} // namespace

NoteMapView::NoteMapView()
    : emptyStateFont (displayFont (16.0f, 0.14f)),
      labelFont (bodyFont (11.5f, 0.0f)),
      noteFont (bodyFont (9.5f, 0.0f)),
      smallFont (bodyFont (8.5f, 0.0f))
{
}

void NoteMapView::setData (std::vector<Cell>&& newCells, int newLowestNote, monitor::NoteRunRange newObservedRange,
                           monitor::NoteRunRange newReproducibleRange, bool newHasData)
{
    // Ranges are compared by their two notes only.
    const auto sameRange = [] (monitor::NoteRunRange a, monitor::NoteRunRange b)
    {
        return a.firstNote == b.firstNote && a.lastNote == b.lastNote;
    };
    const auto unchanged = cells == newCells && lowestNote == newLowestNote && sameRange (observedRange, newObservedRange)
                        && sameRange (reproducibleRange, newReproducibleRange) && hasData == newHasData;
    // Where only cells changed, their columns (and the chart where its scale or median moved) are
    // drawn again rather than the whole map.
    const auto onlyCells = ! unchanged && hasData && newHasData && lowestNote == newLowestNote && cells.size() == newCells.size()
                        && sameRange (observedRange, newObservedRange) && sameRange (reproducibleRange, newReproducibleRange);
    // Worked out before the swap, because changedCellsArea reads both the old cells and the new,
    // at the current width and mode.
    const auto changed = onlyCells ? notemap::changedCellsArea (notemap::layoutFor (getLocalBounds()), getColumnWidth(), cells, newCells, loudnessMode)
                                   : juce::RectangleList<int>();
    // The labels depend on lowestNote, the cell count and the octave offset, so new cell values
    // alone leave them cached.
    if (lowestNote != newLowestNote || cells.size() != newCells.size())
        noteLabels.invalidate();

    // The swap must follow the comparisons above, which read both vectors.
    cells.swap (newCells);
    lowestNote = newLowestNote;
    observedRange = newObservedRange;
    reproducibleRange = newReproducibleRange;
    hasData = newHasData;
    if (unchanged)
        return;
    // A change to the notes spanned, the ranges, the count or hasData redraws the whole map; a
    // partial redraw also needs data before and after, since without data the prompt covers the
    // whole well.
    if (! onlyCells)
    {
        picture.invalidate();
        repaint();
        return;
    }
    // Each rectangle is invalidated in the picture and repainted, so only those columns and chart
    // strips are drawn again.
    for (const auto& part : changed)
    {
        picture.invalidate (part);
        repaint (part);
    }
}

void NoteMapView::setLoudnessMode (bool shouldChartLoudness)
{
    // std::exchange returns the old value, so a call with the current mode does nothing.
    if (std::exchange (loudnessMode, shouldChartLoudness) != shouldChartLoudness)
    {
        picture.invalidate();
        repaint();
    }
}

void NoteMapView::setOctaveOffset (int newOctaveOffset)
{
    // The offset changes the legend names in the picture and the names in the label row, so both
    // layers are cleared.
    if (std::exchange (octaveOffset, newOctaveOffset) != newOctaveOffset)
    {
        picture.invalidate();
        noteLabels.invalidate();
        repaint();
    }
}

void NoteMapView::setHover (int note, const juce::String& text)
{
    // Called on every pointer move: only a new note or text repaints the view.
    if (note == hoveredNote && text == hoverText)
        return;

    hoveredNote = note;
    hoverText = text;
    repaint();
}

int NoteMapView::getColumnWidth() const noexcept
{
    return notemap::columnWidth (getWidth(), (int) cells.size());
}

void NoteMapView::paint (juce::Graphics& g)
{
    picture.drawWell (g, getLocalBounds(), [this] (juce::Graphics& layer) { paintMap (layer); });
}

void NoteMapView::paintMap (juce::Graphics& g)
{
    fillWell (g, getLocalBounds());

    // Without data only the prompt is drawn: no legends, rows, chart or labels.
    if (! hasData)
    {
        g.setColour (colours::text.withAlpha (0.6f));
        g.setFont (emptyStateFont);
        drawTextInClip (g, "Play the bass to build a new map", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto layout = notemap::layoutFor (getLocalBounds());
    drawLegendRow (g, layout.legendObserved, "Observed", observedRange, colours::textDim);
    drawLegendRow (g, layout.legendProfile, "Profile", reproducibleRange, colours::noteReproducible);

    g.setColour (colours::textDim);
    g.setFont (labelFont);
    drawTextInClip (g, "Source", labelColumn (layout.source), juce::Justification::centredLeft, true);
    drawTextInClip (g, "Reproduce", labelColumn (layout.reproduce), juce::Justification::centredLeft, true);

    drawCells (g, layout.source, layout.reproduce);
    drawLevelChart (g, layout.chart);
    // The labels' row across the whole well (the last labels may reach beyond the strip), clear of
    // its rounded corners, filled with the well's colour beneath the text.
    const auto labelRow = getLocalBounds().withY (layout.labels.getY()).withHeight (layout.labels.getHeight());
    // The callback fills the full-width row before drawing, so the text sits on the well's colour;
    // placement still uses the narrower layout.labels.
    noteLabels.draw (g, labelRow, [this, &layout, labelRow] (juce::Graphics& layer)
    {
        layer.setColour (colours::well);
        layer.fillRect (labelRow);
        drawNoteLabels (layer, layout.labels);
    });
}

void NoteMapView::drawCells (juce::Graphics& g, juce::Rectangle<int> sourceRow, juce::Rectangle<int> reproduceRow)
{
    const auto colW = getColumnWidth();
    const auto width = notemap::columnFillWidth (colW);

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto& cell = cells[i];
        const auto x = notemap::columnX ((int) i, colW);
        const juce::Rectangle<float> source (x, (float) sourceRow.getY(), width, (float) sourceRow.getHeight());
        const juce::Rectangle<float> reproduce (x, (float) reproduceRow.getY(), width, (float) reproduceRow.getHeight());

        if (cell.observed)
        {
            // Opacity runs from 0.15 at level 0 to 1 at level 1, so a faint note still shows:
            // level 0.5 gives 0.575.
            g.setColour (colours::text.withAlpha (0.15f + 0.85f * cell.sourceLevel));
            g.fillRect (source);
            // The Reproduce cell takes its category's pattern and colour, its opacity following
            // reproduceLevel from 0.25 to 1.
            fillPatterned (g, reproduce, categoryPattern (cell.category),
                           categoryColour (cell.category).withAlpha (0.25f + 0.75f * cell.reproduceLevel));
        }
        else
        {
            // An unobserved note shows only dashed top and bottom edges in both rows.
            g.setColour (colours::outline);
            drawDashedEdges (g, source);
            drawDashedEdges (g, reproduce);
        }
    }
}

void NoteMapView::drawLegendRow (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& label,
                                 monitor::NoteRunRange range, juce::Colour colour)
{
    g.setColour (colours::textDim);
    g.setFont (labelFont);
    drawTextInClip (g, label, labelColumn (row), juce::Justification::centredLeft, true);
    const auto span = row.withTrimmedLeft (notemap::labelColumnWidth);

    // A dash stands in when the range has no first note or there are no columns.
    if (range.firstNote < 0 || cells.empty())
    {
        g.setColour (colours::textDim.withAlpha (0.5f));
        drawTextInClip (g, "-", span, juce::Justification::centredLeft, true);
        return;
    }

    const auto colW = (float) getColumnWidth();
    // The bar spans whole columns from lowestNote: first note 40 with lowestNote 28 and 9 px
    // columns gives x1 = 12 * 9 + 70 = 178, and x2 adds one column so the last note is covered.
    const auto x1 = (float) (range.firstNote - lowestNote) * colW + (float) notemap::columnsLeft;
    const auto x2 = (float) (range.lastNote - lowestNote + 1) * colW + (float) notemap::columnsLeft;

    g.setColour (colour.withAlpha (0.45f));
    // At least 2 px wide, so the bar shows even while columns have no width.
    g.fillRoundedRectangle (x1, (float) row.getY() + 2.0f, std::max (x2 - x1, 2.0f), (float) row.getHeight() - 4.0f, 3.0f);

    g.setColour (colour);
    g.setFont (noteFont);
    // Each name gets a 40 px box, the first 3 px right of x1, the last right-aligned ending 3 px
    // left of x2.
    drawTextInClip (g, noteName (range.firstNote, octaveOffset), (int) x1 + 3, row.getY(), 40, row.getHeight(),
                juce::Justification::centredLeft, true);
    // A one-note range is named once: its two names would print over each other.
    if (range.lastNote != range.firstNote)
        drawTextInClip (g, noteName (range.lastNote, octaveOffset), (int) x2 - 43, row.getY(), 40, row.getHeight(),
                    juce::Justification::centredRight, true);
}

void NoteMapView::drawLevelChart (juce::Graphics& g, juce::Rectangle<int> chart)
{
    // Below 24 px of height nothing of the chart is drawn, not even its label.
    if (chart.getHeight() < 24 || cells.empty())
        return;

    const auto labelW = std::min (notemap::labelColumnWidth, chart.getWidth());
    g.setColour (colours::textDim);
    g.setFont (labelFont);
    drawTextInClip (g, loudnessMode ? "Loud" : "Level", chart.getX(), chart.getY(), labelW, 14, juce::Justification::topLeft, true);

    const auto range = notemap::chartRange (cells, loudnessMode);
    if (! range)
        return;

    const auto top = (float) chart.getY();
    const auto height = (float) chart.getHeight();
    // hi maps to the chart's top and lo to its bottom; a value outside the range lands outside the
    // chart.
    const auto yOf = [&] (float v) { return top + height * (range->hi - v) / (range->hi - range->lo); };
    const auto plotLeft = (float) (chart.getX() + labelW);
    const auto plotRight = (float) chart.getRight();

    g.setColour (colours::textDim.withAlpha (0.8f));
    g.setFont (smallFont);
    // The int cast truncates the dB ends toward zero: -23.5 shows as -23.
    drawTextInClip (g, loudnessMode ? oneDecimal (range->hi) + " sn" : juce::String ((int) range->hi) + " dB",
                chart.getX(), chart.getY(), labelW, 10, juce::Justification::topRight, true);
    drawTextInClip (g, loudnessMode ? juce::String ("0") : juce::String ((int) range->lo) + " dB",
                chart.getX(), chart.getBottom() - 10, labelW, 10, juce::Justification::bottomRight, true);

    g.setColour (colours::track);
    for (const auto v : notemap::chartGridValues (*range, loudnessMode))
        g.drawHorizontalLine ((int) yOf (v), plotLeft, plotRight);

    // The median line is drawn only strictly inside the range, so one at the bottom (0 sone) is
    // left out.
    if (const auto median = notemap::chartMedian (cells, loudnessMode); median && *median > range->lo && *median < range->hi)
    {
        g.setColour (colours::textDim.withAlpha (0.8f));
        drawDashedHorizontalLine (g, yOf (*median), plotLeft, plotRight, 4.0f, 3.0f);
    }

    const auto colW = getColumnWidth();
    const auto width = notemap::columnFillWidth (colW);
    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto& cell = cells[i];
        if (! cell.observed)
            continue;

        const auto x = notemap::columnX ((int) i, colW);
        const auto yMedian = yOf (loudnessMode ? cell.medianSone : cell.medianDb);
        const auto yLow = yOf (loudnessMode ? cell.p10Sone : cell.p10Db);
        const auto yHigh = yOf (loudnessMode ? cell.p90Sone : cell.p90Db);

        g.setColour (colours::textDim.withAlpha (0.45f));
        // Each observed note gets a bar from its median down to the chart's bottom, a whisker from
        // p10 to p90 through the column's middle, and a 1.5 px mark at the median.
        g.fillRect (juce::Rectangle<float> (x, yMedian, width, std::max (0.0f, top + height - yMedian)));
        g.setColour (colours::text.withAlpha (0.5f));
        g.drawLine (x + width / 2.0f, yLow, x + width / 2.0f, yHigh, 1.0f);
        g.setColour (colours::text.withAlpha (0.9f));
        g.fillRect (juce::Rectangle<float> (x, yMedian - 0.75f, width, 1.5f));
    }
}

void NoteMapView::drawNoteLabels (juce::Graphics& g, juce::Rectangle<int> strip)
{
    const auto colW = getColumnWidth();
    // Labels get at least 20 px even when columns are narrower, so they can reach past the strip,
    // which the full-width label row in paintMap covers.
    const auto width = std::max (20, colW);

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto note = lowestNote + (int) i;
        if (! notemap::isNaturalNote (note))
            continue;

        const auto x = (int) i * colW + notemap::columnsLeft;
        g.setColour (colours::textDim);
        g.setFont (noteFont);
        drawTextInClip (g, noteName (note, octaveOffset), x, strip.getY(), width, 11, juce::Justification::centredLeft, true);
        g.setColour (colours::textDim.withAlpha (0.65f));
        g.setFont (smallFont);
        drawTextInClip (g, notemap::frequencyLabel (noteFrequency (note)), x, strip.getY() + 11, width, 10,
                    juce::Justification::centredLeft, true);
    }
}

void NoteMapView::paintOverChildren (juce::Graphics& g)
{
    // Nothing is drawn for a cleared hover (-1 lies below any lowestNote the view gets), for empty
    // text, or while there is no map.
    if (hoveredNote < lowestNote || hoverText.isEmpty() || cells.empty() || ! hasData)
        return;

    const auto& font = labelFont;
    // The box is centred on the middle of the hovered column.
    const auto centreX = ((float) (hoveredNote - lowestNote) + 0.5f) * (float) getColumnWidth() + (float) notemap::columnsLeft;
    // The box is as wide as the text plus 6 px on each side, and never narrower than 120 px.
    const auto boxWidth = std::max (120, (int) std::ceil (font.getStringWidthFloat (hoverText)) + 12);
    const juce::Rectangle<float> box (notemap::hoverBoxX (centreX, boxWidth, getWidth()), 2.0f, (float) boxWidth, 17.0f);

    g.setColour (colours::background.withAlpha (0.94f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colours::hoverOutline.withAlpha (0.8f));
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    g.setColour (colours::text);
    g.setFont (font);
    drawTextInClip (g, hoverText, box.reduced (6.0f, 0.0f), juce::Justification::centredLeft, true);
}

void NoteMapView::mouseMove (const juce::MouseEvent& e)
{
    // The note, or -1, is reported on every move; setHover drops repeats.
    if (onHoverNoteChanged)
        onHoverNoteChanged (notemap::noteAtX (e.getPosition().x, getWidth(), (int) cells.size(), lowestNote));
}

void NoteMapView::mouseExit (const juce::MouseEvent&)
{
    // Leaving the view reports -1 so the page can clear the hover.
    if (onHoverNoteChanged)
        onHoverNoteChanged (-1);
}
} // namespace korvath::ui
