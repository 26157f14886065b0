#pragma once

#include "editor/look/CachedLayer.h"
#include "editor/monitor/NoteCells.h"
#include "engine/monitor/NoteHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace korvath::ui
{
/** The map of the notes the bass has played: one column per note with a "Source" row (how strongly it
    was heard), a "Reproduce" row (what the playback profile leaves of it, patterned by the support it
    needs), a level or loudness chart with each note's spread, note names along the bottom and two
    legend rows. The monitor page computes everything and pushes it in; hovering a column reports the
    note back, and the page answers with the text of the hover box. */
class NoteMapView : public juce::Component
{
public:
    using Cell = NoteCell;

    NoteMapView();

    /** Takes the columns and what the legend rows mark; repaints when any of them changed. newCells
        is left holding the columns shown until now, so that a caller refilling it allocates nothing. */
    void setData (std::vector<Cell>&& newCells, int newLowestNote, monitor::NoteRunRange newObservedRange,
                  monitor::NoteRunRange newReproducibleRange, bool newHasData);
    void setLoudnessMode (bool shouldChartLoudness);
    void setOctaveOffset (int newOctaveOffset);
    void setHover (int note, const juce::String& text);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** Told the note under the pointer, or -1. */
    std::function<void (int)> onHoverNoteChanged;

    const std::vector<Cell>& getCells() const noexcept { return cells; }
    bool hasHistory() const noexcept { return hasData; }
    bool isLoudnessMode() const noexcept { return loudnessMode; }
    int getOctaveOffset() const noexcept { return octaveOffset; }
    int getHoveredNote() const noexcept { return hoveredNote; }
    const juce::String& getHoverText() const noexcept { return hoverText; }

private:
    void paintMap (juce::Graphics& g);
    void drawLegendRow (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& label, monitor::NoteRunRange range,
                        juce::Colour colour);
    void drawCells (juce::Graphics& g, juce::Rectangle<int> sourceRow, juce::Rectangle<int> reproduceRow);
    void drawLevelChart (juce::Graphics& g, juce::Rectangle<int> chart);
    void drawNoteLabels (juce::Graphics& g, juce::Rectangle<int> strip);
    int getColumnWidth() const noexcept;

    // Built once: a font made anew for each text costs more than drawing the text.
    const juce::Font emptyStateFont, labelFont, noteFont, smallFont;

    std::vector<Cell> cells;
    int lowestNote = 12;
    monitor::NoteRunRange observedRange;
    monitor::NoteRunRange reproducibleRange;
    bool hasData = false;
    bool loudnessMode = true;
    int octaveOffset = 0;
    int hoveredNote = -1;
    juce::String hoverText;

    // The map changes only with its data: a repaint for another reason (the hover box, the page)
    // copies its picture.
    CachedLayer picture;
    // The note names and frequencies under the columns change only with the notes the map spans and
    // their naming, far less often than the map: a new map copies them.
    CachedLayer noteLabels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteMapView)
};
} // namespace korvath::ui
