/*
 * Tests NoteHistory, which checks each pushed analysis event against the settings and stores
 * accepted events only once two or more of one note follow in a run. It trims stored events to a
 * time window on every push and ranks a band-weighted level, the confidence and the harmonic
 * levels per note into statistics. A reference built from full sorts checks those statistics after
 * random pushes, a clear and a weight change. The helpers findLongestObservedRun and
 * medianObservedLevel are tested on hand-built statistics.
 */
#include "engine/monitor/NoteHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using korvath::dsp::AnalysisEvent;
using korvath::monitor::findLongestObservedRun;
using korvath::monitor::medianObservedLevel;
using korvath::monitor::NoteHistory;
using korvath::monitor::NoteStatistic;

namespace
{
/** An event that passes every acceptance rule with the default settings. */
AnalysisEvent historyEvent (int note, double time, float confidence = 0.9f, float level = -20.0f)
{
    AnalysisEvent e;
    e.timeSeconds = time;
    e.pitchValid = true;
    e.midiNote = note;
    e.confidence = confidence;
    e.fullDb = level;
    e.lowBandDb = level;
    e.midBandDb = level;
    e.highBandDb = level;
    e.fundamentalDb = level;
    // The harmonics sit 6 and 12 dB under the fundamental, so at the default -20 dB they are -26
    // and -32 dB, the values WeightedLevelAndHarmonicMedians expects.
    e.secondHarmonicDb = level - 6.0f;
    e.thirdHarmonicDb = level - 12.0f;
    return e;
}

// Lists the notes of the stored events in storage order, so run storage can be compared with an
// expected sequence.
std::vector<int> historyNotes (const NoteHistory& h)
{
    std::vector<int> notes;
    for (const auto& e : h.getEvents())
        notes.push_back (e.midiNote);
    return notes;
}

/** Statistics straight from the stored events with full sorts, as an independent reference. */
std::vector<NoteStatistic> naiveStatistics (const NoteHistory& h)
{
    const auto& st = h.settings;
    // One slot per note from lowestNote to highestNote inclusive; setting highestNote to
    // lowestNote - 1 gives zero slots.
    std::vector<NoteStatistic> stats ((size_t) (st.highestNote - st.lowestNote + 1));

    // Picks rank trunc(q * (n - 1) + 0.5) of a sorted copy; for four values the median is rank 2,
    // the upper middle value, p10 is rank 0 and p90 is rank 3. It is called only when the note has
    // events, so the vector is never empty.
    auto pick = [] (std::vector<float> v, double q)
    {
        std::sort (v.begin(), v.end());
        return v[(size_t) (q * (double) (v.size() - 1) + 0.5)];
    };

    for (size_t i = 0; i < stats.size(); ++i)
    {
        std::vector<float> level, confidence, fundamental, second, third;
        for (const auto& e : h.getEvents())
        {
            // Events are matched by note alone, so a note outside the range never lands in any
            // slot.
            if (e.midiNote != st.lowestNote + (int) i)
                continue;
            // The level uses the current weights, so changing a weight alters the level of every
            // stored event, not only of later ones.
            level.push_back (st.lowBandWeight * e.lowBandDb + st.midBandWeight * e.midBandDb + st.highBandWeight * e.highBandDb);
            confidence.push_back (e.confidence);
            fundamental.push_back (e.fundamentalDb);
            second.push_back (e.secondHarmonicDb);
            third.push_back (e.thirdHarmonicDb);
        }

        if (level.empty())
            continue;

        auto& s = stats[i];
        // Each event counts as 0.085 s whatever its timestamp, so six events give 0.51 s.
        s.secondsObserved = 0.085 * (double) level.size();
        s.medianLevelDb = pick (level, 0.5);
        s.p10LevelDb = pick (level, 0.1);
        s.p90LevelDb = pick (level, 0.9);
        s.medianConfidence = pick (confidence, 0.5);
        s.fundamentalDb = pick (fundamental, 0.5);
        s.secondHarmonicDb = pick (second, 0.5);
        s.thirdHarmonicDb = pick (third, 0.5);
        // Both limits must hold; with the defaults five events give 0.425 s and fail, while six
        // events give 0.51 s and pass if the median confidence is at least 0.5.
        s.observed = s.secondsObserved >= st.minObservedSeconds && s.medianConfidence >= st.minNoteConfidence;
    }
    return stats;
}

// Builds statistics in which only the observed flag is set, one entry per flag, as input for the
// run and median helpers.
std::vector<NoteStatistic> observedFlags (std::initializer_list<int> flags)
{
    std::vector<NoteStatistic> stats;
    for (auto f : flags)
    {
        stats.emplace_back();
        stats.back().observed = f != 0;
    }
    return stats;
}
} // namespace

