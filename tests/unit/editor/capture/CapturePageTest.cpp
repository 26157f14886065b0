/*
 * Drives the capture page (PresenceRebuildPanel) against a real processor and checks what it
 * shows. Each test opens a page through the fixture and changes the learn service or the parameter
 * state, either directly or by clicks. It then calls refresh with a millisecond time so the page
 * re-reads that state, and checks labels, enabled flags, toggles or painted pixels. Passing the
 * time in lets tests step through timed behaviour such as the reset window and the result-message
 * hold without waiting. The painting tests compare areas from layoutCapturePage against palette
 * colours and save snapshots for inspection.
 */
#include "editor/capture/CapturePageLayout.h"
#include "editor/capture/MeasurementDialogs.h"
#include "editor/capture/MeasurementFile.h"
#include "editor/capture/MeasurementTransfer.h"
#include "editor/capture/PresenceRebuildPanel.h"
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/look/Colours.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/unit/StateTestSupport.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using korvath::learn::CaptureState;
using korvath::ui::PresenceRebuildPanel;
namespace colours = korvath::ui::colours;

namespace
{
// Builds a segment of buckets × 512 samples: a sine advancing 0.01 rad per sample whose gain steps
// every 4096 samples through 0.3, 0.65 and 1.0 times level ((i / 4096) % 3 gives 0, 1, 2), so the
// drawn envelope is not flat.
korvath::learn::CaptureSegment segmentOf (int buckets, float level)
{
    korvath::learn::CaptureSegment segment;
    std::vector<float> samples ((size_t) buckets * 512);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = level * std::sin (0.01f * (float) i) * (0.3f + 0.7f * (float) ((i / 4096) % 3) / 2.0f);
    segment.append (samples.data(), (int) samples.size(), 512);
    return segment;
}
} // namespace

// Owns one processor, one look-and-feel and at most one page at a time; tests reach the page only
// through open().
class CapturePageTest : public ::testing::Test
{
protected:
    // prepareToPlay runs first so the service is set up at 48 kHz; stopping the service's timer
    // keeps it from acting on its own while a test sets and checks its fields.
    CapturePageTest()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.learn.stopTimer();
    }

    // Detaches the page from lookAndFeel so no live component still refers to the look-and-feel
    // while the members are torn down.
    ~CapturePageTest() override
    {
        if (page != nullptr)
            page->setLookAndFeel (nullptr);
    }

    // A page reads its controls from the processor when it is built, so a test that changes the
    // state re-opens to see that state at construction time.
    PresenceRebuildPanel& open (int width = 900, int height = 340)
    {
        // The old page is detached before the unique_ptr replaces and destroys it.
        if (page != nullptr)
            page->setLookAndFeel (nullptr);
        page = std::make_unique<PresenceRebuildPanel> (processor);
        page->setLookAndFeel (&lookAndFeel);
        page->setSize (width, height);
        return *page;
    }

    /** A click as the user makes it: only on an enabled button, delivered by the message loop. */
    void click (juce::Button& button)
    {
        // Refreshing first brings the button's enabled state up to date with the service, so the
        // asynchronous click is accepted or ignored as it would be for a user.
        page->refresh (juce::Time::getMillisecondCounter());
        button.triggerClick();
        korvath::test::dispatchPendingMessages();
    }

    // Renders the whole page into an image, which the painting tests sample by pixel.
    juce::Image paint() { return page->createComponentSnapshot (page->getLocalBounds()); }

    /** A result with observed notes 28..40 (E1 to E2), as an analysis leaves it. */
    static korvath::learn::LearnResult analysedResult()
    {
        auto result = korvath::test::makeTestLearnResult();
        result.observedLowNote = 28;
        result.observedHighNote = 40;
        return result;
    }

    // The page is built over this processor, so every page this fixture opens shares one learn
    // service and one parameter tree.
    KorvathAudioProcessor processor;
    korvath::ui::KorvathLookAndFeel lookAndFeel;
    // Null until open() is first called; the destructor checks for that.
    std::unique_ptr<PresenceRebuildPanel> page;
};

