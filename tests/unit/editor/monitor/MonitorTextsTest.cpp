/*
 * Checks the text builders of the monitor page against fixed expected strings: the current-note
 * line, the note summary and hover texts, the sone number and the history line. Most cases share
 * one set of 37 statistics that starts at MIDI 12, so entry i belongs to note 12 + i. The summary
 * and hover cases are checked with the same profile and the same assumed 105 dB SPL. A second pass
 * poisons E2's statistics with NaN and infinity to confirm that no builder prints them.
 */
#include "editor/monitor/MonitorTexts.h"
#include "editor/monitor/NoteCells.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvath::ui;
using korvath::dsp::AnalysisEvent;
using korvath::dsp::PlaybackProfile;
using korvath::monitor::NoteStatistic;

namespace
{
// Read as a 40 Hz low limit, 18 dB of rolloff per octave below it, and an 80 Hz sub-band top, as
// the NoteEvaluation cases bear out.
const PlaybackProfile studioProfile { 40.0f, 18.0f, 80.0f };

// The expected texts carry multi-byte escape sequences, so they are read as UTF-8 before being
// compared.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** 37 entries from MIDI 12: E2 observed at -23.44 dB for 1.19 s, F2 heard for four events, the rest silent. */
std::vector<NoteStatistic> sessionStatistics()
{
    // Index 28 is E2 and index 29 is F2, because entry 0 is MIDI 12.
    std::vector<NoteStatistic> s (37);
    auto& e2 = s[40 - 12];
    e2.observed = true;
    // 1.19 s prints as "1.2s" and -23.44 dB prints as "-23.4 dB", which shows that both are
    // rounded to one decimal.
    e2.secondsObserved = 1.19;
    e2.medianLevelDb = -23.44f;
    e2.p10LevelDb = -26.0f;
    e2.p90LevelDb = -21.0f;
    e2.fundamentalDb = -24.0f;
    e2.secondHarmonicDb = -30.0f;
    e2.thirdHarmonicDb = -36.0f;
    // F2 has time but is never marked observed: 0.34 s prints as "briefly heard (0.3s...)", while
    // its hover still says "Not Observed".
    s[41 - 12].secondsObserved = 4 * 0.085;
    return s;
}

// Only the pitch fields are set, which is all that currentNoteText reads in these cases.
AnalysisEvent pitchEvent (bool valid, int note, float hz, float confidence)
{
    AnalysisEvent e;
    e.pitchValid = valid;
    e.midiNote = note;
    e.frequencyHz = hz;
    e.confidence = confidence;
    return e;
}
} // namespace

