/*
 * Shows and drives the capture page. Its buttons call the processor's learn capture service, and
 * it draws the capture overview, envelope and note statistics. refresh(nowMs), called repeatedly
 * with a millisecond time, updates the pulse, lets the reset confirmation expire, and recomputes
 * note targets when the current result's identity changes. It also updates button states, status
 * and message, and repaints only the areas whose inputs changed. The targets feed a correction
 * that Apply, Stop & Analyze and the target choice send to or clear from the processor. Export and
 * import run through an async file chooser held as a member, and their outcome text is held on the
 * message line for a while before capture messages return.
 */
#include "editor/capture/PresenceRebuildPanel.h"

#include "editor/capture/CapturePageLayout.h"
#include "editor/capture/MeasurementDialogs.h"
#include "editor/capture/MeasurementTransfer.h"
#include "editor/look/CachedControl.h"
#include "editor/look/Colours.h"
#include "editor/look/Fonts.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "engine/state/StateProperties.h"

namespace korvath::ui
{
namespace
{
// Stored as 1 or 0 in the parameter state tree; the constructor reads it with a default of on.
const char* const autoRecordKey = "uiAutoRecord";

} // namespace

bool PresenceRebuildPanel::stageOn (const juce::ParameterID& enableId) const
{
    // A parameter that does not exist counts as off; 0.5 splits the switch's value range into off
    // and on.
    const auto* value = processor.parameters.getRawParameterValue (enableId.getParamID());
    return value != nullptr && value->load() > 0.5f;
}

// A result replaced at the same address still counts as changed when its stats buffer, note count,
// analysed duration or reference level differ.
bool PresenceRebuildPanel::ResultIdentity::operator!= (const ResultIdentity& other) const noexcept
{
    return result != other.result || statistics != other.statistics || count != other.count
           || seconds != other.seconds || referenceLevel != other.referenceLevel;
}

PresenceRebuildPanel::PresenceRebuildPanel (KorvathAudioProcessor& processorToShow) : processor (processorToShow)
{
    auto& learn = processor.learn;

    recordNewButton.setColour (juce::TextButton::buttonColourId, colours::emphasis);
    recordNewButton.setColour (juce::TextButton::textColourOffId, colours::text);
    recordNewButton.setTooltip (juce::String::fromUTF8 ("\xec\x97\xac\xea\xb8\xb0\xeb\xa5\xbc \xeb\x88\x8c\xeb\x9f\xac \xeb\xb2\xa0\xec\x9d\xb4\xec\x8a\xa4 "
                                                        "\xeb\x8d\xb0\xec\x9d\xb4\xed\x84\xb0\xeb\xa5\xbc \xec\x88\x98\xec\xa7\x91 - the measurement drives SUB / HARM / EQ"));
    for (auto* button : { &pauseButton, &continueButton, &addSegmentButton, &stopAnalyzeButton })
    {
        button->setColour (juce::TextButton::buttonColourId, colours::control);
        button->setColour (juce::TextButton::textColourOffId, colours::text);
    }
    resetCaptureButton.setColour (juce::TextButton::buttonColourId, colours::control);
    resetCaptureButton.setColour (juce::TextButton::textColourOffId, colours::textDim);

    autoRecButton.setColour (juce::TextButton::buttonOnColourId, colours::control);
    autoRecButton.setColour (juce::TextButton::textColourOnId, colours::text);
    autoRecButton.setColour (juce::TextButton::textColourOffId, colours::textFaint);
    autoRecButton.setClickingTogglesState (true);
    autoRecButton.setToggleState (korvath::state::readSwitch (processor.parameters.state, autoRecordKey, true), juce::dontSendNotification);
    // Puts the service's switch in line with the restored button before any click can change
    // either.
    learn.autoRecordEnabled.exchange (autoRecButton.getToggleState());

    for (auto* button : { &recordNewButton, &pauseButton, &continueButton, &addSegmentButton, &stopAnalyzeButton,
                          &resetCaptureButton, &autoRecButton })
        addAndMakeVisible (*button);

    exportButton.setColour (juce::TextButton::textColourOffId, colours::textDim);
    importButton.setColour (juce::TextButton::textColourOffId, colours::textDim);
    addAndMakeVisible (exportButton);
    addAndMakeVisible (importButton);

    statusLabel.setColour (juce::Label::textColourId, colours::text);
    statusLabel.setFont (bodyFont (11.5f));
    messageLabel.setColour (juce::Label::textColourId, colours::textDim);
    messageLabel.setFont (bodyFont (9.5f));
    targetLabel.setText ("Target", juce::dontSendNotification);
    targetLabel.setColour (juce::Label::textColourId, colours::textDim);
    targetLabel.setJustificationType (juce::Justification::centredRight);
    targetLabel.setFont (bodyFont (9.5f));
    targetBox.addItem ("Median of performance", 1);
    targetBox.addItem ("Highest note", 2);
    targetBox.setSelectedId (1, juce::dontSendNotification);
    applyHintLabel.setText (juce::String ("Applied automatically on Stop & Analyze - sends level reference + envelope + correction curve  ->  ")
                                + juce::String (setupTabNumber) + "  " + setupTabName + "   (toggle to compare)",
                            juce::dontSendNotification);
    applyHintLabel.setColour (juce::Label::textColourId, colours::textFaint);
    applyHintLabel.setFont (bodyFont (9.5f));
    applyButton.setColour (juce::TextButton::buttonOnColourId, colours::text);
    applyButton.setColour (juce::TextButton::textColourOnId, colours::textOnLight);
    applyButton.setClickingTogglesState (true);
    // The toggle starts from the processor's own state, so a restored applied correction shows as
    // Applied.
    applyButton.setToggleState (processor.isLearnedCorrectionApplied(), juce::dontSendNotification);

    for (auto* component : std::initializer_list<juce::Component*> { &statusLabel, &messageLabel, &targetLabel, &targetBox,
                                                                      &applyHintLabel, &applyButton })
        addAndMakeVisible (*component);

    recordNewButton.onClick = [&learn] { learn.startNewCapture(); };
    pauseButton.onClick = [&learn] { learn.pauseCapture(); };
    continueButton.onClick = [&learn] { learn.resumeCapture(); };
    addSegmentButton.onClick = [&learn]
    {
        // The button shows the limit from the next tick on; a click before then is refused here.
        if (! segmentLimitReached (learn.segments.size()))
            learn.addSegment();
    };
    stopAnalyzeButton.onClick = [this] { stopAndAnalyzeClicked(); };
    resetCaptureButton.onClick = [this] { confirmResetCapture(); };
    autoRecButton.onClick = [this]
    {
        const auto on = autoRecButton.getToggleState();
        processor.parameters.state.setProperty (autoRecordKey, on ? 1 : 0, nullptr);
        processor.learn.autoRecordEnabled.exchange (on);
    };
    targetBox.onChange = [this] { recomputeTarget(); };
    applyButton.onClick = [this] { applyClicked(); };
    // Only a yes exports, and it goes to the file that askToReplace stored.
    replaceQuestion.onAnswer = [this] (bool replace)
    {
        if (replace)
            exportMeasurementTo (replaceTarget);
    };
    // Added hidden; it covers the whole panel while it asks.
    addChildComponent (replaceQuestion);

    // The controls lie on the page's background, clear of the charts.
    cacheOnBackground ({ &recordNewButton, &pauseButton, &continueButton, &addSegmentButton, &stopAnalyzeButton, &resetCaptureButton,
                         &autoRecButton, &exportButton, &importButton, &statusLabel, &messageLabel, &targetLabel, &targetBox,
                         &applyHintLabel, &applyButton },
                       colours::background);

    exportButton.onClick = [this] { startExport(); };
    importButton.onClick = [this] { startImport(); };

    // A correction restored as applied is recomputed from the restored result and applied again.
    if (currentResult (learn) != nullptr)
        recomputeTarget();
    // Runs last, so the enabled states reflect the restored result and targets.
    updateButtonStates();
}

void PresenceRebuildPanel::paint (juce::Graphics& g)
{
    g.fillAll (colours::background);
    drawCaptureOverview (g, overviewArea);
    drawEnvelope (g, envelopeArea);
    drawNoteStatistics (g, statisticsArea);
}

void PresenceRebuildPanel::resized()
{
    // The dialog overlay spans the panel. The chart areas are stored for paint and for the
    // selective repaints.
    const auto layout = layoutCapturePage (getWidth(), getHeight());
    recordNewButton.setBounds (layout.recordNew);
    pauseButton.setBounds (layout.pause);
    continueButton.setBounds (layout.continueCapture);
    addSegmentButton.setBounds (layout.addSegment);
    stopAnalyzeButton.setBounds (layout.stopAnalyze);
    resetCaptureButton.setBounds (layout.resetCapture);
    autoRecButton.setBounds (layout.autoRec);
    statusLabel.setBounds (layout.statusLabel);
    messageLabel.setBounds (layout.messageLabel);
    applyButton.setBounds (layout.applyButton);
    targetBox.setBounds (layout.targetBox);
    targetLabel.setBounds (layout.targetLabel);
    exportButton.setBounds (layout.exportButton);
    importButton.setBounds (layout.importButton);
    applyHintLabel.setBounds (layout.applyHintLabel);
    replaceQuestion.setBounds (getLocalBounds());
    overviewArea = layout.overviewArea;
    envelopeArea = layout.envelopeArea;
    statisticsArea = layout.statisticsArea;
}

void PresenceRebuildPanel::refresh (std::uint32_t nowMs)
{
    // The pulse only advances while the button states call for it; updateButtonStates resets the
    // alpha once it stops.
    if (pulseActive)
    {
        pulsePhase = advancePulsePhase (pulsePhase);
        recordNewButton.setAlpha (pulseAlpha (pulsePhase));
    }

    // An unanswered reset confirmation expires here, and the button text reverts.
    if (resetConfirm.hasRunOut (nowMs))
    {
        resetConfirm.close();
        resetCaptureButton.setButtonText ("Reset Capture");
    }

    // Targets are in place before the status offers a result and Apply is enabled for it.
    if (currentIdentity() != targetsIdentity)
        computeTargets();

    const auto view = readCaptureView (processor.learn, processor.isLearnedCorrectionApplied());
    updateButtonStates (view);
    statusLabel.setText (captureStatusText (view), juce::dontSendNotification);

    // While an export or import message is held, capture messages do not overwrite it.
    if (! resultMessageHold.contains (nowMs))
        showCaptureMessage (view);
    repaintChangedSections();
}

void PresenceRebuildPanel::updateButtonStates()
{
    updateButtonStates (readCaptureView (processor.learn, processor.isLearnedCorrectionApplied()));
}

// The toggle is set only when it differs, so no redundant change is made each tick; the text
// always follows the toggle.
void PresenceRebuildPanel::updateButtonStates (const CaptureView& view)
{
    const auto applied = view.applied;
    const auto states = captureButtonStates (view, hasTargets);

    recordNewButton.setEnabled (states.recordNew);
    pauseButton.setEnabled (states.pause);
    continueButton.setEnabled (states.continueCapture);
    addSegmentButton.setEnabled (states.addSegment);
    stopAnalyzeButton.setEnabled (states.stopAnalyze);
    resetCaptureButton.setEnabled (states.resetCapture);
    targetBox.setEnabled (states.targetBox);
    applyButton.setEnabled (states.apply);
    exportButton.setEnabled (states.exportFile);
    importButton.setEnabled (states.importFile);
    autoRecButton.setEnabled (states.autoRec);

    pulseActive = states.pulse;
    if (! pulseActive && recordNewButton.getAlpha() < 0.999f)
        recordNewButton.setAlpha (1.0f);

    if (applyButton.getToggleState() != applied)
        applyButton.setToggleState (applied, juce::dontSendNotification);
    applyButton.setButtonText (applyButton.getToggleState() ? "Applied" : "Apply");
}

void PresenceRebuildPanel::recomputeTarget()
{
    computeTargets();
    // Reapplies only while Apply is on, so changing the target choice updates an applied
    // correction but never turns one on.
    if (hasTargets && applyButton.getToggleState())
        applyCorrection();
}

void PresenceRebuildPanel::computeTargets()
{
    // The identity is stored before computing, so the next refresh sees no change and does not
    // recompute.
    const auto* result = currentResult (processor.learn);
    targetsIdentity = currentIdentity();
    if (result == nullptr)
    {
        noteTargets = {};
        hasTargets = false;
    }
    else
    {
        // Id 2 is the "Highest note" item added in the constructor.
        const auto choice = targetBox.getSelectedId() == 2 ? TargetChoice::HighestNote : TargetChoice::Median;
        // Both limits are 3 phon, the same as the CorrectionLimits defaults; only the SPL
        // assumption comes from the processor.
        noteTargets = computeNoteTargets (*result, choice, result->observedHighNote, { 3.0f, 3.0f, processor.getAssumedSplAt0Dbfs() });
        hasTargets = noteTargets.valid;
    }

    // Forces the envelope and statistics to repaint even when the result's identity is unchanged,
    // for example after a new target choice.
    targetsChanged = true;
    repaintChangedSections();
}

PresenceRebuildPanel::ResultIdentity PresenceRebuildPanel::currentIdentity() const noexcept
{
    const auto* result = currentResult (processor.learn);
    // No result gives a default identity, so going from a result to none compares unequal and
    // triggers a recompute.
    if (result == nullptr)
        return {};
    return { result, result->noteStats.data(), result->noteStats.size(), result->analyzedSeconds, result->referenceLevel };
}

learn::CorrectionCurve PresenceRebuildPanel::buildCorrectionCurve() const
{
    return ui::buildCorrectionCurve (noteTargets, hasTargets);
}

learn::LearnedEnvelope PresenceRebuildPanel::selectedEnvelope() const
{
    return ui::selectedEnvelope (processor.learn);
}

void PresenceRebuildPanel::applyCorrection()
{
    processor.applyLearnedCorrection (noteTargets.referenceLevel, selectedEnvelope(), buildCorrectionCurve());
}

void PresenceRebuildPanel::stopAndAnalyzeClicked()
{
    processor.learn.stopAndAnalyze();
    // What was found is applied whether Apply was on or not.
    computeTargets();
    if (hasTargets)
    {
        applyCorrection();
        applyButton.setToggleState (true, juce::dontSendNotification);
    }
}

void PresenceRebuildPanel::applyClicked()
{
    // The click has already flipped the toggle. Turning it on without targets falls through to
    // clearing and forces it back off.
    if (applyButton.getToggleState() && hasTargets)
    {
        applyCorrection();
    }
    else
    {
        processor.clearLearnedCorrection();
        applyButton.setToggleState (false, juce::dontSendNotification);
    }
    // Updates the button text at once instead of on the next refresh.
    updateButtonStates();
}

void PresenceRebuildPanel::confirmResetCapture()
{
    confirmResetCapture (juce::Time::getMillisecondCounter());
}

void PresenceRebuildPanel::confirmResetCapture (std::uint32_t nowMs)
{
    // Two clicks within resetConfirmMs reset; the first only opens the window and asks "Confirm?".
    if (resetConfirm.contains (nowMs))
    {
        processor.learn.resetCapture();
        // Targets are recomputed from what the service holds after the reset, before the
        // correction is cleared.
        computeTargets();
        processor.clearLearnedCorrection();
        applyButton.setToggleState (false, juce::dontSendNotification);
        resetConfirm.close();
        resetCaptureButton.setButtonText ("Reset Capture");
        return;
    }

    resetConfirm.open (nowMs, resetConfirmMs);
    resetCaptureButton.setButtonText ("Confirm?");
}

void PresenceRebuildPanel::showResultMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
    // The text stays until the hold runs out or showCaptureMessage closes it.
    resultMessageHold.open (juce::Time::getMillisecondCounter(), resultMessageHoldMs);
}