TEST_F (CapturePageTest, BuildsItsControlsFromTheState)
{
    // Stored before open() so the AUTO REC toggle and the service both start off.
    processor.parameters.state.setProperty ("uiAutoRecord", 0, nullptr);
    auto& p = open();

    EXPECT_EQ (p.recordNewButton.getButtonText(), "Record New");
    // The tooltip's leading text is compared as a UTF-8 byte sequence.
    EXPECT_TRUE (p.recordNewButton.getTooltip().startsWith (juce::String::fromUTF8 ("\xec\x97\xac\xea\xb8\xb0\xeb\xa5\xbc")));
    // Two target choices, with the first selected on a fresh page.
    EXPECT_EQ (p.targetBox.getNumItems(), 2);
    EXPECT_EQ (p.targetBox.getSelectedId(), 1);
    EXPECT_TRUE (p.applyHintLabel.getText().endsWith ("->  2  SETUP   (toggle to compare)"));
    EXPECT_FALSE (p.autoRecButton.getToggleState());
    EXPECT_FALSE (processor.learn.autoRecordEnabled.load());

    // AUTO REC's click stores the switch and tells the service.
    click (p.autoRecButton);
    EXPECT_TRUE (p.autoRecButton.getToggleState());
    EXPECT_EQ ((int) processor.parameters.state.getProperty ("uiAutoRecord"), 1);
    EXPECT_TRUE (processor.learn.autoRecordEnabled.load());

    // The labels are only rewritten on a tick, hence the refresh before reading them.
    p.refresh (juce::Time::getMillisecondCounter());
    EXPECT_EQ (p.statusLabel.getText(), "No capture yet");
    EXPECT_TRUE (p.messageLabel.getText().startsWith ("Record the sections you want to analyze"));
    // With no capture and no result there is nothing to export or apply, but importing is allowed.
    EXPECT_FALSE (p.exportButton.isEnabled());
    EXPECT_TRUE (p.importButton.isEnabled());
    EXPECT_FALSE (p.applyButton.isEnabled());
}

TEST_F (CapturePageTest, AutoRecReadsALoadedSwitchAsTheEngineDoes)
{
    // The first three would read otherwise as ints.
    const struct { const char* text; bool enabled; } switches[] {
        { "nan", true }, { "5e-1", false }, { "+5", true }, { "0", false }, { "1", true },
    };
    // Each text goes through a full state load; the service and a freshly opened page must agree,
    // e.g. "5e-1" gives off and "+5" gives on.
    for (const auto& s : switches)
    {
        korvath::test::loadState (processor, korvath::test::wrapStateText (juce::String ("<KorvathState uiAutoRecord=\"") + s.text + "\"/>"));
        EXPECT_EQ (processor.learn.autoRecordEnabled.load(), s.enabled) << s.text;

        EXPECT_EQ (open().autoRecButton.getToggleState(), s.enabled) << s.text;
        // Opening the page must not rewrite the switch the load already set in the service.
        EXPECT_EQ (processor.learn.autoRecordEnabled.load(), s.enabled) << s.text;
    }
}

TEST_F (CapturePageTest, RecordNewPulsesUntilTheFirstCapture)
{
    auto& p = open();
    float lowest = 1.0f, highest = 0.0f;
    // Fifteen ticks must carry the button's alpha through most of one pulse: down into [0.5, 0.55)
    // and up above 0.95.
    for (int tick = 0; tick < 15; ++tick)
    {
        p.refresh (juce::Time::getMillisecondCounter());
        lowest = std::min (lowest, p.recordNewButton.getAlpha());
        highest = std::max (highest, p.recordNewButton.getAlpha());
    }
    EXPECT_LT (lowest, 0.55f);
    EXPECT_GE (lowest, 0.5f);
    EXPECT_GT (highest, 0.95f);

    click (p.recordNewButton);
    p.refresh (juce::Time::getMillisecondCounter());
    EXPECT_EQ (processor.learn.state, CaptureState::Recording);
    // Once a capture exists the pulse stops with the button fully opaque, and importing is refused
    // while recording.
    EXPECT_EQ (p.recordNewButton.getAlpha(), 1.0f);
    EXPECT_EQ (p.statusLabel.getText(), "Captured: 0:00 / 1 segment   [REC]");
    EXPECT_FALSE (p.importButton.isEnabled());
}