TEST (NoteHistoryTest, EmptyHistory)
{
    NoteHistory h;
    EXPECT_EQ (h.getSpanSeconds(), 0.0);

    const auto stats = h.computeNoteStatistics();
    // The default range gives 37 slots even with no events, each filled with -120 dB levels and
    // zero confidence.
    ASSERT_EQ (stats.size(), 37u);
    for (const auto& s : stats)
    {
        EXPECT_FALSE (s.observed);
        EXPECT_EQ (s.secondsObserved, 0.0);
        EXPECT_EQ (s.medianLevelDb, -120.0f);
        EXPECT_EQ (s.medianConfidence, 0.0f);
        EXPECT_EQ (s.p10LevelDb, -120.0f);
        EXPECT_EQ (s.p90LevelDb, -120.0f);
        EXPECT_EQ (s.thirdHarmonicDb, -120.0f);
    }

    // With no observed note, both ends of the run are -1 and the median level falls back to -120
    // dB.
    const auto run = findLongestObservedRun (stats, 12);
    EXPECT_EQ (run.firstNote, -1);
    EXPECT_EQ (run.lastNote, -1);
    EXPECT_EQ (medianObservedLevel (stats), -120.0f);
}

TEST (NoteHistoryTest, AcceptanceRule)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        void (*change) (AnalysisEvent&, float);
        float value;
        bool accepted;
    };

    // The floor is exclusive: -72 dB is rejected and -71.99 dB is accepted, with the fundamental
    // moved along so only the floor decides. A confidence of exactly 0.4 passes. The fundamental
    // must lie less than 25 dB under the full level. Note 0 is accepted even though it is below
    // the statistics range. Any NaN or infinite level or confidence rejects the event.
    const Case cases[] = {
        { "fullDb at the floor", [] (AnalysisEvent& e, float v) { e.fullDb = v; e.fundamentalDb = v; }, -72.0f, false },
        { "fullDb just above the floor", [] (AnalysisEvent& e, float v) { e.fullDb = v; e.fundamentalDb = v; }, -71.99f, true },
        { "pitch not valid", [] (AnalysisEvent& e, float) { e.pitchValid = false; }, 0.0f, false },
        { "no note", [] (AnalysisEvent& e, float) { e.midiNote = -1; }, 0.0f, false },
        { "note 0", [] (AnalysisEvent& e, float) { e.midiNote = 0; }, 0.0f, true },
        { "confidence exactly the minimum", [] (AnalysisEvent& e, float v) { e.confidence = v; }, 0.4f, true },
        { "confidence below the minimum", [] (AnalysisEvent& e, float v) { e.confidence = v; }, 0.399f, false },
        { "fundamental exactly the window below", [] (AnalysisEvent& e, float v) { e.fundamentalDb = e.fullDb - v; }, 25.0f, false },
        { "fundamental just inside the window", [] (AnalysisEvent& e, float v) { e.fundamentalDb = e.fullDb - v; }, 24.9f, true },
        { "NaN full level", [] (AnalysisEvent& e, float v) { e.fullDb = v; }, nan, false },
        { "NaN fundamental", [] (AnalysisEvent& e, float v) { e.fundamentalDb = v; }, nan, false },
        { "NaN confidence", [] (AnalysisEvent& e, float v) { e.confidence = v; }, nan, false },
        { "NaN low band", [] (AnalysisEvent& e, float v) { e.lowBandDb = v; }, nan, false },
        { "NaN mid band", [] (AnalysisEvent& e, float v) { e.midBandDb = v; }, nan, false },
        { "infinite high band", [] (AnalysisEvent& e, float v) { e.highBandDb = v; }, -inf, false },
        { "NaN second harmonic", [] (AnalysisEvent& e, float v) { e.secondHarmonicDb = v; }, nan, false },
        { "infinite third harmonic", [] (AnalysisEvent& e, float v) { e.thirdHarmonicDb = v; }, inf, false },
        { "infinite full level", [] (AnalysisEvent& e, float v) { e.fullDb = v; }, inf, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoteHistory h;
        auto first = historyEvent (40, 0.0);
        auto second = historyEvent (40, 0.1);
        c.change (first, c.value);
        c.change (second, c.value);
        h.push (first);
        h.push (second);
        // Two accepted events of one note complete a run and store both; a rejected one breaks it.
        EXPECT_EQ (h.getEvents().size(), c.accepted ? 2u : 0u);
        EXPECT_EQ (h.getRunLength(), c.accepted ? 2 : 0);
        // After a rejection the run holds no note (-1) and has length 0.
        EXPECT_EQ (h.getRunNote(), c.accepted ? second.midiNote : -1);
    }
}

