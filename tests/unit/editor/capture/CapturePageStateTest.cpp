/*
 * Tests the pure functions that turn a capture snapshot into what the capture page shows: the
 * status line, the message line, which buttons are enabled, and the pulse. Each table-driven test
 * starts from a view with only its state set, changes the fields a case is about, and compares the
 * function's output. The last tests cover three more helpers. One is a millisecond window that
 * must survive the 32-bit counter wrapping. Another spreads per-note targets over the 128 MIDI
 * notes. The third chooses between the manual and the automatic result of a LearnCaptureService.
 */
#include "editor/capture/CapturePageState.h"

#include <gtest/gtest.h>

#include <cmath>

using korvath::learn::CaptureState;
using korvath::ui::CaptureView;
using korvath::ui::CounterWindow;

namespace
{
// Returns a default-built view with only the state set, so every other field keeps its default and
// a case differs from it only in what it assigns.
CaptureView captureView (CaptureState state)
{
    CaptureView view;
    view.state = state;
    return view;
}

// The full text the message line shows when the capture is idle and no warning applies. It is kept
// here because it is long and compared whole.
const juce::String idleHint = "Record the sections you want to analyze - playback stays untouched.   Capture records the dry input"
                              " - effects don't affect the measurement.   Optional: 2 SETUP runs on auto without a capture.";
} // namespace

// Durations are truncated to whole seconds, not rounded: 65.4 s shows as 1:05 and 9.99 s as 0:09.
// "segment" is singular only for a count of one.
TEST (CapturePageState, StatusLineInEveryState)
{
    struct Case { const char* name; CaptureView view; juce::String expected; };
    std::vector<Case> cases;

    auto recording = captureView (CaptureState::Recording);
    recording.capturedSeconds = 65.4;
    recording.segmentCount = 1;
    cases.push_back ({ "recording", recording, "Captured: 1:05 / 1 segment   [REC]" });

    auto paused = captureView (CaptureState::Paused);
    paused.capturedSeconds = 180.0;
    paused.segmentCount = 3;
    cases.push_back ({ "paused", paused, "Captured: 3:00 / 3 segments   [paused]" });

    auto analyzed = captureView (CaptureState::Analyzed);
    analyzed.capturedSeconds = 9.99;
    analyzed.applied = true; // a capture on screen shows its own line, applied or not
    cases.push_back ({ "analyzed", analyzed, "Captured: 0:09 / 0 segments   [analyzed]" });

    cases.push_back ({ "idle, nothing", captureView (CaptureState::Idle), "No capture yet" });

    auto applied = captureView (CaptureState::Idle);
    applied.applied = true;
    applied.autoRecordingActive = true;
    cases.push_back ({ "idle, applied", applied, "Applied (from saved correction - capture not loaded)" });

    auto collecting = captureView (CaptureState::Idle);
    collecting.autoRecordingActive = true;
    // One million buffered samples at 48 kHz are about 20.83 s, which the line shows as 20 s, so
    // the collected seconds are truncated too.
    collecting.autoBufferedSeconds = 1'000'000 / 48000.0;
    cases.push_back ({ "idle, collecting", collecting, juce::String::fromUTF8 ("AUTO REC \xc2\xb7 20 s collected (stored locally only)") });

    auto notANumber = collecting;
    // A NaN duration prints as 0 s rather than as a NaN.
    notANumber.autoBufferedSeconds = std::nan ("");
    cases.push_back ({ "idle, collecting for no number of seconds", notANumber,
                       juce::String::fromUTF8 ("AUTO REC \xc2\xb7 0 s collected (stored locally only)") });

    auto ready = captureView (CaptureState::Idle);
    ready.autoResultValid = true;
    ready.autoAnalyzedSeconds = 35.5;
    cases.push_back ({ "idle, automatic result", ready, "Auto measurement ready - 35.5 s of recent playing - press Apply to use it" });

    auto readyLong = ready;
    // A value a hair above 180 prints as plain 180, with no trailing fraction or ".0". 35.5 above
    // keeps its one decimal.
    readyLong.autoAnalyzedSeconds = 180.00000000001;
    cases.push_back ({ "idle, automatic result in six digits", readyLong, "Auto measurement ready - 180 s of recent playing - press Apply to use it" });

    // Once a manual analysis exists, the automatic result's line is no longer shown, even though
    // autoResultValid is still set.
    auto manualBeatsAutomatic = ready;
    manualBeatsAutomatic.hasAnalysis = true;
    cases.push_back ({ "idle, manual analysis", manualBeatsAutomatic, "No capture yet" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (korvath::ui::captureStatusText (c.view), c.expected);
    }
}

// Warnings are appended in a fixed order, each followed by two spaces, so a message with any
// warning ends in two spaces. Recording, or an analysis that has targets, leaves the line empty.
TEST (CapturePageState, MessageLineCollectsEveryWarning)
{
    struct Case { const char* name; CaptureView view; bool hasTargets; juce::String expected; };
    std::vector<Case> cases;

    cases.push_back ({ "idle", captureView (CaptureState::Idle), false, idleHint });
    cases.push_back ({ "recording", captureView (CaptureState::Recording), false, "" });
    cases.push_back ({ "analyzed with targets", captureView (CaptureState::Analyzed), true, "" });
    cases.push_back ({ "analyzed without targets", captureView (CaptureState::Analyzed), false,
                       "Analysis found no usable notes - nothing was applied. Re-record while the bass is playing.  " });

    auto limit = captureView (CaptureState::Paused);
    limit.limitReached = true;
    limit.dropped = true;
    cases.push_back ({ "paused at the limit, dropped", limit, false,
                       "Capture limit reached (180s) - analyze or reset.  Some audio was dropped (engine overload).  " });

    // Shows the order of the warnings: capture limit, then segment limit, then dropped audio, then
    // the no-notes notice. A segment count of 64 is enough to raise the segment limit warning.
    auto everything = captureView (CaptureState::Analyzed);
    everything.limitReached = true;
    everything.segmentCount = 64;
    everything.dropped = true;
    cases.push_back ({ "analyzed, everything", everything, false,
                       "Capture limit reached (180s) - analyze or reset.  "
                       "Segment limit reached (64 per measurement file) - no further segments can be added.  "
                       "Some audio was dropped (engine overload).  "
                       "Analysis found no usable notes - nothing was applied. Re-record while the bass is playing.  " });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (korvath::ui::captureMessageText (c.view, c.hasTargets), c.expected);
    }
}

