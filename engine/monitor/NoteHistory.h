#pragma once

#include "engine/dsp/AnalysisEvent.h"
#include "engine/monitor/MonitorSettings.h"
#include "engine/monitor/NoteStatistic.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace korvath::monitor
{
/** First and last MIDI note of a run of notes; -1, -1 when there is none. */
struct NoteRunRange
{
    int firstNote = -1;
    int lastNote = -1;
};

/** A record of which notes were played, how loud and how surely, over a window of the events' clock.
    Only runs of two or more consecutive accepted events of one note are stored. Single-threaded. */
class NoteHistory
{
public:
    NoteHistory() = default;
    explicit NoteHistory (const MonitorSettings& initialSettings) : settings (initialSettings) {}

    void push (const dsp::AnalysisEvent& event);
    void clear();

    double getSpanSeconds() const noexcept;

    /** One statistic per note from settings.lowestNote to settings.highestNote. The result is cached
        and only rebuilt after the stored events or the settings it depends on have changed. */
    std::vector<NoteStatistic> computeNoteStatistics() const;

    const std::deque<dsp::AnalysisEvent>& getEvents() const noexcept { return events; }
    int getRunNote() const noexcept { return runNote; }
    int getRunLength() const noexcept { return runLength; }

    MonitorSettings settings;

private:
    bool accepts (const dsp::AnalysisEvent& event) const noexcept;
    void rebuildStatistics() const;

    std::deque<dsp::AnalysisEvent> events;
    int runNote = -1;
    int runLength = 0;
    dsp::AnalysisEvent runFirstEvent;

    // Bumped whenever the stored events change, so that a query with nothing new reuses the last result.
    std::uint64_t eventsVersion = 0;

    mutable std::uint64_t cachedVersion = ~std::uint64_t { 0 };
    mutable MonitorSettings cachedSettings;
    mutable std::vector<NoteStatistic> cachedStatistics;
    mutable std::vector<int> scratchCounts;
    mutable std::vector<float> scratchValues;
};

/** The longest run of consecutive observed entries, as notes counted from baseNote; the lowest wins a tie. */
NoteRunRange findLongestObservedRun (const std::vector<NoteStatistic>& statistics, int baseNote);

/** The upper median of the observed entries' median levels, or -120 dB when none is observed. */
float medianObservedLevel (const std::vector<NoteStatistic>& statistics);
} // namespace korvath::monitor