TEST (NoteHistoryTest, RunStorage)
{
    NoteHistory h;
    h.push (historyEvent (40, 0.0));
    h.push (historyEvent (40, 0.1, 0.1f)); // rejected: breaks the run
    // The first event was never stored on its own, and the rejection after it ends its run, so
    // nothing is kept.
    EXPECT_TRUE (h.getEvents().empty());

    h.clear();
    double t = 0.0;
    for (int note : { 40, 40 })
        h.push (historyEvent (note, t += 0.085));
    EXPECT_EQ (historyNotes (h), (std::vector<int> { 40, 40 }));
    EXPECT_DOUBLE_EQ (h.getEvents()[0].timeSeconds, 0.085);
    EXPECT_DOUBLE_EQ (h.getEvents()[1].timeSeconds, 0.17);

    // A third event of the same note extends the stored run and is stored at once.
    h.push (historyEvent (40, t += 0.085));
    EXPECT_EQ (h.getEvents().size(), 3u);

    // A lone 41 between 40s starts a run that the next 40 ends at length one, so neither is stored
    // and the run now holds a single 40.
    h.push (historyEvent (41, t += 0.085));
    h.push (historyEvent (40, t += 0.085));
    EXPECT_EQ (historyNotes (h), (std::vector<int> { 40, 40, 40 }));
    EXPECT_EQ (h.getRunNote(), 40);
    EXPECT_EQ (h.getRunLength(), 1);

    h.clear();
    EXPECT_TRUE (h.getEvents().empty());
    EXPECT_EQ (h.getRunNote(), -1);
    EXPECT_EQ (h.getRunLength(), 0);
}

