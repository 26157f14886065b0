/*
 * Checks the strings the setup page builds from slider values, frequencies and DSP UI state. Exact
 * expected texts pin down each formatter's rounding and thresholds, and what it shows for missing,
 * NaN or out-of-range input. Each test compares a built string with a literal, so a change of
 * wording or number format must be made in both places.
 */
#include "editor/setup/SetupTexts.h"

#include <gtest/gtest.h>

namespace korvath::ui::setup_texts_test
{
using korvath::dsp::SubSynth;

static juce::String utf8 (const char* text)
{
    // Expected texts with escaped multi-byte characters are built as UTF-8, so they compare equal
    // to the formatters' strings.
    return juce::String::fromUTF8 (text);
}

// An active, generating state with a fixed output level of 0.1 (shown as -20.0 dB) and confidence
// 0.874 (shown as 87%), so only the pitches and mix vary between cases.
static SubSynth::UiState generating (float detectedHz, float fundamentalHz, float octaveHz, float octaveMix)
{
    SubSynth::UiState ui;
    ui.active = true;
    ui.detectedHz = detectedHz;
    ui.fundamentalHz = fundamentalHz;
    ui.octaveHz = octaveHz;
    ui.octaveMix = octaveMix;
    ui.outputLevel = 0.1f;
    ui.confidence = 0.874f;
    ui.reason = SubSynth::generating;
    return ui;
}

TEST (SetupTexts, SliderValueTexts)
{
    struct Case { juce::String text, expected; };
    // Attack keeps one decimal (123.456 → 123.5). Sustain drops its fraction (79.9 → 79). Band
    // edges drop theirs too (440.9 → 440 Hz) and add the note name, or - for 5 Hz and 0 Hz.
    const Case cases[] {
        { attackText (2.0), "2.0 ms" },
        { attackText (0.5), "0.5 ms" },
        { attackText (123.456), "123.5 ms" },
        { sustainText (50.0), "50 %" },
        { sustainText (79.9), "79 %" },
        { bandEdgeText (90.0), "90 Hz F#2" },
        { bandEdgeText (40.0), "40 Hz D#1" },
        { bandEdgeText (20000.0), "20000 Hz D#10" },
        { bandEdgeText (440.9), "440 Hz A4" },
        { bandEdgeText (5.0), "5 Hz -" },
        { bandEdgeText (0.0), "0 Hz -" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
}

TEST (SetupTexts, NoteTextOfAFrequencyTakesTheOctaveOffset)
{
    // 261.6 Hz is C4; an offset of -1 names it one octave down.
    EXPECT_EQ (noteTextOfFrequency (261.6f, 0), "C4");
    EXPECT_EQ (noteTextOfFrequency (261.6f, -1), "C3");
    // 8.2 Hz is the lowest named note, C-1; 7.9 Hz, infinity and NaN all give -.
    EXPECT_EQ (noteTextOfFrequency (8.2f, 0), "C-1");
    EXPECT_EQ (noteTextOfFrequency (7.9f, 0), "-");
    EXPECT_EQ (noteTextOfFrequency (std::numeric_limits<float>::infinity(), 0), "-");
    EXPECT_EQ (noteTextOfFrequency (std::nanf (""), 0), "-");
}

TEST (SetupTexts, DetectionLine)
{
    struct Case { SubSynth::UiState ui; int octaveOffset; const char* expected; };
    auto idle = SubSynth::UiState {};
    auto detectedOnly = generating (41.2f, 41.2f, 20.6f, 0.5f);
    detectedOnly.active = false;
    auto nanMix = generating (82.4f, 82.4f, 41.2f, std::nanf (""));

    // Mix 0.01 and 0.02 name only the fundamental (0 oct), and 0.98 only the octave below at its
    // own frequency (-1 oct). Between them both notes and the mix percentage are shown. The offset
    // renames notes but leaves the Hz figures, so with -1 the 82.4 Hz detection reads E1. A NaN
    // mix reads like 0. An inactive state shows only the detected part, and a default state shows
    // Detected: -.
    const Case cases[] {
        { generating (41.2f, 41.2f, 20.6f, 0.01f), 0,
          "Detected: E1 / 41.2 Hz   ->   Generated: E1 / 41.2 Hz (0 oct)    Added: -20.0 dB    Confidence 87%" },
        { generating (41.2f, 41.2f, 20.6f, 0.02f), 0,
          "Detected: E1 / 41.2 Hz   ->   Generated: E1 / 41.2 Hz (0 oct)    Added: -20.0 dB    Confidence 87%" },
        { generating (82.4f, 82.4f, 41.2f, 0.98f), 0,
          "Detected: E2 / 82.4 Hz   ->   Generated: E1 / 41.2 Hz (-1 oct)    Added: -20.0 dB    Confidence 87%" },
        { generating (82.4f, 82.4f, 41.2f, 0.5f), -1,
          "Detected: E1 / 82.4 Hz   ->   Generated: E1 + E0 (-1 mix 50%)    Added: -20.0 dB    Confidence 87%" },
        { nanMix, 0,
          "Detected: E2 / 82.4 Hz   ->   Generated: E2 / 82.4 Hz (0 oct)    Added: -20.0 dB    Confidence 87%" },
        { detectedOnly, 0, "Detected: E1 / 41.2 Hz" },
        { idle, 0, "Detected: -" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (subDetectionText (c.ui, c.octaveOffset), juce::String (c.expected));
}

TEST (SetupTexts, StatusLine)
{
    struct Case { bool subOn; bool active; bool learned; int reason; const char* expected; };
    // SUB off wins over every other input. When active, the learned flag picks one of the two
    // envelope texts. When inactive, reasons 1 to 4 each have a text, and 0 or an unknown 7 give
    // an empty line.
    const Case cases[] {
        { false, true, true, 0, "SUB is off - enable SUB in the top bar" },
        { true, true, true, 0, "Envelope: learned note shape (from capture)" },
        { true, true, false, 0, "Envelope: following the source contour" },
        { true, false, false, 1, "No stable note detected" },
        { true, false, false, 2, "Low confidence - holding" },
        { true, false, false, 3, "Below playback range - no sub synthesis" },
        { true, false, false, 4, "Out of automatic support range" },
        { true, false, false, 0, "" },
        { true, false, false, 7, "" },
    };
    for (const auto& c : cases)
    {
        SubSynth::UiState ui;
        ui.active = c.active;
        ui.learnedEnvelopeActive = c.learned;
        ui.reason = c.reason;
        EXPECT_EQ (subStatusText (c.subOn, ui), juce::String (c.expected));
    }
}

TEST (SetupTexts, GraphTextRows)
{
    // harmIdle is the default inactive state; harmActive adds a second harmonic at 110.7 Hz, which
    // the NORMAL row shows as 110 Hz+.
    korvath::dsp::Harmonics::UiState harmIdle, harmActive;
    harmActive.active = true;
    harmActive.secondHz = 110.7f;

    korvath::dsp::PresenceEq::UiState eq;
    eq.active = true;
    // The shelf of 164.8 Hz reads 164 Hz in the cutting rows.
    eq.shelfHz = 164.8f;
    // Builds the row for a given cut with EQ on and a capture applied. It is mutable so each call
    // can set the cut on its own copy of the state.
    auto eqCut = [eq] (float cutDb) mutable { eq.cutDb = cutDb; return presenceTextRow (true, true, eq); };

    struct Case { juce::String text, expected; };
    // Harmonics: off shows its switch message whatever the state, on but idle a no-harmonics
    // message, and on and active an empty message. Saturator: band edges drop fractions, drive
    // keeps one decimal and a false last flag adds (no signal). EQ: a cut of -0.05 dB still reads
    // as the static curve, but -0.06 already shows -0.1 dB. Comp: -70 dB waits, the floor rounds
    // (-23.6 → -24, -23.4 → -23), and the mode flag picks lift-only or two-way. Wide: correlation
    // keeps two decimals and the split drops its fraction.
    const Case cases[] {
        { harmonicsMessage (false, harmActive), "HARM off - turn Harm on in the top bar" },
        { harmonicsMessage (true, harmIdle), "HARM on - this note needs no added harmonics" },
        { harmonicsMessage (true, harmActive), "" },
        { harmonicsTextRow (true, harmIdle), "NATURAL - always-on layer + perceptual depth (PLAN-031)" },
        { harmonicsTextRow (false, harmActive), utf8 ("NORMAL - correction gate only (legacy sound)   \xc2\xb7   adding around 110 Hz+") },
        { saturatorTextRow (false, 90, 20000, 4.5f, true), "waveshaper - harmonics derive from the source itself (glue)" },
        { saturatorTextRow (true, 90.7f, 20000, 4.5f, true), utf8 ("band 90 - 20000 Hz shaped, below passes clean   \xc2\xb7   drive x4.5") },
        { saturatorTextRow (true, 90, 500, 1.0f, false),
          utf8 ("band 90 - 500 Hz shaped, below passes clean   \xc2\xb7   drive x1.0   \xc2\xb7   (no signal)") },
        { presenceTextRow (false, true, eq), "EQ off - turn EQ on in the top bar" },
        { presenceTextRow (true, false, eq), "EQ on, no capture applied - Apply a capture to build the cut curve" },
        { eqCut (-0.05f), "static cut curve from the applied capture - live spectra below" },
        { eqCut (-0.06f), "cutting -0.1 dB above 164 Hz (current note)" },
        { eqCut (-2.34f), "cutting -2.3 dB above 164 Hz (current note)" },
        { compTextRow (false, -20, false, 3), "COMP off - turn Comp on in the top bar" },
        { compTextRow (true, -70, false, 3), "waiting for enough program to set up" },
        { compTextRow (true, -23.6f, false, 0),
          utf8 ("auto: floor -24 dB  \xc2\xb7  fill (lift-only)  \xc2\xb7  level-matched   \xc2\xb7   now +0.0 dB fill") },
        { compTextRow (true, -23.4f, true, -2.26f),
          utf8 ("auto: floor -23 dB  \xc2\xb7  level (two-way)  \xc2\xb7  level-matched   \xc2\xb7   now -2.3 dB press") },
        { wideTextRow (false, 0.5f, 150), "WIDE off - turn Wide on in the top bar" },
        { wideTextRow (true, 0.456f, 150.9f),
          utf8 ("correlation 0.46   \xc2\xb7   above 150 Hz (sub stays mono)   \xc2\xb7   hold MONO to hear the club fold-down") },
    };
    // The row index in the message shows which case failed, since the cases carry no names.
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (cases[i].text, cases[i].expected) << "row " << i;
}
} // namespace korvath::ui::setup_texts_test