TEST_F (CapturePageTest, ButtonsDriveTheCaptureAndTheLimitStopsIt)
{
    auto& p = open();
    click (p.recordNewButton);
    // Pause, Continue and Add Segment each change the service's state, which the click lets the
    // page read on the next refresh.
    click (p.pauseButton);
    EXPECT_EQ (processor.learn.state, CaptureState::Paused);
    click (p.continueButton);
    EXPECT_EQ (processor.learn.state, CaptureState::Recording);
    click (p.addSegmentButton); // not while recording
    EXPECT_EQ (processor.learn.segments.size(), 1u);
    click (p.pauseButton);
    // Add Segment only works while paused; the earlier click while recording left one segment.
    click (p.addSegmentButton);
    EXPECT_EQ (processor.learn.segments.size(), 2u);
    click (p.pauseButton);

    // At the limit while paused: only Stop & Analyze and Reset lead on.
    processor.learn.segments.back().samples.resize (180 * 48000);
    processor.learn.limitReached = true;
    p.refresh (juce::Time::getMillisecondCounter());
    // At the limit nothing can add audio, so Continue and Add Segment are disabled.
    EXPECT_FALSE (p.continueButton.isEnabled());
    EXPECT_FALSE (p.addSegmentButton.isEnabled());
    EXPECT_TRUE (p.stopAnalyzeButton.isEnabled());
    EXPECT_TRUE (p.messageLabel.getText().startsWith ("Capture limit reached (180s) - analyze or reset."));
    EXPECT_EQ (p.statusLabel.getText(), "Captured: 3:00 / 2 segments   [paused]");

    // Silence analysed: nothing usable, nothing applied.
    click (p.stopAnalyzeButton);
    p.refresh (juce::Time::getMillisecondCounter());
    EXPECT_EQ (processor.learn.state, CaptureState::Analyzed);
    EXPECT_FALSE (p.holdsTargets());
    EXPECT_FALSE (processor.isLearnedCorrectionApplied());
    EXPECT_TRUE (p.messageLabel.getText().contains ("Analysis found no usable notes - nothing was applied."));
    EXPECT_FALSE (p.applyButton.isEnabled());
    // Without targets, both Apply and the target choice are disabled.
    EXPECT_FALSE (p.targetBox.isEnabled());
}

TEST_F (CapturePageTest, AddSegmentStopsAtTheMeasurementFileLimit)
{
    auto& p = open();
    click (p.recordNewButton);
    // Record New made the first segment, so 63 pause-and-add rounds bring the count to 64.
    for (int added = 1; added < korvath::ui::measurement::maxSegments; ++added)
    {
        click (p.pauseButton);
        click (p.addSegmentButton);
    }
    click (p.pauseButton);
    ASSERT_EQ (processor.learn.segments.size(), 64u);

    // Paused, and analysed, at the limit: Add Segment is refused and the message line says why.
    const auto expectRefused = [&]
    {
        p.refresh (juce::Time::getMillisecondCounter());
        EXPECT_FALSE (p.addSegmentButton.isEnabled());
        EXPECT_TRUE (p.messageLabel.getText().startsWith ("Segment limit reached (64 per measurement file) - no further segments can be added."))
            << p.messageLabel.getText();

        // A click that reaches the handler before a tick has disabled the button changes nothing.
        p.addSegmentButton.onClick();
        EXPECT_EQ (processor.learn.segments.size(), 64u);
    };
    expectRefused();
    EXPECT_TRUE (p.continueButton.isEnabled()) << "the last segment may still grow";
    click (p.stopAnalyzeButton);
    ASSERT_EQ (processor.learn.state, CaptureState::Analyzed);
    expectRefused();

    // What was captured can be written as one file.
    const korvath::test::TemporaryFolder folder { "korvath-page" };
    // The export limit is also 64 segments, so a full capture still writes.
    EXPECT_EQ (korvath::ui::exportMeasurement (processor.learn, folder.getChildFile ("full.kvmeas")), korvath::ui::ExportOutcome::written);
}

