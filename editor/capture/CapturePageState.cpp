/*
 * Derives what the capture page shows from a CaptureView, a snapshot that readCaptureView takes of
 * the capture service and the applied flag. The status, message and button functions read only
 * that view, so the snapshot alone decides their output. It also supplies the Record New pulse
 * phase and alpha, and CounterWindow timing on the wrapping millisecond counter. The result
 * helpers pick the manual analysis over an automatic result and turn note targets into a per-note
 * correction curve.
 */
#include "editor/capture/CapturePageState.h"

#include "editor/capture/MeasurementFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvath::ui
{
namespace
{
// The phase advances by 2π / 15 radians on each call.
constexpr float pulseStep = juce::MathConstants<float>::twoPi / 15.0f;

juce::String capturedLine (const CaptureView& view)
{
    // Clamped to the int range before the cast so a huge duration cannot overflow it. Example:
    // 125.7 s becomes 125, shown as "2:05".
    const auto seconds = (int) std::min (view.capturedSeconds, (double) std::numeric_limits<int>::max());
    // Every state other than Recording and Paused reads as analyzed; this line is built only
    // outside Idle.
    const char* marker = view.state == learn::CaptureState::Recording ? "   [REC]"
                         : view.state == learn::CaptureState::Paused  ? "   [paused]"
                                                                      : "   [analyzed]";
    return juce::String::formatted ("Captured: %d:%02d / %d segment%s", seconds / 60, seconds % 60, view.segmentCount,
                                    view.segmentCount == 1 ? "" : "s")
           + marker;
}

juce::String idleLine (const CaptureView& view)
{
    // The checks run in order: an applied correction wins, then an automatic recording in
    // progress, then a ready automatic result.
    if (view.applied)
        return "Applied (from saved correction - capture not loaded)";

    if (view.autoRecordingActive)
    {
        // A non-positive buffer shows as 0 s; other values are truncated to whole seconds.
        const auto seconds = view.autoBufferedSeconds > 0.0 ? (std::int64_t) view.autoBufferedSeconds : 0;
        return juce::String::fromUTF8 ("AUTO REC \xc2\xb7 ") + juce::String (seconds) + " s collected (stored locally only)";
    }

    // A manual analysis hides the automatic result's line, as does an invalid automatic result.
    if (view.hasAnalysis || ! view.autoResultValid)
        return "No capture yet";

    return "Auto measurement ready - " + juce::String (view.autoAnalyzedSeconds, 0, false)
           + " s of recent playing - press Apply to use it";
}
} // namespace

CaptureView readCaptureView (const learn::LearnCaptureService& service, bool correctionApplied)
{
    CaptureView view;
    view.state = service.state;
    view.capturedSeconds = service.getCapturedSeconds();
    view.segmentCount = (int) service.segments.size();
    view.limitReached = service.limitReached;
    view.dropped = service.dropped.load();
    view.hasAnalysis = service.hasAnalysis;
    view.autoResultValid = service.autoResultValid;
    view.autoRecordingActive = service.autoRecordingActive.load();
    view.applied = correctionApplied;
    view.autoBufferedSeconds = service.getAutoBufferedSeconds();
    view.autoAnalyzedSeconds = service.autoResult.analyzedSeconds;
    return view;
}

juce::String captureStatusText (const CaptureView& view)
{
    return view.state == learn::CaptureState::Idle ? idleLine (view) : capturedLine (view);
}

juce::String captureMessageText (const CaptureView& view, bool hasTargets)
{
    juce::String text;
    // Each message ends in spaces and several can appear together, in this fixed order.
    if (view.limitReached)
        text << "Capture limit reached (" << captureLimitSeconds << "s) - analyze or reset.  ";
    if (segmentLimitReached ((size_t) view.segmentCount))
        text << "Segment limit reached (" << measurement::maxSegments << " per measurement file) - no further segments can be added.  ";
    if (view.dropped)
        text << "Some audio was dropped (engine overload).  ";
    if (view.state == learn::CaptureState::Analyzed && ! hasTargets)
        text << "Analysis found no usable notes - nothing was applied. Re-record while the bass is playing.  ";
    if (view.state == learn::CaptureState::Idle)
        text << "Record the sections you want to analyze - playback stays untouched.   "
                "Capture records the dry input - effects don't affect the measurement.   Optional: "
             << setupTabNumber << " " << setupTabName << " runs on auto without a capture.";
    return text;
}

bool segmentLimitReached (size_t segmentCount) noexcept
{
    // The limit is reached at maxSegments itself, not only beyond it.
    return segmentCount >= (size_t) measurement::maxSegments;
}

CaptureButtonStates captureButtonStates (const CaptureView& view, bool hasTargets)
{
    using learn::CaptureState;
    const auto state = view.state;

    CaptureButtonStates buttons;
    buttons.recordNew = state == CaptureState::Idle;
    buttons.pause = state == CaptureState::Recording;
    // Continuing is blocked at the capture time limit, but adding a segment is also blocked at the
    // segment limit.
    buttons.continueCapture = state == CaptureState::Paused && ! view.limitReached;
    buttons.addSegment = (state == CaptureState::Paused || state == CaptureState::Analyzed) && ! view.limitReached
                         && ! segmentLimitReached ((size_t) view.segmentCount);
    buttons.stopAnalyze = state == CaptureState::Recording || state == CaptureState::Paused;
    // Reset stays available in Idle when a saved correction is applied, so that correction can be
    // cleared.
    buttons.resetCapture = state != CaptureState::Idle || view.applied;
    buttons.targetBox = hasTargets;
    buttons.apply = hasTargets || view.applied;
    buttons.exportFile = view.hasAnalysis || view.autoResultValid;
    buttons.importFile = state != CaptureState::Recording;
    buttons.autoRec = true;
    // The pulse shows only when the page is idle with nothing analyzed, applied, ready or
    // recording.
    buttons.pulse = state == CaptureState::Idle && ! view.hasAnalysis && ! view.autoResultValid && ! view.applied
                    && ! view.autoRecordingActive;
    return buttons;
}

float advancePulsePhase (float phase) noexcept
{
    // fmod keeps the phase below 2π; a non-finite or negative result restarts it at 0.
    const auto next = std::fmod (phase + pulseStep, juce::MathConstants<float>::twoPi);
    return std::isfinite (next) && next >= 0.0f ? next : 0.0f;
}

float pulseAlpha (float phase) noexcept
{
    // The sine's -1 to 1 maps to 0 to 1 and then to 0.5 to 1.
    return (std::sin (phase) * 0.5f + 0.5f) * 0.5f + 0.5f;
}

void CounterWindow::open (std::uint32_t nowMs, std::uint32_t lengthToUse) noexcept
{
    armed = true;
    startMs = nowMs;
    lengthMs = lengthToUse;
}

bool CounterWindow::contains (std::uint32_t nowMs) const noexcept
{
    // Unsigned subtraction gives the elapsed time across the wrap: a start of 0xFFFFFF00 and a now
    // of 0x100 give 0x200 ms. A length of 0 is never contained.
    return armed && (std::uint32_t) (nowMs - startMs) < lengthMs;
}

bool CounterWindow::hasRunOut (std::uint32_t nowMs) const noexcept
{
    // With a length of 0 an armed window has run out at once.
    return armed && (std::uint32_t) (nowMs - startMs) >= lengthMs;
}

const learn::LearnResult* currentResult (const learn::LearnCaptureService& service) noexcept
{
    // A manual analysis takes precedence over a valid automatic result.
    if (service.hasAnalysis)
        return &service.analysis;
    if (service.autoResultValid)
        return &service.autoResult;
    return nullptr;
}

learn::LearnedEnvelope selectedEnvelope (const learn::LearnCaptureService& service)
{
    const auto* result = currentResult (service);
    return result != nullptr ? result->envelope : learn::LearnedEnvelope {};
}

learn::CorrectionCurve buildCorrectionCurve (const NoteTargets& targets, bool hasTargets)
{
    learn::CorrectionCurve curve;
    if (! hasTargets)
        return curve;

    for (size_t i = 0; i < targets.entries.size(); ++i)
    {
        // Widened to long long so lowestNote plus the index cannot overflow before the range
        // check.
        const auto note = (long long) targets.lowestNote + (long long) i;
        if (note >= 0 && note < learn::CorrectionCurve::numNotes)
            curve.db[(size_t) note] = targets.entries[i].correction;
    }
    // The curve is valid whenever there are targets, even when no entry fell in the note range.
    curve.valid = true;
    return curve;
}
} // namespace korvath::ui