void PresenceRebuildPanel::endResultMessage()
{
    showCaptureMessage (readCaptureView (processor.learn, processor.isLearnedCorrectionApplied()));
}

void PresenceRebuildPanel::showCaptureMessage (const CaptureView& view)
{
    resultMessageHold.close();
    messageLabel.setText (captureMessageText (view, hasTargets), juce::dontSendNotification);
}

void PresenceRebuildPanel::exportMeasurementTo (const juce::File& target)
{
    showResultMessage (exportMessage (exportMeasurement (processor.learn, target), target));
}

void PresenceRebuildPanel::askToReplace (const juce::File& target)
{
    replaceTarget = target;
    replaceQuestion.ask (target.getFileName() + " already exists. Replace it?");
}

void PresenceRebuildPanel::startExport()
{
    // The chooser is kept as a member so it lives until its async callback runs; starting another
    // one replaces it.
    fileChooser = std::make_unique<juce::FileChooser> ("Export measurement",
                                                       juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                                           .getChildFile ("Korvath-measurement.kvmeas"),
                                                       "*.kvmeas", true, false, nullptr);
    // The callback captures this, so the panel must outlive the chooser it owns.
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this] (const juce::FileChooser& chooser) { writeMeasurementFile (*this, chooser); });
}

void PresenceRebuildPanel::startImport()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Import measurement",
                                                       juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                                       "*.kvmeas", true, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser) { importMeasurementFile (*this, chooser); });
}