TEST (CapturePageState, ButtonStatesFollowTheCaptureState)
{
    // Columns: record, pause, continue, add, stop, reset, target, apply, export, import, pulse.
    struct Case { const char* name; CaptureView view; bool hasTargets; std::array<bool, 11> expected; };
    std::vector<Case> cases;

    // With nothing captured or applied, only record, import and the pulse are on.
    cases.push_back ({ "idle, nothing", captureView (CaptureState::Idle), false, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1 } });
    cases.push_back ({ "recording", captureView (CaptureState::Recording), false, { 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0 } });
    cases.push_back ({ "paused", captureView (CaptureState::Paused), false, { 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0 } });

    auto pausedAtLimit = captureView (CaptureState::Paused);
    pausedAtLimit.limitReached = true;
    // The time limit turns off both continue and add segment, but stopping to analyze and
    // resetting stay available.
    cases.push_back ({ "paused at the limit", pausedAtLimit, false, { 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0 } });

    auto pausedAtSegmentLimit = captureView (CaptureState::Paused);
    pausedAtSegmentLimit.segmentCount = 64;
    // The segment limit turns off only add segment; the capture can still continue into the last
    // segment.
    cases.push_back ({ "paused at the segment limit", pausedAtSegmentLimit, false, { 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0 } });

    auto analyzed = captureView (CaptureState::Analyzed);
    analyzed.hasAnalysis = true;
    cases.push_back ({ "analyzed with targets", analyzed, true, { 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0 } });
    // Having targets is what enables the target box and apply; export depends on the analysis and
    // stays on without targets.
    cases.push_back ({ "analyzed without targets", analyzed, false, { 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0 } });
    analyzed.segmentCount = 64;
    cases.push_back ({ "analyzed at the segment limit", analyzed, true, { 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0 } });

    auto applied = captureView (CaptureState::Idle);
    applied.applied = true;
    // A correction applied from saved state enables reset and apply, but there is no capture to
    // export.
    cases.push_back ({ "idle, applied from the state", applied, false, { 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0 } });

    auto automatic = captureView (CaptureState::Idle);
    automatic.autoResultValid = true;
    cases.push_back ({ "idle, automatic result", automatic, true, { 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0 } });

    auto collecting = captureView (CaptureState::Idle);
    collecting.autoRecordingActive = true;
    cases.push_back ({ "idle, collecting", collecting, false, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0 } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto b = korvath::ui::captureButtonStates (c.view, c.hasTargets);
        const std::array<bool, 11> actual { b.recordNew, b.pause, b.continueCapture, b.addSegment, b.stopAnalyze, b.resetCapture,
                                            b.targetBox, b.apply, b.exportFile, b.importFile, b.pulse };
        EXPECT_EQ (actual, c.expected);
        // Auto record is expected to be enabled in every case in the table.
        EXPECT_TRUE (b.autoRec);
    }
}

