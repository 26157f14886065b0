#pragma once

#include "editor/capture/CapturePageState.h"
#include "editor/capture/NoteTargets.h"
#include "editor/capture/ReplaceQuestion.h"
#include "editor/look/ReadoutLabel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class KorvathAudioProcessor;

namespace korvath::ui
{
/** The capture page, docked below the monitor page on the first tab: record sections of a
    performance (or let AUTO REC collect one), analyse them, look at what was learned, apply it to the
    engine and compare, and keep a measurement as a file. The editor's 15 Hz tick reads the capture
    service back into the buttons, the status and message lines, and repaints the sections whose data
    changed. */
class PresenceRebuildPanel : public juce::Component
{
public:
    explicit PresenceRebuildPanel (KorvathAudioProcessor& processorToShow);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The tick's work; the editor runs it only while the page is showing. */
    void refresh (std::uint32_t nowMs);

    /** Enabling, pulse switch and the Apply toggle, from the capture service and the applied correction. */
    void updateButtonStates();
    /** Targets from the current result; re-applies the correction when Apply is on. */
    void recomputeTarget();
    learn::CorrectionCurve buildCorrectionCurve() const;
    learn::LearnedEnvelope selectedEnvelope() const;
    /** Reset Capture's two steps: the first click arms a 3 s window, a second click inside it resets. */
    void confirmResetCapture();
    void confirmResetCapture (std::uint32_t nowMs);

    /** An export or import result, held in the message line for a few seconds. */
    void showResultMessage (const juce::String& text);
    /** Ends a held result at once: the message line shows the page's own text again. */
    void endResultMessage();

    /** Writes the measurement file to the target and reports the outcome. */
    void exportMeasurementTo (const juce::File& target);
    /** Asks, inside the page, whether an existing target may be replaced; exports when it may. */
    void askToReplace (const juce::File& target);

    void drawCaptureOverview (juce::Graphics&, juce::Rectangle<int> area) const;
    void drawLearnSummary (juce::Graphics&, juce::Rectangle<int> area) const;
    void drawEnvelope (juce::Graphics&, juce::Rectangle<int> area) const;
    void drawNoteStatistics (juce::Graphics&, juce::Rectangle<int> area) const;

    const NoteTargets& getNoteTargets() const noexcept { return noteTargets; }
    bool holdsTargets() const noexcept { return hasTargets; }
    KorvathAudioProcessor& getProcessor() noexcept { return processor; }

private:
    void applyCorrection();
    void applyClicked();
    void stopAndAnalyzeClicked();
    void startExport();
    void startImport();
    /** Targets from the current result, without touching the applied correction: also for a result
        that changed without the page's doing (an automatic analysis, a state the host loaded). */
    void computeTargets();
    void updateButtonStates (const CaptureView& view);
    void showCaptureMessage (const CaptureView& view);
    void repaintChangedSections();
    bool stageOn (const juce::ParameterID& enableId) const;

    /** What identifies a current result between ticks: where it lives and its vector's storage,
        which a new result replaces. */
    struct ResultIdentity
    {
        const learn::LearnResult* result = nullptr;
        const void* statistics = nullptr;
        size_t count = 0;
        double seconds = 0.0;
        float referenceLevel = 0.0f;

        bool operator!= (const ResultIdentity& other) const noexcept;
    };
    ResultIdentity currentIdentity() const noexcept;

    KorvathAudioProcessor& processor;

public:
    juce::TextButton recordNewButton { "Record New" };
    juce::TextButton pauseButton { "Pause" };
    juce::TextButton continueButton { "Continue" };
    juce::TextButton addSegmentButton { "Add Segment" };
    juce::TextButton stopAnalyzeButton { "Stop & Analyze" };
    juce::TextButton resetCaptureButton { "Reset Capture" };
    juce::TextButton autoRecButton { "AUTO REC" };

private:
    bool pulseActive = false;
    float pulsePhase = 0.0f;

public:
    juce::TextButton exportButton { "Export" };
    juce::TextButton importButton { "Import" };

private:
    std::unique_ptr<juce::FileChooser> fileChooser;

public:
    ReadoutLabel statusLabel;
    ReadoutLabel messageLabel;
    juce::Label targetLabel;
    juce::Label applyHintLabel;
    juce::ComboBox targetBox;
    juce::TextButton applyButton { "Apply" };
    ReplaceQuestion replaceQuestion;

private:
    NoteTargets noteTargets;
    bool hasTargets = false; // valid targets, which come only from a usable result: a positive reference level
    juce::Rectangle<int> overviewArea, envelopeArea, statisticsArea;
    CounterWindow resetConfirm;

    juce::File replaceTarget;
    CounterWindow resultMessageHold;
    ResultIdentity targetsIdentity;
    // What the sections last showed, so that a tick repaints only those that changed.
    std::int64_t shownBuckets = -1;
    size_t shownSegments = 0;
    ResultIdentity shownResult;
    bool targetsChanged = true;
    std::uint32_t shownEnables = 0;
    mutable juce::Path curvePath, dashedPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresenceRebuildPanel)
};
} // namespace korvath::ui
