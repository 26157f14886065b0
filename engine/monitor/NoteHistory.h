#pragma once

#include "engine/records/AnalysisEvent.h"
#include "engine/records/MonitorSettings.h"
#include "engine/records/NoteStatistic.h"

#include <array>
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

    /** One statistic per note from settings.lowestNote to settings.highestNote. Only the notes whose
        stored events changed since the last call are ranked again. The reference stays valid until
        the next call or the history's end. */
    const std::vector<NoteStatistic>& computeNoteStatistics() const;

    const std::deque<dsp::AnalysisEvent>& getEvents() const noexcept { return events; }
    int getRunNote() const noexcept { return runNote; }
    int getRunLength() const noexcept { return runLength; }

    MonitorSettings settings;

private:
    static constexpr int valuesPerEvent = 5; // weighted level, confidence, fundamental, second and third harmonic
    using EventValues = std::array<float, valuesPerEvent>;

    /** One note's values of its stored events, oldest first, kept in step with `events`. */
    struct NoteValues
    {
        std::deque<EventValues> values;
        bool changed = true;
    };

    bool accepts (const dsp::AnalysisEvent& event) const noexcept;
    void store (const dsp::AnalysisEvent& event);
    void dropOldest();
    NoteValues* findNoteValues (int midiNote) const noexcept;
    EventValues valuesOf (const dsp::AnalysisEvent& event) const noexcept;
    void rebuildNoteValues() const;
    void updateStatistic (NoteValues& note, NoteStatistic& statistic) const;

    std::deque<dsp::AnalysisEvent> events;
    int runNote = -1;
    int runLength = 0;
    dsp::AnalysisEvent runFirstEvent;

    // The per-note values are built on the first query and then follow every store and trim, using
    // the settings they were built with; a change of those settings rebuilds them from `events`.
    mutable bool noteValuesBuilt = false;
    mutable MonitorSettings builtSettings;
    mutable std::vector<NoteValues> noteValues;
    mutable std::vector<NoteStatistic> statistics;
    mutable std::vector<float> rankScratch;
};

/** The longest run of consecutive observed entries, as notes counted from baseNote; the lowest wins a tie. */
NoteRunRange findLongestObservedRun (const std::vector<NoteStatistic>& statistics, int baseNote);

/** The upper median of the observed entries' median levels, or -120 dB when none is observed. */
float medianObservedLevel (const std::vector<NoteStatistic>& statistics);
} // namespace korvath::monitor