TEST_F (CapturePageTest, ResetNeedsASecondClickWithinThreeSeconds)
{
    auto& p = open();
    // A running capture, an applied correction and an automatic result give reset something to
    // clear in each place.
    processor.learn.startNewCapture();
    processor.applyLearnedCorrection (0.2f, {}, korvath::test::makeTestCorrectionCurve());
    processor.learn.autoResult = analysedResult();
    processor.learn.autoResultValid = true;
    p.recomputeTarget();
    ASSERT_TRUE (p.holdsTargets());

    // Times are passed in, so the window is tested with exact numbers rather than the real clock.
    const std::uint32_t start = 1000;
    p.confirmResetCapture (start);
    EXPECT_EQ (p.resetCaptureButton.getButtonText(), "Confirm?");

    // 3.1 s later the window has closed: the click only arms it again.
    p.confirmResetCapture (start + 3100);
    EXPECT_EQ (processor.learn.state, CaptureState::Recording);
    EXPECT_EQ (p.resetCaptureButton.getButtonText(), "Confirm?");

    // 2.9 s after that the second click resets the capture and the correction.
    p.confirmResetCapture (start + 3100 + 2900);
    EXPECT_EQ (processor.learn.state, CaptureState::Idle);
    EXPECT_FALSE (p.holdsTargets());
    EXPECT_TRUE (p.getNoteTargets().entries.empty());
    EXPECT_FALSE (processor.isLearnedCorrectionApplied());
    EXPECT_FALSE (p.applyButton.getToggleState());
    EXPECT_EQ (p.resetCaptureButton.getButtonText(), "Reset Capture");

    // A window that runs out returns the button to its text at the next tick.
    p.confirmResetCapture (start);
    p.refresh (start + 2999);
    EXPECT_EQ (p.resetCaptureButton.getButtonText(), "Confirm?");
    p.refresh (start + 3000);
    EXPECT_EQ (p.resetCaptureButton.getButtonText(), "Reset Capture");
}

TEST_F (CapturePageTest, ApplyWithoutTargetsClearsTheCorrection)
{
    // Applied before the page exists, so the page opens with a saved correction but no capture
    // behind it.
    processor.applyLearnedCorrection (0.2f, {}, korvath::test::makeTestCorrectionCurve());
    auto& p = open();
    p.refresh (juce::Time::getMillisecondCounter());
    EXPECT_EQ (p.statusLabel.getText(), "Applied (from saved correction - capture not loaded)");
    EXPECT_TRUE (p.applyButton.isEnabled());
    EXPECT_TRUE (p.applyButton.getToggleState());
    EXPECT_EQ (p.applyButton.getButtonText(), "Applied");
    EXPECT_TRUE (p.resetCaptureButton.isEnabled());

    // Switched on while the page holds no targets: cleared, and off again.
    p.applyButton.setToggleState (true, juce::dontSendNotification);
    p.applyButton.onClick();
    EXPECT_FALSE (processor.isLearnedCorrectionApplied());
    EXPECT_FALSE (p.applyButton.getToggleState());
    EXPECT_EQ (p.applyButton.getButtonText(), "Apply");
    // With the correction cleared and no targets, Apply has nothing left to do and is disabled.
    EXPECT_FALSE (p.applyButton.isEnabled());
}