TEST (NoteHistoryTest, TrimsAtExactlyTheWindowAndOnRejectedEvents)
{
    // An event is kept while the newest time minus its own is at most 300 s: at 300.001 only the
    // 0.0 event goes, at 300.2 the 0.2 event stays at exactly 300 s, and at 301 all three go.
    struct Case { double newest; size_t kept; };
    for (auto c : { Case { 300.0, 3u }, Case { 300.001, 2u }, Case { 300.2, 1u }, Case { 301.0, 0u } })
    {
        SCOPED_TRACE (c.newest);
        NoteHistory h;
        for (double t : { 0.0, 0.1, 0.2 })
            h.push (historyEvent (40, t));
        ASSERT_EQ (h.getEvents().size(), 3u);
        EXPECT_DOUBLE_EQ (h.getSpanSeconds(), 0.2);

        // The newest event is rejected but still trims, so trimming uses the time of every pushed
        // event, not just the accepted ones.
        auto rejected = historyEvent (40, c.newest);
        rejected.pitchValid = false;
        h.push (rejected);
        EXPECT_EQ (h.getEvents().size(), c.kept);
    }

    NoteHistory h;
    h.push (historyEvent (40, 0.0));
    h.push (historyEvent (40, 5.0));
    // The smaller window applies on the next push: at 14 s the 0 s event is 14 s old and dropped,
    // the 5 s event is 9 s old and kept, and 14 s joins the run.
    h.settings.windowSeconds = 10.0f;
    h.push (historyEvent (40, 14.0));
    EXPECT_EQ (historyNotes (h).size(), 2u);
    EXPECT_DOUBLE_EQ (h.getSpanSeconds(), 9.0);
}

TEST (NoteHistoryTest, QuantileRanks)
{
    // Expected values are ranks of the raw levels and are checked after scaling by the default
    // low-band weight of 0.5. For { 9, 1 } the median is rank trunc(0.5 + 0.5) = 1, so 9. For ten
    // values p10 is rank trunc(0.9 + 0.5) = 1, so 2.
    struct Case { std::vector<float> levels; float p10, median, p90; };
    const Case cases[] = {
        { { 1, 2, 3, 4 }, 1, 3, 4 },
        { { 4, 1, 3, 2 }, 1, 3, 4 },
        { { 3, 8, 5 }, 3, 5, 8 },
        { { 9, 1 }, 1, 9, 9 },
        { { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }, 2, 6, 9 },
        { { 5, 3, 1, 2, 4 }, 1, 3, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.levels));
        NoteHistory h;
        double t = 0.0;
        for (auto level : c.levels)
        {
            // Only the low band varies; its weight scales every level alike, so ranks are unchanged.
            auto e = historyEvent (30, t += 0.085);
            e.lowBandDb = level;
            e.midBandDb = 0.0f;
            e.highBandDb = 0.0f;
            // Confidence and fundamental rise with the level, so their medians fall at the level's
            // median rank. Confidence never drops below 0.41, which keeps every event accepted.
            e.confidence = 0.4f + 0.01f * level;
            e.fundamentalDb = -30.0f + level;
            h.push (e);
        }

        // Note 30 is slot 18 because the range starts at note 12.
        const auto s = h.computeNoteStatistics()[30 - 12];
        EXPECT_FLOAT_EQ (s.p10LevelDb, 0.5f * c.p10);
        EXPECT_FLOAT_EQ (s.medianLevelDb, 0.5f * c.median);
        EXPECT_FLOAT_EQ (s.p90LevelDb, 0.5f * c.p90);
        EXPECT_FLOAT_EQ (s.medianConfidence, 0.4f + 0.01f * c.median);
        EXPECT_FLOAT_EQ (s.fundamentalDb, -30.0f + c.median);
    }
}

TEST (NoteHistoryTest, WeightedLevelAndHarmonicMedians)
{
    NoteHistory h;
    auto e = historyEvent (48, 0.0);
    e.lowBandDb = -10.0f;
    e.midBandDb = -20.0f;
    e.highBandDb = -40.0f;
    h.push (e);
    e.timeSeconds = 0.1;
    h.push (e);

    const auto stats = h.computeNoteStatistics();
    // The last slot is note 48, the top of the default range.
    const auto& s = stats.back();
    // Weights 0.5, 0.35 and 0.15 on -10, -20 and -40 dB give -5 - 7 - 6 = -18 dB.
    EXPECT_FLOAT_EQ (s.medianLevelDb, 0.5f * -10.0f + 0.35f * -20.0f + 0.15f * -40.0f);
    EXPECT_FLOAT_EQ (s.secondHarmonicDb, -26.0f);
    EXPECT_FLOAT_EQ (s.thirdHarmonicDb, -32.0f);
    // Two events count 2 × 0.085 = 0.17 s, not the 0.1 s between their timestamps.
    EXPECT_NEAR (s.secondsObserved, 0.17, 1e-12);
}