void PresenceRebuildPanel::repaintChangedSections()
{
    const auto& learn = processor.learn;
    // Summing bucket counts over segments catches a recording that grows within a segment.
    std::int64_t buckets = 0;
    for (const auto& segment : learn.segments)
        buckets += (std::int64_t) segment.bucketMin.size();

    const auto identity = currentIdentity();
    // One bit per stage, with 1 for sub, 2 for harm and 4 for presence, so a change to any enable
    // repaints the overview.
    const auto enables = (stageOn (params::ids::subEnabled()) ? 1u : 0u) | (stageOn (params::ids::harmEnabled()) ? 2u : 0u)
                         | (stageOn (params::ids::presenceEnabled()) ? 4u : 0u);

    const auto resultChanged = targetsChanged || identity != shownResult;
    // The overview repaints on any change; the envelope and statistics only when the result or
    // targets changed.
    if (resultChanged || buckets != shownBuckets || learn.segments.size() != shownSegments || enables != shownEnables)
        repaint (overviewArea);
    if (resultChanged)
    {
        repaint (envelopeArea);
        repaint (statisticsArea);
    }

    // The shown values are stored only after the comparisons, and the targetsChanged flag is
    // cleared, so each change repaints once.
    shownBuckets = buckets;
    shownSegments = learn.segments.size();
    shownResult = identity;
    shownEnables = enables;
    targetsChanged = false;
}
} // namespace korvath::ui