TEST_F (CapturePageTest, StopAndAnalyzeAppliesAndApplyCompares)
{
    auto& p = open();
    processor.learn.startNewCapture();
    p.refresh (juce::Time::getMillisecondCounter());
    processor.learn.analysis = analysedResult(); // stands in for the analysis of the recording
    processor.learn.hasAnalysis = true;

    // Apply and the target choice follow the targets; switching Apply off and on compares.
    p.recomputeTarget();
    ASSERT_TRUE (p.holdsTargets());
    p.applyButton.setToggleState (true, juce::dontSendNotification);
    p.applyButton.onClick();
    EXPECT_TRUE (processor.isLearnedCorrectionApplied());
    const auto appliedCurve = processor.parameters.state.getProperty ("learnAppliedHarm").toString();
    // The stored curve is the page's built curve after limitCorrectionCurve, in its text form.
    EXPECT_EQ (appliedCurve, korvath::learn::correctionCurveToText (korvath::learn::limitCorrectionCurve (p.buildCorrectionCurve())));

    // Each click toggles Apply: off removes the correction, on restores it, which lets the user
    // compare.
    click (p.applyButton);
    EXPECT_FALSE (processor.isLearnedCorrectionApplied());
    click (p.applyButton);
    EXPECT_TRUE (processor.isLearnedCorrectionApplied());

    // A new target choice is applied at once while Apply is on.
    p.targetBox.setSelectedId (2, juce::sendNotificationSync);
    // Index 40 - 12 = 28 ties the target to the entry of the result's highest observed note, 40.
    EXPECT_EQ (p.getNoteTargets().targetPhon, p.getNoteTargets().entries[(size_t) (40 - 12)].phon);
    EXPECT_EQ (processor.parameters.state.getProperty ("learnAppliedHarm").toString(),
               korvath::learn::correctionCurveToText (korvath::learn::limitCorrectionCurve (p.buildCorrectionCurve())));
    // A different target must give a different applied curve, or the re-apply would go unnoticed.
    EXPECT_NE (processor.parameters.state.getProperty ("learnAppliedHarm").toString(), appliedCurve);
}

TEST_F (CapturePageTest, AnAutomaticResultComesWithTargetsAndLeavesTheAppliedCorrection)
{
    auto& p = open();
    p.refresh (juce::Time::getMillisecondCounter());
    EXPECT_FALSE (p.holdsTargets());

    // The service stores an automatic result between two ticks.
    processor.learn.autoResult = analysedResult();
    processor.learn.autoResultValid = true;
    // The automatic result is picked up on the tick alone, with no click, and enables Apply and
    // Export.
    p.refresh (juce::Time::getMillisecondCounter());
    EXPECT_EQ (p.statusLabel.getText(), "Auto measurement ready - 12.5 s of recent playing - press Apply to use it");
    EXPECT_TRUE (p.holdsTargets());
    EXPECT_TRUE (p.applyButton.isEnabled());
    EXPECT_TRUE (p.exportButton.isEnabled());
    // Targets appear, but nothing is applied until the user presses Apply.
    EXPECT_FALSE (processor.isLearnedCorrectionApplied());

    click (p.applyButton);
    EXPECT_TRUE (processor.isLearnedCorrectionApplied());
    const auto applied = processor.parameters.state.getProperty ("learnAppliedHarm").toString();

    // A newer automatic result gets targets too, but the applied correction stays until Apply is used.
    auto newer = analysedResult();
    // Copying note 20's statistics to every note makes all notes equally loud.
    for (auto& stat : newer.noteStats)
        stat = newer.noteStats[20]; // every note as loud as the others: nothing to correct
    processor.learn.autoResult = std::move (newer);
    p.refresh (juce::Time::getMillisecondCounter());
    // The applied curve stays as the first Apply left it, though the new targets build a different
    // one.
    EXPECT_EQ (processor.parameters.state.getProperty ("learnAppliedHarm").toString(), applied);
    EXPECT_NE (korvath::learn::correctionCurveToText (korvath::learn::limitCorrectionCurve (p.buildCorrectionCurve())), applied);
}

TEST_F (CapturePageTest, ResultMessagesStayReadableForAFewSeconds)
{
    auto& p = open();
    p.showResultMessage ("Exported: /somewhere/take.kvmeas");
    const auto now = juce::Time::getMillisecondCounter();
    // One second later the export message is still shown.
    p.refresh (now + 1000);
    EXPECT_EQ (p.messageLabel.getText(), "Exported: /somewhere/take.kvmeas");
    // Past the hold time, the page falls back to its default hint.
    p.refresh (now + korvath::ui::resultMessageHoldMs + 100);
    EXPECT_TRUE (p.messageLabel.getText().startsWith ("Record the sections you want to analyze"));
}

