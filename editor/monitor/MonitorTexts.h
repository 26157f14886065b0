#pragma once

#include "engine/records/AnalysisEvent.h"
#include "engine/records/PlaybackProfile.h"
#include "engine/records/NoteStatistic.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace korvath::ui
{
/** The statistics of one tick with the note of their first entry. */
struct NoteStatistics
{
    const std::vector<monitor::NoteStatistic>& entries;
    int lowestNote = 12;

    /** The note's entry, or nullptr when the note lies outside the range. */
    const monitor::NoteStatistic* find (int midiNote) const noexcept;
};

/** What a note's category means for the player. */
juce::String verdictText (int category);

/** A number with one decimal place; "-" for a value that is not finite. */
juce::String oneDecimal (double value);

/** Loudness as the readouts write it: one decimal below 10 sone, whole numbers from 10 on. */
juce::String soneText (float sone);

/** "Current: E2  |  MIDI 40  |  82.4 Hz  |  87%", with the note's median level when it is observed. */
juce::String currentNoteText (const dsp::AnalysisEvent& latest, const NoteStatistics& statistics, int octaveOffset);

/** The summary line of a note: name, frequency, what the history knows of it and its verdict.
    Empty for a negative note. */
juce::String noteSummaryText (int midiNote, const NoteStatistics& statistics, const dsp::PlaybackProfile& profile,
                              int octaveOffset);

/** The note map's hover text; the loudness is that of the note through the profile at the playback level. */
juce::String hoverText (int midiNote, const NoteStatistics& statistics, const dsp::PlaybackProfile& profile,
                        float assumedSplAt0Dbfs, int octaveOffset);

/** Seconds as m:ss, truncated to whole seconds. */
juce::String minutesAndSeconds (double seconds);

/** "History: 2:05 analyzed  (max 5:00, auto-expires)". */
juce::String historyText (double spanSeconds, double windowSeconds);
} // namespace korvath::ui