// Fifteen ticks bring the phase back to zero, so each tick advances a fifteenth of a full turn and
// wraps at 2π. The alpha reached over one cycle reaches close to both bounds, 0.5 and 1.
TEST (CapturePageState, PulseCyclesOnceASecondBetweenHalfAndFullAlpha)
{
    float phase = 0.0f;
    float lowest = 1.0f, highest = 0.0f;
    for (int tick = 0; tick < 15; ++tick)
    {
        phase = korvath::ui::advancePulsePhase (phase);
        const auto alpha = korvath::ui::pulseAlpha (phase);
        lowest = std::min (lowest, alpha);
        highest = std::max (highest, alpha);
        EXPECT_GE (phase, 0.0f);
        EXPECT_LT (phase, juce::MathConstants<float>::twoPi);
    }
    EXPECT_NEAR (phase, 0.0f, 1.0e-5f) << "15 ticks at 15 Hz make one cycle";
    EXPECT_GE (lowest, 0.5f);
    EXPECT_LT (lowest, 0.51f);
    EXPECT_LE (highest, 1.0f);
    EXPECT_GT (highest, 0.99f);

    // The phase stays small however long the page pulses, and a broken phase restarts.
    phase = 0.0f;
    // A million ticks check that the phase wraps instead of growing without limit.
    for (int tick = 0; tick < 1'000'000; ++tick)
        phase = korvath::ui::advancePulsePhase (phase);
    EXPECT_LT (phase, juce::MathConstants<float>::twoPi);
    // A NaN phase is reset to zero instead of spreading NaN into later ticks.
    EXPECT_EQ (korvath::ui::advancePulsePhase (NAN), 0.0f);
}

