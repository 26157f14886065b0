/*
 * Turns a learned result's per-note statistics into loudness in phon, a target loudness and a
 * limited correction per note. computeNoteTargets converts each observed note's partial levels to
 * phon at its median, 10th- and 90th-percentile levels. It then picks the target as the median
 * observed phon, or the highest observed note's phon when that note is usable. Each observed
 * note's correction is its clamped difference from that target. Unobserved notes borrow
 * corrections from their observed neighbours. The RMS deviation from the target is kept before and
 * after correction.
 */
#include "editor/capture/NoteTargets.h"

#include "editor/monitor/NoteEvaluation.h"
#include "engine/learn/LoudnessModel.h"

#include <algorithm>
#include <cmath>

namespace korvath::ui
{
namespace
{
/** Unobserved entries take the mean of the nearest observed corrections on either side, or the one
    there is; entries filled here never serve as neighbours. */
void fillUnobservedCorrections (std::vector<NoteTarget>& entries)
{
    // `below` only ever moves to observed entries, and `above` skips unobserved ones, which is
    // what keeps filled entries out of the neighbour search. Example: observed corrections 1.0 at
    // index 2 and -2.0 at index 5 give -0.5 to indices 3 and 4. With no observed entry at all,
    // every correction stays 0.
    const auto count = (int) entries.size();
    int below = -1;
    for (int i = 0; i < count; ++i)
    {
        if (entries[(size_t) i].observed)
        {
            below = i;
            continue;
        }

        int above = i + 1;
        while (above < count && ! entries[(size_t) above].observed)
            ++above;

        const auto hasBelow = below >= 0;
        const auto hasAbove = above < count;
        if (hasBelow && hasAbove)
            entries[(size_t) i].correction = (entries[(size_t) below].correction + entries[(size_t) above].correction) * 0.5f;
        else if (hasBelow)
            entries[(size_t) i].correction = entries[(size_t) below].correction;
        else if (hasAbove)
            entries[(size_t) i].correction = entries[(size_t) above].correction;
    }
}
} // namespace

float limitedCorrection (float difference, const CorrectionLimits& limits) noexcept
{
    // NaN must be caught here, because both comparisons below are false for it and std::min would
    // pass it on. Infinities clamp like any other value: -inf gives -maxCutPhon.
    if (std::isnan (difference))
        return 0.0f;
    if (difference < -limits.maxCutPhon)
        return -limits.maxCutPhon;
    return std::min (limits.maxBoostPhon, difference);
}

float noteLoudnessPhon (const monitor::NoteStatistic& stat, float frequencyHz, float levelOffsetDb,
                        const CorrectionLimits& limits) noexcept
{
    // The negated test also rejects a NaN frequency, not just zero or negative ones.
    if (! (frequencyHz > 0.0f))
        return 0.0f;

    // Example: with the default 105 dB SPL at 0 dBFS, a fundamental at -20 dB with no offset is
    // taken as 85 dB SPL.
    const auto level = levelOffsetDb + limits.assumedSplAt0Dbfs;
    return learn::soneToPhon (noteSone (frequencyHz, level + stat.fundamentalDb, level + stat.secondHarmonicDb,
                                        level + stat.thirdHarmonicDb));
}

float medianObservedPhon (const NoteTargets& targets)
{
    std::vector<float> values;
    values.reserve (targets.entries.size());
    for (const auto& entry : targets.entries)
        if (entry.observed)
            values.push_back (entry.phon);

    if (values.empty())
        return 0.0f;

    // Index size/2 picks the upper middle. Example: phons {60, 70, 80, 90} give 80.
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

NoteTargets computeNoteTargets (const learn::LearnResult& result, TargetChoice choice, int highestObservedNote,
                                const CorrectionLimits& limits)
{
    NoteTargets targets;
    targets.lowestNote = result.lowestNote;
    targets.referenceLevel = result.referenceLevel;

    if (! result.isUsable())
        return targets;

    // Entries start as unobserved defaults, so notes skipped below keep observed false.
    targets.entries.resize (result.noteStats.size());
    for (size_t i = 0; i < result.noteStats.size(); ++i)
    {
        const auto& stat = result.noteStats[i];
        if (! stat.observed)
            continue;

        const auto frequency = noteFrequency (targets.lowestNote + (int) i);
        NoteTarget entry;
        entry.observed = true;
        entry.phon = noteLoudnessPhon (stat, frequency, 0.0f, limits);
        // The percentile offsets are taken relative to the median level, so phonLow and phonHigh
        // shift all three partials together.
        entry.phonLow = noteLoudnessPhon (stat, frequency, stat.p10LevelDb - stat.medianLevelDb, limits);
        entry.phonHigh = noteLoudnessPhon (stat, frequency, stat.p90LevelDb - stat.medianLevelDb, limits);

        // A loudness that overflowed would turn into a full boost or cut, and into the chart's range.
        if (std::isfinite (entry.phon) && std::isfinite (entry.phonLow) && std::isfinite (entry.phonHigh))
            targets.entries[i] = entry;
    }

    targets.targetPhon = medianObservedPhon (targets);
    // Computed in long long, so a far-off note number cannot overflow the subtraction or pass the
    // range check by wrapping.
    const auto highestIndex = (long long) highestObservedNote - targets.lowestNote;
    if (choice == TargetChoice::HighestNote && highestIndex >= 0 && highestIndex < (long long) targets.entries.size()
        && targets.entries[(size_t) highestIndex].observed)
        targets.targetPhon = targets.entries[(size_t) highestIndex].phon;

    double squaredBefore = 0.0;
    double squaredAfter = 0.0;
    int observedCount = 0;
    for (auto& entry : targets.entries)
    {
        if (! entry.observed)
            continue;

        // Example: target 80 and phon 75 give a difference of 5, clamped to a boost of 3, leaving
        // 2 phon after correction.
        entry.correction = limitedCorrection (targets.targetPhon - entry.phon, limits);
        const auto before = (double) entry.phon - targets.targetPhon;
        const auto after = (double) entry.phon + entry.correction - targets.targetPhon;
        squaredBefore += before * before;
        squaredAfter += after * after;
        ++observedCount;
    }

    fillUnobservedCorrections (targets.entries);

    if (observedCount > 0)
    {
        targets.loudnessDeviationBefore = (float) std::sqrt (squaredBefore / observedCount);
        targets.loudnessDeviationAfter = (float) std::sqrt (squaredAfter / observedCount);
    }

    // A usable result is valid even with no observed note; its target and deviations then stay 0.
    targets.valid = true;
    return targets;
}
} // namespace korvath::ui
