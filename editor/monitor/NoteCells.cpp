/*
 * Turns per-note statistics into the note map's cells. Each cell holds the note's category, its
 * source and reproduced level as positions on a 0 to 1 scale, and its median and percentile levels
 * in dB and in sone. The scale is anchored at the median observed level of all notes. Loudness is
 * computed from the fundamental and the second and third harmonics, each shifted by the profile's
 * attenuation at its own frequency plus the assumed SPL. The overload that fills a given result
 * clears and reuses its storage.
 */
#include "editor/monitor/NoteCells.h"

#include "editor/look/FiniteValue.h"
#include "editor/monitor/NoteEvaluation.h"

#include <cmath>
#include <tuple>

namespace korvath::ui
{
bool NoteCell::operator== (const NoteCell& other) const noexcept
{
    // Equality covers every stored field, floats compared exactly.
    return observed == other.observed && category == other.category
        && std::tie (sourceLevel, reproduceLevel, medianDb, p10Db, p90Db, medianSone, p10Sone, p90Sone)
               == std::tie (other.sourceLevel, other.reproduceLevel, other.medianDb, other.p10Db, other.p90Db,
                            other.medianSone, other.p10Sone, other.p90Sone);
}

float levelScaleBase (float medianObservedDb) noexcept
{
    // The base lies one span below the reference level, so the reference maps to 1.0 and levels a
    // half span below it map to 0.5. A median at or below -119 dB, such as -120 with nothing
    // observed, falls back to a -20 dB reference.
    return (medianObservedDb > -119.0f ? medianObservedDb : -20.0f) - levelScaleSpanDb;
}

float levelOnScale (float levelDb, float base) noexcept
{
    const auto position = (levelDb - base) / levelScaleSpanDb;
    // Levels outside the span are clamped. A position that is not finite, such as one from a level
    // of minus infinity, maps to 0.
    return std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;
}

float noteLoudness (int midiNote, const monitor::NoteStatistic& statistic, const dsp::PlaybackProfile& profile,
                    float assumedSplAt0Dbfs, float raiseDb) noexcept
{
    const auto f = noteFrequency (midiNote);
    const auto level = [&] (float partialHz, float partialDb)
    {
        // Each partial is raised by the same raiseDb, so a percentile shifts the whole note
        // without changing its harmonic balance.
        return assumedSplAt0Dbfs + profileAttenuationDb (partialHz, profile) + partialDb + raiseDb;
    };

    return noteSone (f, level (f, statistic.fundamentalDb), level (2.0f * f, statistic.secondHarmonicDb),
                     level (3.0f * f, statistic.thirdHarmonicDb));
}

NoteMapCells buildNoteCells (const std::vector<monitor::NoteStatistic>& statistics, int lowestNote,
                             const dsp::PlaybackProfile& profile, float assumedSplAt0Dbfs)
{
    NoteMapCells result;
    buildNoteCells (statistics, lowestNote, profile, assumedSplAt0Dbfs, result);
    return result;
}

void buildNoteCells (const std::vector<monitor::NoteStatistic>& statistics, int lowestNote, const dsp::PlaybackProfile& profile,
                     float assumedSplAt0Dbfs, NoteMapCells& result)
{
    result.cells.clear();
    result.cells.reserve (statistics.size());
    // Reset so that a reused result keeps no range from an earlier build; the loop treats a
    // negative firstNote as not yet set.
    result.reproducibleRange = {};
    result.medianObservedDb = monitor::medianObservedLevel (statistics);
    const auto base = levelScaleBase (result.medianObservedDb);

    for (size_t i = 0; i < statistics.size(); ++i)
    {
        const auto& s = statistics[i];
        // Entry i belongs to note lowestNote + i.
        const auto note = lowestNote + (int) i;
        const auto f = noteFrequency (note);

        NoteCell cell;
        cell.observed = s.observed;
        cell.category = noteCategory (f, profile);
        cell.sourceLevel = levelOnScale (s.medianLevelDb, base);
        // The reproduced level is the median after the profile's attenuation at the fundamental.
        cell.reproduceLevel = levelOnScale (profileAttenuationDb (f, profile) + s.medianLevelDb, base);
        cell.medianDb = finiteOr (s.medianLevelDb, -120.0f);
        // A missing percentile falls back to the median, so such a cell shows no spread.
        cell.p10Db = finiteOr (s.p10LevelDb, cell.medianDb);
        cell.p90Db = finiteOr (s.p90LevelDb, cell.medianDb);
        cell.medianSone = finiteOr (noteLoudness (note, s, profile, assumedSplAt0Dbfs), 0.0f);
        // The percentile's offset from the median is passed as raiseDb to get that percentile's
        // loudness.
        cell.p10Sone = finiteOr (noteLoudness (note, s, profile, assumedSplAt0Dbfs, s.p10LevelDb - s.medianLevelDb), 0.0f);
        cell.p90Sone = finiteOr (noteLoudness (note, s, profile, assumedSplAt0Dbfs, s.p90LevelDb - s.medianLevelDb), 0.0f);
        result.cells.push_back (cell);

        // The range runs from the first to the last directly reproducible note, so notes of other
        // categories between them still fall inside it.
        if (cell.category == directlyReproducible)
        {
            if (result.reproducibleRange.firstNote < 0)
                result.reproducibleRange.firstNote = note;
            result.reproducibleRange.lastNote = note;
        }
    }
}
} // namespace korvath::ui