TEST (NoteHistoryTest, ObservedRule)
{
    struct Case { int events; float confidence; bool observed; };
    // Five events give 0.425 s, under the 0.5 s minimum, and six give 0.51 s. A confidence of 0.5
    // meets the note minimum exactly, while 0.45 misses it.
    for (auto c : { Case { 5, 0.9f, false }, Case { 6, 0.9f, true }, Case { 6, 0.5f, true }, Case { 6, 0.45f, false } })
    {
        SCOPED_TRACE (c.events);
        NoteHistory h;
        for (int i = 0; i < c.events; ++i)
            h.push (historyEvent (40, i * 0.085, c.confidence));

        const auto s = h.computeNoteStatistics()[40 - 12];
        EXPECT_NEAR (s.secondsObserved, 0.085 * c.events, 1e-12);
        EXPECT_EQ (s.observed, c.observed);
    }
}

TEST (NoteHistoryTest, NotesOutsideTheRangeCountForSpanButNotStatistics)
{
    NoteHistory h;
    // Note 60 lies above the range and note 11 below it; both still form stored runs, so the span
    // runs from 0 to 1.7 s.
    for (int i = 0; i < 8; ++i)
        h.push (historyEvent (60, i * 0.1));
    for (int i = 0; i < 8; ++i)
        h.push (historyEvent (11, 1.0 + i * 0.1));

    EXPECT_EQ (h.getEvents().size(), 16u);
    EXPECT_DOUBLE_EQ (h.getSpanSeconds(), 1.7);
    for (const auto& s : h.computeNoteStatistics())
        EXPECT_EQ (s.secondsObserved, 0.0);

    // An inverted range yields an empty result, not 37 empty slots.
    h.settings.highestNote = h.settings.lowestNote - 1;
    EXPECT_TRUE (h.computeNoteStatistics().empty());
}

TEST (NoteHistoryTest, StatisticsFollowNewEventsClearAndSettings)
{
    NoteHistory h;
    for (int i = 0; i < 6; ++i)
        h.push (historyEvent (40, i * 0.085));
    EXPECT_TRUE (h.computeNoteStatistics()[28].observed);
    // Querying again with nothing changed must give the same answer.
    EXPECT_TRUE (h.computeNoteStatistics()[28].observed);

    // Six events give 0.51 s, which no longer meets the raised 1 s minimum.
    h.settings.minObservedSeconds = 1.0f;
    EXPECT_FALSE (h.computeNoteStatistics()[28].observed);

    // Raising lowestNote to 40 leaves notes 40 to 48, nine slots, with note 40 in slot 0.
    h.settings.lowestNote = 40;
    EXPECT_EQ (h.computeNoteStatistics().size(), 9u);
    EXPECT_NEAR (h.computeNoteStatistics()[0].secondsObserved, 0.51, 1e-12);

    // A seventh event of note 40 extends the run and adds another 0.085 s.
    h.push (historyEvent (40, 0.6));
    EXPECT_NEAR (h.computeNoteStatistics()[0].secondsObserved, 0.595, 1e-12);

    h.clear();
    EXPECT_EQ (h.computeNoteStatistics()[0].secondsObserved, 0.0);
}

