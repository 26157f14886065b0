/*
 * Pure arithmetic behind the waveform strip: readable point bounds, peaks of slots and snapshots,
 * the shared vertical scale, contrast shaping, the header and level texts and the cell geometry.
 * The peak functions feed typicalPeakToLevel and scaleFor, whose Scale the strip uses both to
 * decide on repaints and to draw. deflection and baselineFraction both go through usableContrast,
 * so the outlines and the baseline are shaped alike. No function keeps state.
 */
#include "editor/monitor/WaveformStripMaths.h"

#include "editor/monitor/MonitorTexts.h"

#include <algorithm>
#include <cmath>

namespace korvath::ui::strip
{
int readablePoints (const monitor::NoteWaveformSlot& slot, int numPoints) noexcept
{
    const auto stored = (int) std::min (slot.minValues.size(), slot.maxValues.size());
    // Clamps pointCount into 0..min(stored, numPoints), with numPoints taken as at least 1. For
    // example, 256 stored, 200 points and a pointCount of 230 give 200; a negative pointCount
    // gives 0.
    return juce::jlimit (0, std::min (stored, std::max (1, numPoints)), slot.pointCount);
}

float slotPeak (const monitor::NoteWaveformSlot& slot, int numPoints) noexcept
{
    auto peak = 0.0f;
    const auto count = readablePoints (slot, numPoints);
    for (int j = 0; j < count; ++j)
        for (const auto v : { slot.minValues[(size_t) j], slot.maxValues[(size_t) j] })
            if (std::isfinite (v))
                peak = std::max (peak, std::abs (v));
    return peak;
}

float snapshotPeak (const monitor::NoteWaveformSnapshot& snapshot) noexcept
{
    // The floor keeps the full scale positive for a silent or empty snapshot, so value / fullScale
    // never divides by zero.
    auto peak = 1.0e-4f;
    for (const auto& slot : snapshot.slots)
        if (slot.active)
            peak = std::max (peak, slotPeak (slot, snapshot.numPoints));
    return peak;
}

float typicalPeakToLevel (const monitor::NoteWaveformSnapshot& snapshot, const std::array<float, numCells>& noteLevelsDb) noexcept
{
    std::array<float, numCells> ratios {};
    auto count = 0;
    for (size_t i = 0; i < ratios.size(); ++i)
    {
        const auto& slot = snapshot.slots[i];
        // The negated comparison rejects NaN levels as well as the -120 that means no level.
        if (! slot.active || ! (noteLevelsDb[i] > -119.0f))
            continue;
        // Converts dB to amplitude: -20 dB gives 0.1, so a peak of 0.3 gives a ratio of 3.
        const auto ratio = slotPeak (slot, snapshot.numPoints) / std::pow (10.0f, noteLevelsDb[i] / 20.0f);
        if (std::isfinite (ratio) && ratio > 0.0f)
            ratios[(size_t) count++] = ratio;
    }
    if (count == 0)
        return 0.0f;

    // nth_element places the median without a full sort; with a count of 4 it picks index 2, the
    // upper of the two middle values.
    const auto middle = ratios.begin() + count / 2;
    std::nth_element (ratios.begin(), middle, ratios.begin() + count);
    return *middle;
}

Scale scaleFor (float peak, float medianDb, bool hasBaseline, float peakToLevel) noexcept
{
    const auto baseline = std::pow (10.0f, medianDb / 20.0f);
    const auto typicalPeak = baseline * peakToLevel;
    // Example: a median of -20 dB (0.1) times a ratio of 3 gives a typical peak of 0.3 and a full
    // scale of 0.75. Otherwise, the largest peak gets 10% headroom.
    if (hasBaseline && baseline > 1.0e-5f && std::isfinite (typicalPeak) && typicalPeak > 0.0f)
        return { std::max (1.0e-4f, typicalPeak / 0.4f), true };
    return { 1.1f * peak, false };
}

float deflection (float value, float fullScale, float contrast) noexcept
{
    const auto v = juce::jlimit (-1.0f, 1.0f, value / fullScale);
    if (! std::isfinite (v))
        return 0.0f;
    // An exponent above 1 shrinks small values more than large ones: at contrast 2, 0.5 becomes
    // 0.25 while 1 stays 1. The sign is restored afterwards.
    const auto shaped = std::pow (std::abs (v), usableContrast (contrast));
    return v < 0.0f ? -shaped : shaped;
}

float baselineFraction (float contrast) noexcept
{
    return std::pow (0.4f, usableContrast (contrast));
}

float usableContrast (float contrast) noexcept
{
    return std::isfinite (contrast) ? juce::jlimit (1.0f, 4.0f, contrast) : 1.0f;
}

bool sameOutlines (const monitor::NoteWaveformSnapshot& a, const monitor::NoteWaveformSnapshot& b) noexcept
{
    return a.numPoints == b.numPoints && std::equal (a.slots.begin(), a.slots.end(), b.slots.begin(), sameOutline);
}

bool sameOutline (const monitor::NoteWaveformSlot& a, const monitor::NoteWaveformSlot& b) noexcept
{
    // Whole value arrays are compared, not only the readable points, so a difference beyond
    // pointCount still counts as a change.
    return a.active == b.active && a.truncated == b.truncated && a.note == b.note && a.pointCount == b.pointCount
        && a.minValues == b.minValues && a.maxValues == b.maxValues;
}

bool outputBelongsToInput (const monitor::NoteWaveformSlot& input, const monitor::NoteWaveformSlot& output) noexcept
{
    return input.active && output.active && input.note == output.note;
}

juce::String headerText (bool hasBaseline, float contrast)
{
    auto text = hasBaseline ? juce::String::fromUTF8 ("Waveforms \xc2\xb7 shared scale, baseline = session median")
                            : juce::String::fromUTF8 ("Waveforms \xc2\xb7 shared scale (no baseline yet \xe2\x80\x94 8-cell max)");
    const auto c = usableContrast (contrast);
    // Contrast is named only above 1 and is printed truncated to an integer, so 2.5 shows as 2.
    if (c > 1.01f)
        text << juce::String::fromUTF8 (" \xc2\xb7 contrast \xc3\x97") << (int) c;
    return text;
}

juce::String levelText (float peak, float loudnessSone)
{
    // The peak is floored at 1e-6 (-120 dB) so that log10 never sees 0; a peak of 0.25 prints as
    // -12 dB.
    const auto q = std::isfinite (peak) ? std::max (peak, 1.0e-6f) : 1.0e-6f;
    auto text = juce::String (juce::roundToInt (20.0f * std::log10 (q))) + " dB";
    // Loudness is appended only when it is positive and finite.
    if (loudnessSone > 0.0f && std::isfinite (loudnessSone))
        text << juce::String::fromUTF8 ("  \xc2\xb7  ") << soneText (loudnessSone) << " sn";
    return text;
}

CellGeometry cellGeometry (int areaWidth) noexcept
{
    // The width left after the gaps, split eight ways: 400 px gives (400 - 21) * 0.125 = 47.375.
    return { (float) (areaWidth - (numCells - 1) * cellGap) * 0.125f };
}

int centreY (juce::Rectangle<int> area) noexcept
{
    return area.getY() + area.getHeight() / 2;
}

float halfHeight (juce::Rectangle<int> area) noexcept
{
    // Keeps 16 px per half free for the texts; an area 100 px high gives a half height of 34.
    return std::max (0.0f, (float) area.getHeight() * 0.5f - 16.0f);
}
} // namespace korvath::ui::strip
