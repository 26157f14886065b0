#pragma once

#include "engine/records/PlaybackProfile.h"
#include "engine/monitor/NoteHistory.h"
#include "engine/records/NoteStatistic.h"

#include <vector>

namespace korvath::ui
{
/** One column of the note map: how strongly a note was heard, what the profile leaves of it and its
    level and loudness spread. Every value is finite. */
struct NoteCell
{
    bool observed = false;
    float sourceLevel = 0.0f;    // 0..1 over the 18 dB below the median observed level
    float reproduceLevel = 0.0f; // the same after the profile's attenuation
    int category = 3;
    float medianDb = -120.0f;
    float p10Db = -120.0f;
    float p90Db = -120.0f;
    float medianSone = 0.0f;
    float p10Sone = 0.0f;
    float p90Sone = 0.0f;

    bool operator== (const NoteCell& other) const noexcept;
    bool operator!= (const NoteCell& other) const noexcept { return ! (*this == other); }
};

/** The map's level scale spans this many dB below the median observed level. */
constexpr float levelScaleSpanDb = 18.0f;

/** Bottom of the level scale: 18 dB below the median observed level, or below -20 dB while nothing is observed. */
float levelScaleBase (float medianObservedDb) noexcept;

/** A level's place on the scale from base to base + 18 dB, clamped to 0..1 (0 for a level that is not finite). */
float levelOnScale (float levelDb, float base) noexcept;

/** The note's loudness through the profile at the playback level: its three partials at
    assumedSplAt0Dbfs + the profile's attenuation + the statistic's level, each raised by raiseDb. */
float noteLoudness (int midiNote, const monitor::NoteStatistic& statistic, const dsp::PlaybackProfile& profile,
                    float assumedSplAt0Dbfs, float raiseDb = 0.0f) noexcept;

/** The note map's columns for one set of statistics. */
struct NoteMapCells
{
    std::vector<NoteCell> cells;
    monitor::NoteRunRange reproducibleRange; // first and last note of category 1
    float medianObservedDb = -120.0f;        // the level scale's reference, as monitor::medianObservedLevel gives it
};

NoteMapCells buildNoteCells (const std::vector<monitor::NoteStatistic>& statistics, int lowestNote,
                             const dsp::PlaybackProfile& profile, float assumedSplAt0Dbfs);

/** The same into a map kept by the caller, whose cells' memory is reused: a tick allocates nothing. */
void buildNoteCells (const std::vector<monitor::NoteStatistic>& statistics, int lowestNote, const dsp::PlaybackProfile& profile,
                     float assumedSplAt0Dbfs, NoteMapCells& result);
} // namespace korvath::ui