// The window is judged by elapsed time since open, so it still works when the counter wraps. For
// example, a start of 0xffffffff - 1000 plus 2900 wraps to 1899 and is still inside. The cases
// place the edge at 3000 ms: at 2999 the window still holds, at 3000 it has run out.
TEST (CapturePageState, CounterWindowSurvivesTheCountersWrap)
{
    struct Case { std::uint32_t start; std::uint32_t elapsed; bool contains; };
    for (const auto c : { Case { 1000, 0, true }, Case { 1000, 2900, true }, Case { 1000, 2999, true }, Case { 1000, 3000, false },
                          Case { 1000, 3100, false }, Case { 0xffffffffu - 1000, 2900, true }, Case { 0xffffffffu - 1000, 3100, false },
                          Case { 0xffffffffu - 2999, 2900, true } }) // start + 3000 wraps to exactly 0
    {
        SCOPED_TRACE (testing::Message() << c.start << " + " << c.elapsed);
        CounterWindow window;
        window.open (c.start, korvath::ui::resetConfirmMs);
        EXPECT_TRUE (window.armed);
        const auto now = (std::uint32_t) (c.start + c.elapsed);
        EXPECT_EQ (window.contains (now), c.contains);
        EXPECT_EQ (window.hasRunOut (now), ! c.contains);
    }

    // A window that was never opened, or was closed after opening, neither contains a time nor
    // counts as run out.
    CounterWindow closed;
    EXPECT_FALSE (closed.contains (0));
    EXPECT_FALSE (closed.hasRunOut (5000));
    closed.open (10, 3000);
    closed.close();
    EXPECT_FALSE (closed.contains (11));
}

// Entry i of the targets lands on MIDI note lowestNote + i, and every other note of the 128 gets 0
// dB. Here 37 entries from note 100 fill notes 100 to 127, and the nine entries past 127 are
// dropped.
TEST (CapturePageState, CorrectionCurveCoversTheTargetsNotesOnly)
{
    korvath::ui::NoteTargets targets;
    targets.valid = true;
    targets.lowestNote = 100;
    for (int i = 0; i < 37; ++i)
        targets.entries.push_back ({ true, 70.0f, 60.0f, 80.0f, 0.1f * (float) (i % 7) - 0.3f });

    const auto curve = korvath::ui::buildCorrectionCurve (targets, true);
    EXPECT_TRUE (curve.valid);
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (curve.db[(size_t) note], note >= 100 ? targets.entries[(size_t) (note - 100)].correction : 0.0f) << note;

    // With lowestNote at -5, entries 0 to 4 fall below note 0 and are dropped. Entry 5 lands on
    // note 0, entry 36 on note 31, and note 32 is past the last entry, so it stays at 0.
    targets.lowestNote = -5;
    const auto low = korvath::ui::buildCorrectionCurve (targets, true);
    EXPECT_EQ (low.db[0], targets.entries[5].correction);
    EXPECT_EQ (low.db[31], targets.entries[36].correction);
    EXPECT_EQ (low.db[32], 0.0f);

    // Held targets make a valid curve even when it corrects nothing; no targets make none.
    korvath::ui::NoteTargets flat;
    flat.valid = true;
    flat.entries.resize (3);
    EXPECT_TRUE (korvath::ui::buildCorrectionCurve (flat, true).valid);
    // Passing false yields an invalid, all-zero curve even though the targets themselves are
    // valid.
    const auto none = korvath::ui::buildCorrectionCurve (targets, false);
    EXPECT_FALSE (none.valid);
    EXPECT_EQ (none.db[110], 0.0f);
}

TEST (CapturePageState, CurrentResultPrefersTheManualAnalysis)
{
    // A fresh service has neither result, so there is no current result and the selected envelope
    // is invalid.
    korvath::learn::LearnCaptureService service (180.0f, 512);
    EXPECT_EQ (korvath::ui::currentResult (service), nullptr);
    EXPECT_FALSE (korvath::ui::selectedEnvelope (service).valid);

    service.autoResult.envelope.valid = true;
    service.autoResult.envelope.curves[1].valid = true;
    service.autoResultValid = true;
    EXPECT_EQ (korvath::ui::currentResult (service), &service.autoResult);
    EXPECT_TRUE (korvath::ui::selectedEnvelope (service).curves[1].valid);

    // Setting hasAnalysis switches both lookups to the manual analysis, whose default envelope is
    // invalid, even though the automatic result is still valid.
    service.hasAnalysis = true;
    EXPECT_EQ (korvath::ui::currentResult (service), &service.analysis);
    EXPECT_FALSE (korvath::ui::selectedEnvelope (service).valid);
}
