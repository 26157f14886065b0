#pragma once

#include "engine/monitor/NoteWaveformCapture.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace korvath::ui::strip
{
inline constexpr int numCells = monitor::NoteWaveformSnapshot::numSlots;
inline constexpr int cellGap = 3;
inline constexpr int headerHeight = 13;

/** How many points of a slot may be read: its point count bounded by both value arrays and by the
    snapshot's points per slot (at least 1). */
int readablePoints (const monitor::NoteWaveformSlot& slot, int numPoints) noexcept;

/** Largest finite absolute value among a slot's readable points, 0 when it has none. */
float slotPeak (const monitor::NoteWaveformSlot& slot, int numPoints) noexcept;

/** Largest slotPeak over the active slots, at least 1e-4. */
float snapshotPeak (const monitor::NoteWaveformSnapshot& snapshot) noexcept;

/** How far a typical cell's sample peak lies above its note's level in the session: the median, over
    the active cells whose note has a level (above -119 dB), of the cell's peak divided by that level as
    an amplitude. The upper middle for an even count; 0 when no cell gives a finite ratio above 0.

    The session levels are band levels averaged over whole analysis windows, so a note's samples peak
    well above them (by 9 to 16 dB on a bass), and by an amount that depends on the note's register and
    attack: this ratio carries the session median over to the waveforms' own units. */
float typicalPeakToLevel (const monitor::NoteWaveformSnapshot& snapshot, const std::array<float, numCells>& noteLevelsDb) noexcept;

/** The shared vertical scale. With a usable baseline and a known peak-to-level ratio, a typical note at
    the session median peaks at 0.4 of the half height, on the baseline, which leaves 8 dB for louder
    notes; otherwise the largest peak fills 1 / 1.1 of it and no baseline is drawn. */
struct Scale
{
    float fullScale = 1.0f;
    bool drawBaseline = false;
};

Scale scaleFor (float peak, float medianDb, bool hasBaseline, float peakToLevel) noexcept;

/** A value's deflection in -1..1: clipped to the scale, then shaped by the contrast exponent. 0 for non-finite input. */
float deflection (float value, float fullScale, float contrast) noexcept;

/** Height of the baseline above the centre, as a fraction of the half height. */
float baselineFraction (float contrast) noexcept;

/** The contrast the strip draws with: 1..4, 1 for a value that is not finite. */
float usableContrast (float contrast) noexcept;

/** Whether two snapshots would draw the same outlines. */
bool sameOutlines (const monitor::NoteWaveformSnapshot& a, const monitor::NoteWaveformSnapshot& b) noexcept;
bool sameOutline (const monitor::NoteWaveformSlot& a, const monitor::NoteWaveformSlot& b) noexcept;

/** Output is drawn over an input cell only when both slots hold the same note. */
bool outputBelongsToInput (const monitor::NoteWaveformSlot& input, const monitor::NoteWaveformSlot& output) noexcept;

juce::String headerText (bool hasBaseline, float contrast);

/** "-12 dB", with "  ·  4.2 sn" when the note's loudness is known. */
juce::String levelText (float peak, float loudnessSone);

/** The cells below the header: eight cells with seven 3 px gaps. */
struct CellGeometry
{
    float width = 0.0f;
    float x (int index, float left) const noexcept { return left + (float) index * (width + (float) cellGap); }
};

CellGeometry cellGeometry (int areaWidth) noexcept;

/** Centre line and half height of the cell area (the half height leaves 16 px for the texts, never below 0). */
int centreY (juce::Rectangle<int> area) noexcept;
float halfHeight (juce::Rectangle<int> area) noexcept;
} // namespace korvath::ui::strip
