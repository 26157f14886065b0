/*
 * Keeps accepted analysis events within a time window and derives per-note statistics from them.
 * push filters each event and holds the first event of a note's run until a second one follows; it
 * then stores the run and trims by time. Once the per-note value deques are built, store and
 * dropOldest keep them in step with the event deque. computeNoteStatistics builds them lazily,
 * rebuilds them after a relevant settings change, and re-ranks only changed notes.
 */
#include "engine/monitor/NoteHistory.h"

#include <algorithm>
#include <cmath>

namespace korvath::monitor
{
namespace
{
// Each stored event counts as this much observation time: 12 events give 1.02 s.
constexpr double secondsPerEvent = 0.085;

// Only these fields change the per-note values or the observed verdict; the other thresholds apply
// to events as they arrive.
bool affectsStatistics (const MonitorSettings& a, const MonitorSettings& b) noexcept
{
    return a.lowestNote != b.lowestNote || a.highestNote != b.highestNote
        || a.lowBandWeight != b.lowBandWeight || a.midBandWeight != b.midBandWeight
        || a.highBandWeight != b.highBandWeight || a.minObservedSeconds != b.minObservedSeconds
        || a.minNoteConfidence != b.minNoteConfidence;
}

/** Element of rank int (q (m - 1) + 0.5) in ascending order; partially reorders the values. */
float quantile (std::vector<float>& values, double q)
{
    // With 10 values, q 0.5 gives rank 5, q 0.1 gives rank 1 and q 0.9 gives rank 8. Requires a
    // non-empty vector.
    const auto rank = (std::ptrdiff_t) (q * (double) (values.size() - 1) + 0.5);
    std::nth_element (values.begin(), values.begin() + rank, values.end());
    return values[(size_t) rank];
}
} // namespace

bool NoteHistory::accepts (const dsp::AnalysisEvent& e) const noexcept
{
    // Every level feeds a ranking or a weighted sum later on, so a single non-finite value disqualifies the event.
    for (auto v : { e.confidence, e.fullDb, e.lowBandDb, e.midBandDb, e.highBandDb,
                    e.fundamentalDb, e.secondHarmonicDb, e.thirdHarmonicDb })
        if (! std::isfinite (v))
            return false;

    return e.fullDb > settings.floorDb
        && e.pitchValid
        && e.midiNote >= 0
        && e.confidence >= settings.minEventConfidence
        && e.fundamentalDb > e.fullDb - settings.harmonicWindowDb;
}

void NoteHistory::push (const dsp::AnalysisEvent& event)
{
    if (! accepts (event))
    {
        // A rejected event breaks the run, so a held first event is never stored.
        runNote = -1;
        runLength = 0;
    }
    else if (event.midiNote == runNote)
    {
        // The second event of a run stores the held first one before itself, keeping time order.
        if (++runLength == 2)
            store (runFirstEvent);

        store (event);
    }
    else
    {
        // A new note starts a run of one and its event is only held; a held event of the previous
        // note is discarded.
        runNote = event.midiNote;
        runLength = 1;
        runFirstEvent = event;
    }

    // Trimming runs for every event, accepted or not, against the incoming time: with a 10 s
    // window, an event at 25 s drops stored events from before 15 s.
    while (! events.empty() && event.timeSeconds - events.front().timeSeconds > (double) settings.windowSeconds)
        dropOldest();
}

void NoteHistory::clear()
{
    events.clear();
    runNote = -1;
    runLength = 0;

    // Marked changed so the next statistics call resets each note to an empty statistic.
    for (auto& note : noteValues)
    {
        note.values.clear();
        note.changed = true;
    }
}

double NoteHistory::getSpanSeconds() const noexcept
{
    return events.empty() ? 0.0 : events.back().timeSeconds - events.front().timeSeconds;
}

NoteHistory::NoteValues* NoteHistory::findNoteValues (int midiNote) const noexcept
{
    const auto slot = midiNote - builtSettings.lowestNote;
    // Null before the first build and for notes outside the built range, so store and dropOldest
    // then touch only events.
    if (! noteValuesBuilt || slot < 0 || slot >= (int) noteValues.size())
        return nullptr;

    return &noteValues[(size_t) slot];
}

NoteHistory::EventValues NoteHistory::valuesOf (const dsp::AnalysisEvent& e) const noexcept
{
    const auto level = builtSettings.lowBandWeight * e.lowBandDb + builtSettings.midBandWeight * e.midBandDb
                     + builtSettings.highBandWeight * e.highBandDb;
    return { level, e.confidence, e.fundamentalDb, e.secondHarmonicDb, e.thirdHarmonicDb };
}

void NoteHistory::store (const dsp::AnalysisEvent& event)
{
    events.push_back (event);

    if (auto* note = findNoteValues (event.midiNote))
    {
        note->values.push_back (valuesOf (event));
        note->changed = true;
    }
}

void NoteHistory::dropOldest()
{
    // The oldest stored event is also the oldest of its note.
    if (auto* note = findNoteValues (events.front().midiNote))
    {
        note->values.pop_front();
        note->changed = true;
    }

    events.pop_front();
}

void NoteHistory::rebuildNoteValues() const
{
    noteValuesBuilt = true;
    builtSettings = settings;

    // A highest note below the lowest gives no entries instead of a negative size.
    const auto n = std::max (0, settings.highestNote - settings.lowestNote + 1);
    noteValues.resize ((size_t) n);
    statistics.resize ((size_t) n);

    for (auto& note : noteValues)
    {
        note.values.clear();
        note.changed = true;
    }

    for (const auto& e : events)
        if (auto* note = findNoteValues (e.midiNote))
            note->values.push_back (valuesOf (e));
}

void NoteHistory::updateStatistic (NoteValues& note, NoteStatistic& s) const
{
    note.changed = false;
    s = {};

    if (note.values.empty())
        return;

    auto median = [&] (int column)
    {
        rankScratch.clear();
        for (const auto& v : note.values)
            rankScratch.push_back (v[(size_t) column]);
        return quantile (rankScratch, 0.5);
    };

    s.secondsObserved = (double) note.values.size() * secondsPerEvent;
    s.medianConfidence = median (1);
    s.fundamentalDb = median (2);
    s.secondHarmonicDb = median (3);
    s.thirdHarmonicDb = median (4);
    // The level median comes last so that rankScratch still holds the levels for the 10th and 90th
    // percentiles.
    s.medianLevelDb = median (0);
    s.p10LevelDb = quantile (rankScratch, 0.1);
    s.p90LevelDb = quantile (rankScratch, 0.9);
    s.observed = s.secondsObserved >= (double) builtSettings.minObservedSeconds
              && s.medianConfidence >= builtSettings.minNoteConfidence;
}

const std::vector<NoteStatistic>& NoteHistory::computeNoteStatistics() const
{
    if (! noteValuesBuilt || affectsStatistics (builtSettings, settings))
        rebuildNoteValues();

    for (size_t i = 0; i < noteValues.size(); ++i)
        if (noteValues[i].changed)
            updateStatistic (noteValues[i], statistics[i]);

    return statistics;
}

NoteRunRange findLongestObservedRun (const std::vector<NoteStatistic>& statistics, int baseNote)
{
    int bestStart = -1, bestLength = 0, runStart = 0, runLength = 0;
    const auto size = (int) statistics.size();

    // i equal to size closes the final run; the strict comparison keeps the earliest run on a tie.
    // Flags T T F T T with base 12 give notes 12 to 13.
    for (int i = 0; i <= size; ++i)
    {
        if (i < size && statistics[(size_t) i].observed)
        {
            if (runLength++ == 0)
                runStart = i;
            continue;
        }

        if (runLength > bestLength)
        {
            bestStart = runStart;
            bestLength = runLength;
        }
        runLength = 0;
    }

    if (bestLength == 0)
        return {};

    return { baseNote + bestStart, baseNote + bestStart + bestLength - 1 };
}

float medianObservedLevel (const std::vector<NoteStatistic>& statistics)
{
    std::vector<float> levels;
    for (const auto& s : statistics)
        if (s.observed)
            levels.push_back (s.medianLevelDb);

    if (levels.empty())
        return -120.0f;

    // size / 2 is the upper median: four levels give index 2.
    const auto rank = levels.size() / 2;
    std::nth_element (levels.begin(), levels.begin() + (std::ptrdiff_t) rank, levels.end());
    return levels[rank];
}
} // namespace korvath::monitor
