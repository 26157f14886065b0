#pragma once

#include "editor/capture/NoteTargets.h"
#include "engine/learn/LearnCaptureService.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace korvath::ui
{
/** What the capture page shows of the capture service and the applied correction on one tick. */
struct CaptureView
{
    learn::CaptureState state = learn::CaptureState::Idle;
    double capturedSeconds = 0.0;
    int segmentCount = 0;
    bool limitReached = false;
    bool dropped = false;
    bool hasAnalysis = false;
    bool autoResultValid = false;
    bool autoRecordingActive = false;
    bool applied = false;
    double autoBufferedSeconds = 0.0; // of audio in the automatic ring, at most its length
    double autoAnalyzedSeconds = 0.0;
};

CaptureView readCaptureView (const learn::LearnCaptureService& service, bool correctionApplied);

/** The 1-based position of the setup tab in the tab bar, and its name, as the hints cite them. */
constexpr int setupTabNumber = 2;
inline const char* const setupTabName = "SETUP";

/** The manual capture limit the message line names, the capture service's limit. */
constexpr int captureLimitSeconds = 180;

/** The capture holds as many segments as a measurement file can: one more could never be exported. */
bool segmentLimitReached (size_t segmentCount) noexcept;

juce::String captureStatusText (const CaptureView& view);
juce::String captureMessageText (const CaptureView& view, bool hasTargets);

struct CaptureButtonStates
{
    bool recordNew = false;
    bool pause = false;
    bool continueCapture = false;
    bool addSegment = false;
    bool stopAnalyze = false;
    bool resetCapture = false;
    bool targetBox = false;
    bool apply = false;
    bool exportFile = false;
    bool importFile = false;
    bool autoRec = true;
    bool pulse = false; // Record New pulses to invite a first capture
};

CaptureButtonStates captureButtonStates (const CaptureView& view, bool hasTargets);

/** Record New's pulse: one cycle a second at the 15 Hz tick, its alpha between 0.5 and 1. */
float advancePulsePhase (float phase) noexcept;
float pulseAlpha (float phase) noexcept;

/** A span of time on juce::Time::getMillisecondCounter's clock. Compared by elapsed time, so it
    survives the counter's wrap, and armed is its own flag, so no start time reads as unarmed. */
struct CounterWindow
{
    void open (std::uint32_t nowMs, std::uint32_t lengthToUse) noexcept;
    void close() noexcept { armed = false; }
    /** Armed and less than its length has passed. */
    bool contains (std::uint32_t nowMs) const noexcept;
    /** Armed and its length has passed. */
    bool hasRunOut (std::uint32_t nowMs) const noexcept;

    bool armed = false;
    std::uint32_t startMs = 0;
    std::uint32_t lengthMs = 0;
};

/** How long Reset Capture waits for its confirming click, and how long an export or import
    result stays in the message line. */
constexpr std::uint32_t resetConfirmMs = 3000;
constexpr std::uint32_t resultMessageHoldMs = 6000;

/** The current learned result: the manual analysis when there is one, else a valid automatic
    result, else none. */
const learn::LearnResult* currentResult (const learn::LearnCaptureService& service) noexcept;

/** The learned envelope of the current result, or the default (invalid) one. */
learn::LearnedEnvelope selectedEnvelope (const learn::LearnCaptureService& service);

/** The targets' corrections by MIDI note, valid whenever there are targets; notes outside 0..127 are
    skipped and notes without a target stay at 0. */
learn::CorrectionCurve buildCorrectionCurve (const NoteTargets& targets, bool hasTargets);
} // namespace korvath::ui