TEST (NoteHistoryTest, IncrementalStatisticsMatchAFullRecount)
{
    // Queried after every push, the history only re-ranks the notes that changed; it must agree with a full recount.
    std::mt19937 random (7);
    std::uniform_int_distribution<int> noteDist (9, 52), runDist (1, 9);
    std::uniform_real_distribution<float> levelDist (-60.0f, -5.0f), confidenceDist (0.3f, 1.0f);

    NoteHistory queried;
    // A 20 s window is far shorter than the total pushed time, so trimming happens throughout.
    queried.settings.windowSeconds = 20.0f;
    double t = 0.0;

    for (int checkpoint = 0; checkpoint < 12; ++checkpoint)
    {
        for (int run = 0; run < 30; ++run)
        {
            const auto note = noteDist (random);
            for (int i = runDist (random); i > 0; --i)
            {
                auto e = historyEvent (note, t += 0.085, confidenceDist (random), levelDist (random));
                e.lowBandDb = levelDist (random);
                e.highBandDb = levelDist (random);
                e.thirdHarmonicDb = levelDist (random);
                queried.push (e);
                queried.computeNoteStatistics();
            }
        }

        // Neither the clear nor the weight change comes with a push, so the next query must still
        // reflect them.
        if (checkpoint == 5)
            queried.clear();
        if (checkpoint == 8)
            queried.settings.midBandWeight = 0.2f;

        const auto expected = naiveStatistics (queried);
        const auto actual = queried.computeNoteStatistics();
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (actual[i].observed, expected[i].observed);
            // The comparison is exact, so the history must use the same weighted sum and the same
            // rank rule as the reference.
            EXPECT_EQ (actual[i].secondsObserved, expected[i].secondsObserved);
            EXPECT_EQ (actual[i].medianLevelDb, expected[i].medianLevelDb);
            EXPECT_EQ (actual[i].p10LevelDb, expected[i].p10LevelDb);
            EXPECT_EQ (actual[i].p90LevelDb, expected[i].p90LevelDb);
            EXPECT_EQ (actual[i].medianConfidence, expected[i].medianConfidence);
            EXPECT_EQ (actual[i].fundamentalDb, expected[i].fundamentalDb);
            EXPECT_EQ (actual[i].secondHarmonicDb, expected[i].secondHarmonicDb);
            EXPECT_EQ (actual[i].thirdHarmonicDb, expected[i].thirdHarmonicDb);
        }
    }
}

TEST (NoteHistoryTest, LongestObservedRun)
{
    struct Case { std::vector<NoteStatistic> stats; int base, first, last; };
    // A run is a stretch of consecutive observed slots, and base is added to the slot index to
    // give the note. On a tie the earlier run wins: the first case has two runs of two and reports
    // 13 to 14.
    const Case cases[] = {
        { observedFlags ({ 0, 1, 1, 0, 1, 1, 0 }), 12, 13, 14 },
        { observedFlags ({ 0, 1, 0, 1, 1, 1 }), 12, 15, 17 },
        { observedFlags ({ 1, 1, 1 }), 20, 20, 22 },
        { observedFlags ({ 0, 0 }), 12, -1, -1 },
        { observedFlags ({ 1 }), 0, 0, 0 },
        { {}, 12, -1, -1 },
    };

    for (const auto& c : cases)
    {
        const auto r = findLongestObservedRun (c.stats, c.base);
        EXPECT_EQ (r.firstNote, c.first);
        EXPECT_EQ (r.lastNote, c.last);
    }
}

TEST (NoteHistoryTest, MedianObservedLevel)
{
    // Only observed entries count; -30 and -20 give -20, the upper of the two.
    auto stats = observedFlags ({ 1, 0, 1 });
    stats[0].medianLevelDb = -30.0f;
    stats[1].medianLevelDb = 10.0f;
    stats[2].medianLevelDb = -20.0f;
    EXPECT_EQ (medianObservedLevel (stats), -20.0f);

    stats[1].observed = true;
    // Now -30, -20 and 10 count, and -20 is the middle value.
    EXPECT_EQ (medianObservedLevel (stats), -20.0f);

    stats.push_back (stats[1]);
    stats.back().medianLevelDb = -40.0f;
    // With -40, -30, -20 and 10 the upper of the middle pair, -20, is returned.
    EXPECT_EQ (medianObservedLevel (stats), -20.0f);
    EXPECT_EQ (medianObservedLevel (observedFlags ({ 0, 0 })), -120.0f);
}
