#pragma once

#include "editor/look/CachedLayer.h"
#include "editor/monitor/WaveformStripMaths.h"
#include "engine/monitor/NoteWaveformCapture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace korvath::ui
{
/** Eight small oscilloscopes of the first 400 ms of the latest notes, oldest first, on one shared
    vertical scale, with each note's name, peak level and loudness; on request the processed output of
    the same notes is drawn over the input. The monitor page feeds it; the strip only draws.

    It lies on the page's background and fills its area with it: opaque. A change repaints the cells
    it touches, all of them only when what they share (the scale, the header or an option) changed. */
class NoteWaveformStrip : public juce::Component
{
public:
    static constexpr int numCells = monitor::NoteWaveformSnapshot::numSlots;

    NoteWaveformStrip();

    /** Takes the input outlines and their readouts; repaints when any of them changed. noteLevels is
        each cell's note level in the session (dB, -120 when it has none), which relates the session
        median to the outlines' peaks. */
    void setData (const monitor::NoteWaveformSnapshot& input, const std::array<float, numCells>& loudness,
                  const std::array<float, numCells>& noteLevels, int newOctaveOffset, float newMedianDb, bool newHasBaseline,
                  bool newHold);

    /** Takes the output outlines drawn over the input and whether they show; repaints when the
        choice changed, or when the outlines changed while they show. */
    void setOutput (const monitor::NoteWaveformSnapshot& output, bool show);

    /** The vertical contrast, 1..3; repaints when it changed. */
    void setContrast (float newContrast);

    void paint (juce::Graphics& g) override;

    const monitor::NoteWaveformSnapshot& getInputSnapshot() const noexcept { return inputSnapshot; }
    const monitor::NoteWaveformSnapshot& getOutputSnapshot() const noexcept { return outputSnapshot; }
    const std::array<float, numCells>& getLoudness() const noexcept { return loudnessSone; }
    bool isHeld() const noexcept { return hold; }
    bool isShowingOutput() const noexcept { return showOutput; }
    float getContrast() const noexcept { return contrast; }

    /** The vertical scale the cells are drawn on, from the data last given. */
    strip::Scale getScale() const;

private:
    void paintStrip (juce::Graphics& g);
    void paintWells (juce::Graphics& g);
    /** Cell i's well, its frame drawn on its edges. */
    juce::Rectangle<int> cellWell (int index) const;
    /** The area of cell i in the strip, its frame included. */
    juce::Rectangle<int> cellArea (int index) const;
    /** Repaints after new outlines or readouts: every cell when the shared scale changed, else the
        cells whose own data changed. */
    void repaintCells (strip::Scale scaleBefore, const monitor::NoteWaveformSnapshot& inputBefore,
                       const monitor::NoteWaveformSnapshot& outputBefore, const std::array<float, numCells>& loudnessBefore);
    void drawOutline (juce::Graphics& g, const monitor::NoteWaveformSlot& slot, float left, float cellWidth, int midY,
                      float halfHeight, float fullScale);

    // Built once: a font made anew for each text costs more than drawing the text.
    const juce::Font smallFont, nameFont;

    monitor::NoteWaveformSnapshot inputSnapshot;
    std::array<float, numCells> loudnessSone {};
    std::array<float, numCells> noteLevelsDb {};
    int octaveOffset = 0;
    float medianDb = -120.0f;
    bool hasBaseline = false;
    bool hold = false;
    monitor::NoteWaveformSnapshot outputSnapshot;
    bool showOutput = false;
    float contrast = 1.0f;

    // The background with every cell's well and frame, which change only with the strip's size: a
    // new outline repaints its cell on most ticks, and a frame's rounded corners cost more to draw
    // than the copy. It lies on the strip's own origin, so its edges are the ones drawn directly.
    CachedLayer wells;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteWaveformStrip)
};
} // namespace korvath::ui