TEST_F (CapturePageTest, FileDialogsResultsExportAndImport)
{
    const korvath::test::TemporaryFolder folder { "korvath-page" };
    ASSERT_TRUE (folder.isValid());

    auto& p = open();
    processor.learn.segments = { segmentOf (40, 0.5f) };
    processor.learn.analysis = analysedResult();
    processor.learn.hasAnalysis = true;
    // The state is set directly to Analyzed, as Stop & Analyze would leave it.
    processor.learn.state = CaptureState::Analyzed;

    // A typed name with another extension is written as .kvmeas, and the message names that file.
    korvath::ui::writeMeasurementFile (p, folder.getChildFile ("capture.txt"));
    const auto written = folder.getChildFile ("capture.kvmeas");
    EXPECT_TRUE (korvath::ui::readMeasurementFile (written).valid);
    EXPECT_FALSE (folder.getChildFile ("capture.txt").exists());
    EXPECT_EQ (p.messageLabel.getText(), "Exported: " + written.getFullPathName());

    // Cancelled dialogs do nothing.
    korvath::ui::writeMeasurementFile (p, juce::File());
    korvath::ui::importMeasurementFile (p, juce::File());
    EXPECT_EQ (p.messageLabel.getText(), "Exported: " + written.getFullPathName());

    // The same typed name again would replace capture.kvmeas, which the dialog never asked about.
    EXPECT_TRUE (korvath::ui::needsReplaceConfirmation (folder.getChildFile ("capture.txt"), written));
    EXPECT_FALSE (korvath::ui::needsReplaceConfirmation (written, written));
    EXPECT_FALSE (korvath::ui::needsReplaceConfirmation (folder.getChildFile ("new.txt"), folder.getChildFile ("new.kvmeas")));

    // An invalid file is reported and changes nothing.
    const auto bad = folder.getChildFile ("bad.kvmeas");
    // The magic alone, with no version or rate, is too short to read.
    ASSERT_TRUE (bad.replaceWithText ("KVMEAS"));
    korvath::ui::importMeasurementFile (p, bad);
    EXPECT_EQ (p.messageLabel.getText(), "Import failed - not a valid .kvmeas file.");
    // The failed import left the one existing segment in place.
    EXPECT_EQ (processor.learn.segments.size(), 1u);

    // A valid file replaces the capture and brings its targets.
    processor.learn.resetCapture();
    p.recomputeTarget();
    EXPECT_FALSE (p.holdsTargets());
    korvath::ui::importMeasurementFile (p, written);
    EXPECT_EQ (processor.learn.state, CaptureState::Analyzed);
    EXPECT_EQ (processor.learn.segments.size(), 1u);
    EXPECT_TRUE (p.holdsTargets());
    // The imported result gives the page 37 note entries.
    EXPECT_EQ (p.getNoteTargets().entries.size(), 37u);
}

TEST_F (CapturePageTest, RenamedTargetIsReplacedOnlyWhenTheUserSaysSo)
{
    const korvath::test::TemporaryFolder folder { "korvath-page" };
    ASSERT_TRUE (folder.isValid());
    const auto existing = folder.getChildFile ("capture.kvmeas");
    ASSERT_TRUE (existing.replaceWithText ("earlier"));

    auto& p = open();
    processor.learn.autoResult = analysedResult();
    processor.learn.autoResultValid = true;

    // Cancel is answered first, so the file is still "earlier" when the Replace round asks again.
    for (auto* answer : { &p.replaceQuestion.cancelButton, &p.replaceQuestion.replaceButton })
    {
        korvath::ui::writeMeasurementFile (p, folder.getChildFile ("capture.txt"));
        ASSERT_TRUE (p.replaceQuestion.isVisible()) << "the user is asked";
        EXPECT_EQ (p.replaceQuestion.message.getText(), "capture.kvmeas already exists. Replace it?");
        // The question covers the whole page.
        EXPECT_EQ (p.replaceQuestion.getBounds(), p.getLocalBounds());
        EXPECT_EQ (existing.loadFileAsString(), "earlier");
        if (answer == &p.replaceQuestion.replaceButton)
            korvath::test::saveSnapshot (paint(), "capture-replace-question");

        answer->triggerClick();
        korvath::test::dispatchPendingMessages();
        EXPECT_FALSE (p.replaceQuestion.isVisible());
        // The earlier text survives exactly when the answer is Cancel.
        EXPECT_EQ (existing.loadFileAsString() == "earlier", answer == &p.replaceQuestion.cancelButton);
    }
    // After Replace, the file on disk is a complete measurement file.
    EXPECT_TRUE (korvath::ui::readMeasurementFile (existing).valid);
}

