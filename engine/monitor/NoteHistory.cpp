#include "engine/monitor/NoteHistory.h"

#include <algorithm>
#include <cmath>

namespace korvath::monitor
{
namespace
{
constexpr double secondsPerEvent = 0.085;
constexpr int valuesPerEvent = 5; // weighted level, confidence, fundamental, second and third harmonic

bool affectsStatistics (const MonitorSettings& a, const MonitorSettings& b) noexcept
{
    return a.lowestNote != b.lowestNote || a.highestNote != b.highestNote
        || a.lowBandWeight != b.lowBandWeight || a.midBandWeight != b.midBandWeight
        || a.highBandWeight != b.highBandWeight || a.minObservedSeconds != b.minObservedSeconds
        || a.minNoteConfidence != b.minNoteConfidence;
}

/** Element of rank int (q (m - 1) + 0.5) in ascending order; partially reorders the range. */
float quantile (float* first, int count, double q)
{
    const auto rank = (int) (q * (double) (count - 1) + 0.5);
    std::nth_element (first, first + rank, first + count);
    return first[rank];
}
} // namespace

bool NoteHistory::accepts (const dsp::AnalysisEvent& e) const noexcept
{
    // Every level feeds a sort or a weighted sum later on, so a single non-finite value disqualifies the event.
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
        runNote = -1;
        runLength = 0;
    }
    else if (event.midiNote == runNote)
    {
        if (++runLength == 2)
            events.push_back (runFirstEvent);

        events.push_back (event);
        ++eventsVersion;
    }
    else
    {
        runNote = event.midiNote;
        runLength = 1;
        runFirstEvent = event;
    }

    while (! events.empty() && event.timeSeconds - events.front().timeSeconds > (double) settings.windowSeconds)
    {
        events.pop_front();
        ++eventsVersion;
    }
}

void NoteHistory::clear()
{
    events.clear();
    runNote = -1;
    runLength = 0;
    ++eventsVersion;
}

double NoteHistory::getSpanSeconds() const noexcept
{
    return events.empty() ? 0.0 : events.back().timeSeconds - events.front().timeSeconds;
}

std::vector<NoteStatistic> NoteHistory::computeNoteStatistics() const
{
    if (cachedVersion != eventsVersion || affectsStatistics (cachedSettings, settings))
        rebuildStatistics();

    return cachedStatistics;
}

void NoteHistory::rebuildStatistics() const
{
    cachedVersion = eventsVersion;
    cachedSettings = settings;

    const auto lowest = settings.lowestNote;
    const auto n = std::max (0, settings.highestNote - lowest + 1);
    cachedStatistics.assign ((size_t) n, NoteStatistic {});

    if (n == 0)
        return;

    // Counting pass, then each note's values are laid out contiguously in one reused buffer, so the
    // per-note lists cost no allocation once the buffer has grown to the window's size.
    scratchCounts.assign ((size_t) n + 1, 0);
    for (const auto& e : events)
    {
        const auto slot = e.midiNote - lowest;
        if (slot >= 0 && slot < n)
            ++scratchCounts[(size_t) slot + 1];
    }

    for (int i = 0; i < n; ++i)
        scratchCounts[(size_t) i + 1] += scratchCounts[(size_t) i];

    const auto total = (size_t) scratchCounts[(size_t) n];
    scratchValues.resize (total * valuesPerEvent);

    std::vector<int>& fill = scratchCounts;
    auto* const levels = scratchValues.data();
    auto* const confidences = levels + total;
    auto* const fundamentals = confidences + total;
    auto* const seconds = fundamentals + total;
    auto* const thirds = seconds + total;

    for (const auto& e : events)
    {
        const auto slot = e.midiNote - lowest;
        if (slot < 0 || slot >= n)
            continue;

        const auto at = (size_t) fill[(size_t) slot]++;
        levels[at] = settings.lowBandWeight * e.lowBandDb + settings.midBandWeight * e.midBandDb
                   + settings.highBandWeight * e.highBandDb;
        confidences[at] = e.confidence;
        fundamentals[at] = e.fundamentalDb;
        seconds[at] = e.secondHarmonicDb;
        thirds[at] = e.thirdHarmonicDb;
    }

    // After the fill pass, fill[i] is where note i's values end; they begin where note i - 1's end.
    for (int i = 0; i < n; ++i)
    {
        const auto begin = i == 0 ? 0 : fill[(size_t) i - 1];
        const auto count = fill[(size_t) i] - begin;
        auto& s = cachedStatistics[(size_t) i];

        if (count == 0)
            continue;

        s.secondsObserved = count * secondsPerEvent;
        s.medianLevelDb = quantile (levels + begin, count, 0.5);
        s.p10LevelDb = quantile (levels + begin, count, 0.1);
        s.p90LevelDb = quantile (levels + begin, count, 0.9);
        s.medianConfidence = quantile (confidences + begin, count, 0.5);
        s.fundamentalDb = quantile (fundamentals + begin, count, 0.5);
        s.secondHarmonicDb = quantile (seconds + begin, count, 0.5);
        s.thirdHarmonicDb = quantile (thirds + begin, count, 0.5);
        s.observed = s.secondsObserved >= (double) settings.minObservedSeconds
                  && s.medianConfidence >= settings.minNoteConfidence;
    }
}

NoteRunRange findLongestObservedRun (const std::vector<NoteStatistic>& statistics, int baseNote)
{
    int bestStart = -1, bestLength = 0, runStart = 0, runLength = 0;
    const auto size = (int) statistics.size();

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

    const auto rank = levels.size() / 2;
    std::nth_element (levels.begin(), levels.begin() + (std::ptrdiff_t) rank, levels.end());
    return levels[rank];
}
} // namespace korvath::monitor
