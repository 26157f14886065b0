/*
 * Builds the monitor page's readout strings from the latest analysis event, the per-note
 * statistics and the selected playback profile. NoteStatistics maps a MIDI note to its entry by
 * offset from lowestNote. The text builders look notes up through it and add each piece only when
 * the entry exists and is observed. Frequency, category and loudness come from the NoteEvaluation
 * and NoteCells helpers. Any value that is not finite is written as "-" instead of a number.
 */
#include "editor/monitor/MonitorTexts.h"

#include "editor/look/FixedText.h"
#include "editor/monitor/NoteCells.h"
#include "editor/monitor/NoteEvaluation.h"

#include <cmath>

namespace korvath::ui
{
namespace
{
const juce::String& dotSeparator()
{
    // Built once on the first call and shared by every text below as the separator between fields.
    static const auto separator = juce::String::fromUTF8 ("  \xc2\xb7  ");
    return separator;
}
} // namespace

const monitor::NoteStatistic* NoteStatistics::find (int midiNote) const noexcept
{
    // The subtraction is done in long long so that extreme note values cannot overflow int. With
    // lowestNote 12, note 40 gives index 28; a negative index or one at or past the end gives
    // nullptr.
    const auto index = (long long) midiNote - lowestNote;
    return index >= 0 && index < (long long) entries.size() ? &entries[(size_t) index] : nullptr;
}

juce::String verdictText (int category)
{
    switch (category)
    {
        case belowPlaybackRange:   return "Below selected playback range - harmonic support recommended";
        case directlyReproducible: return "Directly reproducible on selected profile";
        case octaveDownEligible:   return "Eligible for octave-down support";
        // Every category other than the three named ones reads as out of range.
        default:                   return "Out of automatic support range";
    }
}

juce::String oneDecimal (double value)
{
    return std::isfinite (value) ? fixedText (value, 1) : juce::String ("-");
}

juce::String soneText (float sone)
{
    if (! std::isfinite (sone))
        return "-";
    // For example, 3.25 keeps one decimal, while 12.6 is rounded to "13".
    return sone < 10.0f ? oneDecimal (sone) : juce::String (juce::roundToInt (sone));
}

juce::String currentNoteText (const dsp::AnalysisEvent& latest, const NoteStatistics& statistics, int octaveOffset)
{
    // An event without a valid pitch, or with a negative note, shows only the placeholder.
    if (! latest.pitchValid || latest.midiNote < 0)
        return "Current: -";

    // Confidence is a fraction, so 0.874 is written as 87.
    const auto percent = std::isfinite (latest.confidence) ? juce::String (juce::roundToInt (latest.confidence * 100.0f)) : juce::String ("-");
    auto text = "Current: " + noteName (latest.midiNote, octaveOffset) + "  |  MIDI " + juce::String (latest.midiNote)
              + "  |  " + oneDecimal (latest.frequencyHz) + " Hz  |  " + percent + "%";

    // The average is added only for a note that lies inside the statistics and is observed; any
    // other note simply omits it.
    if (const auto* s = statistics.find (latest.midiNote); s != nullptr && s->observed)
        text << "  |  avg " << oneDecimal (s->medianLevelDb) << " dB";

    return text;
}

juce::String noteSummaryText (int midiNote, const NoteStatistics& statistics, const dsp::PlaybackProfile& profile,
                              int octaveOffset)
{
    if (midiNote < 0)
        return {};

    const auto f = noteFrequency (midiNote);
    auto text = noteName (midiNote, octaveOffset) + " (" + oneDecimal (f) + " Hz)";

    // An entry falls into one of three cases: observed long enough, heard only for some seconds,
    // or never heard. A note outside the statistics gets none of these but still gets its verdict.
    if (const auto* s = statistics.find (midiNote))
    {
        if (s->observed)
            text << dotSeparator() << oneDecimal (s->medianLevelDb) << " dB median" << dotSeparator()
                 << oneDecimal (s->secondsObserved) << "s observed";
        else if (s->secondsObserved > 0.0)
            text << dotSeparator() << "briefly heard (" << oneDecimal (s->secondsObserved) << "s, not enough to trust)";
        else
            text << dotSeparator() << "Not Observed";
    }

    // The verdict depends only on the note's frequency and the profile, not on the history.
    return text + dotSeparator() + verdictText (noteCategory (f, profile));
}

juce::String hoverText (int midiNote, const NoteStatistics& statistics, const dsp::PlaybackProfile& profile,
                        float assumedSplAt0Dbfs, int octaveOffset)
{
    if (midiNote < 0)
        return {};

    auto text = noteName (midiNote, octaveOffset) + " " + oneDecimal (noteFrequency (midiNote)) + "Hz";

    // The loudness is that of the note's median partials after the profile's attenuation, at the
    // assumed playback level.
    if (const auto* s = statistics.find (midiNote); s != nullptr && s->observed)
        text << dotSeparator() << oneDecimal (s->medianLevelDb) << " dB" << dotSeparator()
             << soneText (noteLoudness (midiNote, *s, profile, assumedSplAt0Dbfs)) << " sone" << dotSeparator()
             << oneDecimal (s->secondsObserved) << "s";
    else
        text << dotSeparator() << "Not Observed";

    return text;
}

juce::String minutesAndSeconds (double seconds)
{
    // Whole seconds, never negative, and capped so that the conversion to int stays defined.
    const auto whole = std::isfinite (seconds) ? (int) juce::jlimit (0.0, 1.0e9, seconds) : 0;
    // For example, 125.7 s becomes 125, then "2:05". The 1e9 cap fits in int, and a value that is
    // not finite counts as 0.
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String historyText (double spanSeconds, double windowSeconds)
{
    return "History: " + minutesAndSeconds (spanSeconds) + " analyzed  (max " + minutesAndSeconds (windowSeconds)
         + ", auto-expires)";
}
} // namespace korvath::ui