TEST (MonitorTexts, CurrentNoteLine)
{
    const auto stats = sessionStatistics();
    // The 37 entries paired with their lowest note, 12, so the covered notes are 12 to 48.
    const NoteStatistics statistics { stats, 12 };
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { AnalysisEvent event; int offset; const char* text; };
    // The offset shifts only the octave number of the name. The "avg" part appears only for a note
    // that is observed inside the statistics. An invalid pitch or a note of -1 collapses the line
    // to "Current: -". A NaN frequency or confidence prints as "-". Confidence is rounded to a
    // whole percent: 0.873 gives 87 and 0.996 gives 100.
    const Case cases[] = {
        { pitchEvent (true, 40, 82.406f, 0.873f), 0, "Current: E2  |  MIDI 40  |  82.4 Hz  |  87%  |  avg -23.4 dB" },
        { pitchEvent (true, 40, 82.406f, 0.873f), 1, "Current: E3  |  MIDI 40  |  82.4 Hz  |  87%  |  avg -23.4 dB" },
        { pitchEvent (true, 41, 87.3f, 0.5f), 0, "Current: F2  |  MIDI 41  |  87.3 Hz  |  50%" },    // not observed
        { pitchEvent (true, 60, 261.63f, 0.996f), -1, "Current: C3  |  MIDI 60  |  261.6 Hz  |  100%" }, // outside the statistics
        { pitchEvent (true, -1, 82.4f, 0.9f), 0, "Current: -" },
        { pitchEvent (false, 40, 82.4f, 0.9f), 0, "Current: -" },
        { pitchEvent (true, 41, nan, nan), 0, "Current: F2  |  MIDI 41  |  - Hz  |  -%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (currentNoteText (c.event, statistics, c.offset), utf8 (c.text));
}

TEST (MonitorTexts, SummaryAndHoverTexts)
{
    auto stats = sessionStatistics();
    const NoteStatistics statistics { stats, 12 };
    // The expected sone number comes from the same noteLoudness and soneText the builders use, so
    // the test fixes the wording without hard-coding a loudness value.
    const auto e2Sone = soneText (noteLoudness (40, stats[28], studioProfile, 105.0f));

    struct Case { int note; PlaybackProfile profile; const char* summary; juce::String hover; };
    // A 45 Hz low limit moves E2 out of support, because its octave below, 41.2 Hz, falls under
    // 45. D1 at 36.7 Hz lies below 40 Hz. E1 at 41.2 Hz lies between 40 and 80 Hz. E3 at 164.8 Hz
    // lies above twice the 80 Hz top and past entry 48, so only its name and category show. Note
    // -1 gives empty texts.
    const Case cases[] = {
        { 40, studioProfile,
          "E2 (82.4 Hz)  \xc2\xb7  -23.4 dB median  \xc2\xb7  1.2s observed  \xc2\xb7  Eligible for octave-down support",
          utf8 ("E2 82.4Hz  \xc2\xb7  -23.4 dB  \xc2\xb7  ") + e2Sone + utf8 (" sone  \xc2\xb7  1.2s") },
        { 40, { 45.0f, 18.0f, 80.0f },
          "E2 (82.4 Hz)  \xc2\xb7  -23.4 dB median  \xc2\xb7  1.2s observed  \xc2\xb7  Out of automatic support range",
          utf8 ("E2 82.4Hz  \xc2\xb7  -23.4 dB  \xc2\xb7  ") + e2Sone + utf8 (" sone  \xc2\xb7  1.2s") },
        { 41, studioProfile,
          "F2 (87.3 Hz)  \xc2\xb7  briefly heard (0.3s, not enough to trust)  \xc2\xb7  Eligible for octave-down support",
          utf8 ("F2 87.3Hz  \xc2\xb7  Not Observed") },
        { 26, studioProfile,
          "D1 (36.7 Hz)  \xc2\xb7  Not Observed  \xc2\xb7  Below selected playback range - harmonic support recommended",
          utf8 ("D1 36.7Hz  \xc2\xb7  Not Observed") },
        { 28, studioProfile, "E1 (41.2 Hz)  \xc2\xb7  Not Observed  \xc2\xb7  Directly reproducible on selected profile",
          utf8 ("E1 41.2Hz  \xc2\xb7  Not Observed") },
        { 52, studioProfile, "E3 (164.8 Hz)  \xc2\xb7  Out of automatic support range", // outside the statistics: named only
          utf8 ("E3 164.8Hz  \xc2\xb7  Not Observed") },
        { -1, studioProfile, "", {} },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (noteSummaryText (c.note, statistics, c.profile, 0), utf8 (c.summary)) << c.note;
        EXPECT_EQ (hoverText (c.note, statistics, c.profile, 105.0f, 0), c.hover) << c.note;
    }

    // A statistic that is not finite is written as "-", never as a NaN.
    stats[28].medianLevelDb = std::numeric_limits<float>::quiet_NaN();
    // The hover's sone value depends on the fundamental level, so an infinite one must also stay
    // out of the text.
    stats[28].fundamentalDb = std::numeric_limits<float>::infinity();
    for (const auto& text : { noteSummaryText (40, statistics, studioProfile, 0), hoverText (40, statistics, studioProfile, 105.0f, 0),
                              currentNoteText (pitchEvent (true, 40, 82.4f, 1.0f), statistics, 0) })
    {
        // The case-insensitive search also catches "NaN", "inf" or "-inf" in any spelling that a
        // number formatter might emit.
        EXPECT_FALSE (text.containsIgnoreCase ("nan")) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("inf")) << text;
    }
}

TEST (MonitorTexts, SoneAndHistoryNumbers)
{
    struct SoneCase { float sone; const char* text; };
    // Values below 10 keep one decimal and values from 10 up are rounded to whole sone, so 123.6
    // gives "124". NaN prints as "-".
    for (const auto& c : { SoneCase { 0.04f, "0.0" }, SoneCase { 4.24f, "4.2" }, SoneCase { 9.94f, "9.9" },
                           SoneCase { 10.0f, "10" }, SoneCase { 123.6f, "124" },
                           SoneCase { std::numeric_limits<float>::quiet_NaN(), "-" } })
        EXPECT_EQ (soneText (c.sone), juce::String (c.text)) << c.sone;

    struct HistoryCase { double span; double window; const char* text; };
    // Both times print as minutes:seconds, truncated rather than rounded, so 59.999 gives "0:59"
    // and 125.7 gives "2:05". Minutes never roll over into hours, so 3600 prints as "60:00". A
    // negative span and a NaN window both fall back to "0:00".
    const HistoryCase cases[] = {
        { 125.7, 300.0, "History: 2:05 analyzed  (max 5:00, auto-expires)" },
        { 0.0, 60.0, "History: 0:00 analyzed  (max 1:00, auto-expires)" },
        { 59.999, 900.0, "History: 0:59 analyzed  (max 15:00, auto-expires)" },
        { 3599.9, 3600.0, "History: 59:59 analyzed  (max 60:00, auto-expires)" },
        { -3.0, std::numeric_limits<double>::quiet_NaN(), "History: 0:00 analyzed  (max 0:00, auto-expires)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (historyText (c.span, c.window), juce::String (c.text));
}
