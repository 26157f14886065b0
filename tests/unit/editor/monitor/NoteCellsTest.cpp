/*
 * Checks how buildNoteCells turns per-note statistics into the cells of the note map. These
 * include source and reproduce levels placed on a level scale, median and percentile sone, a
 * category per note, the directly reproducible note range and the median observed level.
 * levelScaleBase and levelOnScale define the 0-to-1 scale from the median observed level. A last
 * case rebuilds an existing map in place and compares it with a fresh build. Another case feeds
 * non-finite inputs and requires every cell value to stay finite.
 */
#include "editor/monitor/NoteCells.h"
#include "editor/monitor/NoteEvaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvath::ui;
using korvath::dsp::PlaybackProfile;
using korvath::monitor::NoteStatistic;

namespace
{
const PlaybackProfile studioMonitor { 40.0f, 18.0f, 80.0f };

// The percentiles and partials sit at fixed offsets from the median: p10 is 4 dB below and p90 3
// dB above it, and the fundamental, second and third harmonics are 2, 8 and 14 dB below it.
NoteStatistic observedAt (float medianDb)
{
    NoteStatistic s;
    s.observed = true;
    s.secondsObserved = 1.0;
    s.medianLevelDb = medianDb;
    s.p10LevelDb = medianDb - 4.0f;
    s.p90LevelDb = medianDb + 3.0f;
    s.fundamentalDb = medianDb - 2.0f;
    s.secondHarmonicDb = medianDb - 8.0f;
    s.thirdHarmonicDb = medianDb - 14.0f;
    return s;
}
} // namespace