TEST_F (CapturePageTest, PaintedSectionsInEveryState)
{
    auto& p = open();
    p.refresh (juce::Time::getMillisecondCounter());
    // Built from the page's own size, so these areas match where the page painted.
    const auto layout = korvath::ui::layoutCapturePage (p.getWidth(), p.getHeight());

    // Nothing yet: the empty card and the two hints, in text colours on the wells.
    auto image = paint();
    korvath::test::saveSnapshot (image, "capture-empty");
    EXPECT_GT (korvath::test::countPixels (image, layout.overviewArea.withHeight (30), colours::text, 40), 20);
    EXPECT_GT (korvath::test::countPixels (image, layout.statisticsArea, colours::textDim, 40), 20);
    // The chart well's bottom-left corner is empty well colour before any result.
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (layout.statisticsArea.getX() + 4, layout.statisticsArea.getBottom() - 4), colours::well));

    // Recording two segments: the strip in alternating bands under the waveform.
    processor.learn.segments = { segmentOf (60, 0.8f), segmentOf (60, 0.4f) };
    processor.learn.state = CaptureState::Paused;
    p.refresh (juce::Time::getMillisecondCounter());
    image = paint();
    korvath::test::saveSnapshot (image, "capture-recording");
    const auto strip = layout.overviewArea;
    const auto quarter = strip.getWidth() / 4;
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (strip.getX() + quarter, strip.getY() + 3), colours::segmentEven));
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (strip.getX() + 3 * quarter, strip.getY() + 3), colours::segmentOdd));
    // The waveform is drawn in a blend of the band colour and textDim, over at least 200 pixels of
    // the first half.
    EXPECT_GT (korvath::test::countPixels (image, strip.withWidth (quarter * 2), colours::segmentEven.interpolatedWith (colours::textDim, 0.75f), 12), 200);

    // Analysed: the summary gives way to the strip, the envelope and the per-note chart show the result.
    processor.learn.analysis = analysedResult();
    processor.learn.hasAnalysis = true;
    processor.learn.state = CaptureState::Analyzed;
    p.recomputeTarget();
    p.refresh (juce::Time::getMillisecondCounter());
    image = paint();
    korvath::test::saveSnapshot (image, "capture-analysed");
    EXPECT_GT (korvath::test::countPixels (image, layout.envelopeArea.reduced (4, 16), colours::text.withAlpha (0.9f).interpolatedWith (colours::well, 0.1f), 40), 50);
    const auto chart = layout.statisticsArea.reduced (8, 22);
    // Bars may be in any of the three deviation colours, so their pixel counts are summed.
    const auto bars = korvath::test::countPixels (image, chart, colours::well.interpolatedWith (colours::deviationNone, 0.6f), 10)
                      + korvath::test::countPixels (image, chart, colours::well.interpolatedWith (colours::deviationHigh, 0.6f), 10)
                      + korvath::test::countPixels (image, chart, colours::well.interpolatedWith (colours::deviationLow, 0.6f), 10);
    EXPECT_GT (bars, 300);

    // A result without a capture: the summary takes the overview's place.
    processor.learn.segments.clear();
    p.refresh (juce::Time::getMillisecondCounter());
    image = paint();
    korvath::test::saveSnapshot (image, "capture-summary");
    EXPECT_GT (korvath::test::countPixels (image, layout.overviewArea, colours::text, 40), 40);
}

namespace
{
/** The separate texts drawn in the palette's text colour inside an area: lines of pixels brighter
    than any dimmer text colour can be, and within each line groups more than 24 px apart. */
int brightTexts (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    const auto bright = [&] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        // A pixel counts only if even its weakest channel is more than 16 above textDim's red, so
        // dimmer text is left out.
        return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > colours::textDim.getRed() + 16;
    };
    const auto rowIsBright = [&] (int y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (bright (x, y))
                return true;
        return false;
    };

    int texts = 0;
    // Consecutive bright rows form one band; within the band, each column that is bright in any
    // row counts.
    for (int y = area.getY(); y < area.getBottom();)
    {
        if (! rowIsBright (y))
        {
            ++y;
            continue;
        }
        const auto top = y;
        while (y < area.getBottom() && rowIsBright (y))
            ++y;

        // Starts far to the left so the first bright column always opens a text, and halved so x -
        // lastBright cannot overflow.
        int lastBright = std::numeric_limits<int>::min() / 2;
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            for (int row = top; row < y; ++row)
            {
                if (bright (x, row))
                {
                    // Bright columns at 10, 30 and 60 give two texts: 30 is only 20 px from 10,
                    // but 60 is 30 px from 30.
                    if (x - lastBright > 24)
                        ++texts;
                    lastBright = x;
                    break;
                }
            }
        }
    }
    return texts;
}
} // namespace

TEST_F (CapturePageTest, SummaryShowsEveryRowAtEveryPageSize)
{
    // An automatic result with no capture: the overview shows the summary. With the stages off the
    // header and the four row labels are the only texts in the text colour.
    processor.learn.autoResult = analysedResult();
    processor.learn.autoResultValid = true;
    namespace ids = korvath::params::ids;
    // With the stages off, only the header and the four row labels remain in the bright text
    // colour.
    for (const auto& id : { ids::subEnabled(), ids::harmEnabled(), ids::presenceEnabled() })
        processor.parameters.getParameter (id.getParamID())->setValueNotifyingHost (0.0f);

    // The page at the editor's default size, then the narrowest and tallest pages and those between.
    KorvathAudioProcessorEditor editor (processor);
    // The editor's default size gives the panel its bounds inside the editor, the first size
    // checked.
    editor.setSize (900, 956);
    const auto inEditor = editor.presenceRebuildPanel.getBounds();
    const struct { int width, height; } sizes[] {
        { inEditor.getWidth(), inEditor.getHeight() }, { 900, 260 }, { 720, 260 }, { 900, 340 }, { 1600, 420 }, { 900, 480 },
    };
    for (const auto& size : sizes)
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        auto& p = open (size.width, size.height);
        p.refresh (juce::Time::getMillisecondCounter());
        const auto image = paint();
        korvath::test::saveSnapshot (image, "capture-summary-" + juce::String (size.width) + "x" + juce::String (size.height));
        // Five texts at every size means no row label was clipped or merged with another.
        EXPECT_EQ (brightTexts (image, korvath::ui::layoutCapturePage (size.width, size.height).overviewArea), 5);
    }
}

TEST (CapturePageInEditor, PerNoteChartHasRoomAtTheDefaultWindowSize)
{
    KorvathAudioProcessor processor;
    KorvathAudioProcessorEditor editor (processor);
    editor.setSize (900, 956); // nothing stored, on a 1920 x 1080 display

    const auto& page = editor.presenceRebuildPanel;
    const auto statistics = korvath::ui::layoutCapturePage (page.getWidth(), page.getHeight()).statisticsArea;
    // The chart needs 62 px: its header, its label row and 20 px of bars.
    EXPECT_GE (statistics.getHeight(), 62 + 20);
    // Room for the chart must not be taken from the monitor panel, which keeps at least 500 px.
    EXPECT_GE (editor.monitorPanel.getHeight(), 500);
}