TEST (NoteCells, LevelScaleFollowsTheMedianObservedLevel)
{
    // Nothing observed: the scale runs from -38 to -20 dB.
    EXPECT_FLOAT_EQ (levelScaleBase (-120.0f), -38.0f);
    // With -120 standing for "nothing observed", the base is -38, the scale spans 18 dB up to -20,
    // and -29 lands halfway.
    EXPECT_FLOAT_EQ (levelOnScale (-29.0f, levelScaleBase (-120.0f)), 0.5f);

    struct Case { float levelDb; float position; };
    // A median of -30 gives a base of -48, so -39 maps to 0.5. Levels outside -48..-30 are
    // clamped, and NaN or any infinity maps to 0.
    const auto base = levelScaleBase (-30.0f);
    for (const auto& c : { Case { -48.0f, 0.0f }, Case { -60.0f, 0.0f }, Case { -39.0f, 0.5f }, Case { -30.0f, 1.0f },
                           Case { -10.0f, 1.0f }, Case { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                           Case { std::numeric_limits<float>::infinity(), 0.0f } })
        EXPECT_FLOAT_EQ (levelOnScale (c.levelDb, base), c.position) << c.levelDb;
}

TEST (NoteCells, CellsCarryLevelsLoudnessAndCategories)
{
    std::vector<NoteStatistic> stats (37);
    // Entries 4, 21, 22 and 23 are E0, A1, A#1 and B1.
    stats[16 - 12] = observedAt (-30.0f); // E0, 20.6 Hz: far below the profile's low limit
    stats[33 - 12] = observedAt (-30.0f); // A1, 55 Hz
    stats[34 - 12] = observedAt (-42.0f);
    stats[35 - 12].secondsObserved = 0.17; // heard, not observed: filled all the same

    const auto map = buildNoteCells (stats, 12, studioMonitor, 105.0f);
    ASSERT_EQ (map.cells.size(), 37u);
    // The first note at or above the 40 Hz low limit and the last note at or below the 80 Hz sub
    // top.
    EXPECT_EQ (map.reproducibleRange.firstNote, 28); // 41.2 Hz
    EXPECT_EQ (map.reproducibleRange.lastNote, 39);  // 77.8 Hz; E2 at 82.4 Hz is above the sub top
    EXPECT_EQ (map.medianObservedDb, -30.0f); // the upper median of -42, -30 and -30; the heard note does not count
    // With nothing observed, the median is -120, which levelScaleBase turns into the -38 base.
    EXPECT_EQ (buildNoteCells (std::vector<NoteStatistic> (37), 12, studioMonitor, 105.0f).medianObservedDb, -120.0f);

    const auto& a1 = map.cells[33 - 12];
    EXPECT_TRUE (a1.observed);
    EXPECT_EQ (a1.category, directlyReproducible);
    EXPECT_FLOAT_EQ (a1.sourceLevel, 1.0f); // at the median observed level (-30, the upper middle)
    EXPECT_FLOAT_EQ (a1.reproduceLevel, 1.0f);
    // -42 dB on the scale based at -48 sits 6 of its 18 dB up.
    EXPECT_FLOAT_EQ (map.cells[34 - 12].sourceLevel, 6.0f / 18.0f);
    EXPECT_FLOAT_EQ (a1.medianSone, noteLoudness (33, stats[21], studioMonitor, 105.0f));
    EXPECT_LT (a1.p10Sone, a1.medianSone);
    EXPECT_GT (a1.p90Sone, a1.medianSone);
    // The extra 3 dB argument matches observedAt's p90, 3 dB above the median.
    EXPECT_FLOAT_EQ (a1.p90Sone, noteLoudness (33, stats[21], studioMonitor, 105.0f, 3.0f));

    const auto& e0 = map.cells[16 - 12];
    EXPECT_EQ (e0.category, belowPlaybackRange);
    EXPECT_FLOAT_EQ (e0.sourceLevel, 1.0f);
    // The reproduce level is the source level shifted by the profile's attenuation on the same
    // scale. With base -48, -30 dB plus an attenuation a lands at (18 + a) / 18, which is roughly
    // 0.04 for E0's roughly -17.2 dB.
    EXPECT_NEAR (e0.reproduceLevel, (18.0f + profileAttenuationDb (noteFrequency (16), studioMonitor)) / 18.0f, 1e-5f);
    EXPECT_LT (e0.medianSone, a1.medianSone);

    EXPECT_FALSE (map.cells[35 - 12].observed);
    // E2 has no statistic yet still gets a category, because categories follow the note's
    // frequency, not observation.
    EXPECT_EQ (map.cells[40 - 12].category, octaveDownEligible);

    // A sub top below the low limit reproduces nothing.
    const auto none = buildNoteCells (stats, 12, { 60.0f, 18.0f, 50.0f }, 105.0f);
    EXPECT_EQ (none.reproducibleRange.firstNote, -1);
    EXPECT_EQ (none.reproducibleRange.lastNote, -1);

    // A map built again in place, as the monitor page reuses its own, holds what a fresh one holds.
    NoteMapCells reused = map;
    buildNoteCells (std::vector<NoteStatistic> (30), 12, { 60.0f, 18.0f, 50.0f }, 105.0f, reused);
    const auto fresh = buildNoteCells (std::vector<NoteStatistic> (30), 12, { 60.0f, 18.0f, 50.0f }, 105.0f);
    EXPECT_EQ (reused.cells, fresh.cells);
    EXPECT_EQ (reused.reproducibleRange.firstNote, -1);
    EXPECT_EQ (reused.medianObservedDb, fresh.medianObservedDb);
}

TEST (NoteCells, ValuesThatAreNotFiniteNeverReachACell)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Each entry is observed, so every cell goes through the level and loudness paths.
    std::vector<NoteStatistic> stats (37, observedAt (-30.0f));
    stats[5].medianLevelDb = nan;
    stats[6].p90LevelDb = inf;
    stats[7].fundamentalDb = nan;
    stats[7].secondHarmonicDb = inf;
    stats[8].p10LevelDb = -inf;

    // A NaN assumed SPL is also tried, so loudness must stay finite even when the reference level
    // is unusable.
    for (const auto assumedSpl : { 105.0f, nan })
        for (const auto& c : buildNoteCells (stats, 12, studioMonitor, assumedSpl).cells)
            for (const auto v : { c.sourceLevel, c.reproduceLevel, c.medianDb, c.p10Db, c.p90Db, c.medianSone, c.p10Sone, c.p90Sone })
                EXPECT_TRUE (std::isfinite (v));
}
