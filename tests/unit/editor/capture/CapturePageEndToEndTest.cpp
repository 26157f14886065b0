/*
 * Runs the capture page end to end against a real processor with no audio device. A synthetic bass
 * line is fed block by block through processBlock, and the capture service's timer is called by
 * hand between blocks. The test records two segments, analyses them and applies the correction
 * through the page's buttons. It then checks that the correction changes the sound and shows in
 * the chart, and that it survives export and import and reopening in an editor from saved state.
 * prepare stops the capture timer, so capture advances only when play calls it. click refreshes
 * the page first, so each button's enabled state matches the capture state.
 */
#include "editor/capture/MeasurementDialogs.h"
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

#include "tests/unit/editor/capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using korvath::learn::CaptureState;
using korvath::ui::PresenceRebuildPanel;
namespace ids = korvath::params::ids;

namespace
{
// Every sample count below, including note length, block count and captured seconds, derives from
// this rate.
constexpr double engineRate = 48000.0;
constexpr int blockSize = 512;

/** A plucked chromatic bass line from E1 to B1 whose notes differ in loudness, so that learning has something to level. */
class BassPerformance
{
public:
    float next()
    {
        // MIDI notes 28 to 35 are E1 to B1, matching the observed range the test later expects
        // from analysis.
        static constexpr int notes[] { 28, 29, 30, 31, 32, 33, 34, 35 };
        static constexpr float levels[] { 0.5f, 0.3f, 0.6f, 0.25f, 0.45f, 0.2f, 0.35f, 0.55f };
        // Each note lasts 24000 samples, so the eight notes repeat every 4 s.
        const auto noteLength = (std::int64_t) (0.5 * engineRate);
        const auto index = (size_t) ((position / noteLength) % 8);
        // Time restarts at zero with each note, so every note gets the full attack and decay.
        const auto t = (double) (position % noteLength) / engineRate;
        // Equal temperament from A = 440 Hz at note 69. Note 28 gives 440 · 2^(−41/12) ≈ 41.2 Hz.
        const auto hz = 440.0 * std::pow (2.0, (notes[index] - 69) / 12.0);
        // The phase keeps accumulating across note changes, so a new pitch starts without a jump
        // in the waveform.
        phase += juce::MathConstants<double>::twoPi * hz / engineRate;
        ++position;
        // The attack ramp reaches 1 after 2.5 ms (t·400 = 1). exp(−3t) has fallen to about 0.22 by
        // the note's end at 0.5 s.
        const auto envelope = std::exp (-t * 3.0) * std::min (1.0, t * 400.0);
        // A fundamental plus second and third harmonics at 0.35 and 0.15, giving the harmonics
        // stage something to shape.
        return (float) (levels[index] * envelope * (std::sin (phase) + 0.35 * std::sin (2.0 * phase) + 0.15 * std::sin (3.0 * phase)));
    }

private:
    std::int64_t position = 0;
    double phase = 0.0;
};

void setParameter (KorvathAudioProcessor& processor, const juce::ParameterID& id, float plainValue)
{
    // Converts the plain value through the parameter's range, because the host-facing setter takes
    // a normalised value.
    auto* parameter = processor.parameters.getParameter (id.getParamID());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Plays seconds of the performance through the processor, with the capture service's timer
    between blocks as the message thread would run it. */
void play (KorvathAudioProcessor& processor, BassPerformance& bass, double seconds, std::vector<float>* output = nullptr)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The block count is truncated: 8 s gives 750 blocks, but 6 s gives 562 (not 562.5), so
    // slightly less than requested is played.
    const auto blocks = (int) (seconds * engineRate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = bass.next();
            buffer.setSample (0, i, sample);
            // The same sample goes to both channels, so the input is mono in stereo form.
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);
        // Only the processed left channel is collected, which is enough to compare two processors.
        if (output != nullptr)
            output->insert (output->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        // The timer runs every 8 blocks, about 85 ms of audio (8 · 512 / 48000).
        if (b % 8 == 7)
            processor.learn.timerCallback();
    }
    // A final call after the last block lets capture take in whatever the periodic calls left
    // behind.
    processor.learn.timerCallback();
}

void prepare (KorvathAudioProcessor& processor)
{
    processor.prepareToPlay (engineRate, blockSize);
    // With the timer stopped, capture moves only on the explicit timerCallback calls, which makes
    // the captured length deterministic.
    processor.learn.stopTimer();
}

void click (PresenceRebuildPanel& page, juce::Button& button)
{
    // Refreshing with the current counter updates the buttons' enabled states from the capture
    // state before the assertion reads them.
    page.refresh (juce::Time::getMillisecondCounter());
    // A fatal assertion here returns from click only, not from the test, so the test carries on
    // after a disabled button.
    ASSERT_TRUE (button.isEnabled()) << button.getButtonText();
    button.triggerClick();
    // Lets the consequences of the click queued on the message thread take effect before the next
    // step.
    korvath::test::dispatchPendingMessages();
}
} // namespace

TEST (CapturePageEndToEnd, RecordAnalyseApplyExportImportAndReopen)
{
    KorvathAudioProcessor processor;
    prepare (processor);
    // Sub off, harmonics and presence on, so the applied curve goes to the harmonics and presence
    // stages checked below.
    setParameter (processor, ids::subEnabled(), 0.0f);
    setParameter (processor, ids::harmEnabled(), 1.0f);
    setParameter (processor, ids::presenceEnabled(), 1.0f);

    PresenceRebuildPanel page (processor);
    // The chart rectangle checked later, (18, 260, 864, 56), is in this 900 × 340 page's
    // coordinates.
    page.setSize (900, 340);
    BassPerformance bass;

    // Two segments, the first recorded in two parts around a pause; what is played while paused is not kept.
    click (page, page.recordNewButton);
    play (processor, bass, 8.0);
    click (page, page.pauseButton);
    play (processor, bass, 1.0);
    click (page, page.continueButton);
    play (processor, bass, 6.0);
    click (page, page.pauseButton);
    click (page, page.addSegmentButton);
    // A new segment is started from the paused state, so this second part becomes segment 2.
    play (processor, bass, 6.0);
    click (page, page.stopAnalyzeButton);
    page.refresh (juce::Time::getMillisecondCounter());

    auto& learn = processor.learn;
    ASSERT_EQ (learn.state, CaptureState::Analyzed);
    ASSERT_EQ (learn.segments.size(), 2u);
    // 750 + 562 + 562 blocks of 512 samples make 959488 samples, about 19.99 s. The second of play
    // while paused is excluded.
    EXPECT_NEAR (learn.getCapturedSeconds(), 20.0, 0.1);
    ASSERT_TRUE (learn.analysis.isUsable());
    EXPECT_EQ (learn.analysis.observedLowNote, 28);
    EXPECT_EQ (learn.analysis.observedHighNote, 35);
    ASSERT_TRUE (page.holdsTargets());
    EXPECT_TRUE (processor.isLearnedCorrectionApplied());
    EXPECT_TRUE (page.applyButton.getToggleState());
    // The seconds are truncated, so 19.99 s shows as "0:19".
    EXPECT_EQ (page.statusLabel.getText(), "Captured: 0:" + juce::String ((int) learn.getCapturedSeconds()) + " / 2 segments   [analyzed]");
    EXPECT_EQ (page.messageLabel.getText(), "");

    // The harmonics and presence stages received the curve: the state records it, and a processor
    // restored with it sounds different from one without it.
    const auto curve = page.buildCorrectionCurve();
    // At least one point of the built curve moves by more than 0.5 dB, so the correction is not
    // flat.
    EXPECT_TRUE (std::any_of (curve.db.begin(), curve.db.end(), [] (float db) { return std::abs (db) > 0.5f; }));
    // The state stores the limited curve as text, so the comparison runs on the same text
    // encoding.
    EXPECT_EQ (processor.parameters.state.getProperty ("learnAppliedHarm").toString(),
               korvath::learn::correctionCurveToText (korvath::learn::limitCorrectionCurve (curve)));
    const auto saved = korvath::test::saveState (processor);
    std::vector<float> corrected, plain;
    {
        // Both are restored from the same state, and each gets a fresh BassPerformance starting at
        // sample 0, so their inputs match sample for sample and only the cleared correction
        // differs.
        KorvathAudioProcessor withCurve, without;
        for (auto* p : { &withCurve, &without })
        {
            korvath::test::loadState (*p, saved);
            prepare (*p);
        }
        without.clearLearnedCorrection();
        BassPerformance first, second;
        play (withCurve, first, 4.0, &corrected);
        play (without, second, 4.0, &plain);
    }
    double difference = 0.0;
    for (size_t i = 0; i < corrected.size(); ++i)
        difference = std::max (difference, (double) std::abs (corrected[i] - plain[i]));
    EXPECT_GT (difference, 1.0e-3);

    // The charts have data: bars in the per-note chart.
    {
        korvath::ui::KorvathLookAndFeel lookAndFeel;
        // The look-and-feel is needed only for the snapshot and is detached before it goes out of
        // scope at the end of the block.
        page.setLookAndFeel (&lookAndFeel);
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        page.setLookAndFeel (nullptr);
        const auto chart = juce::Rectangle<int> (18, 260, 864, 56);
        int bars = 0;
        // Bars are drawn as the well colour blended 60 % toward a deviation colour. Pixels within
        // 10 of any of the three blends count.
        for (const auto colour : { korvath::ui::colours::deviationHigh, korvath::ui::colours::deviationLow, korvath::ui::colours::deviationNone })
            bars += korvath::test::countPixels (image, chart, korvath::ui::colours::well.interpolatedWith (colour, 0.6f), 10);
        EXPECT_GT (bars, 100);
    }

    // Export, then import into a fresh processor: the same result and the same targets.
    const korvath::test::TemporaryFolder folder { "korvath-e2e" };
    ASSERT_TRUE (folder.isValid());
    korvath::ui::writeMeasurementFile (page, folder.getChildFile ("take.txt"));
    // The file written for "take.txt" is expected to have the .kvmeas extension, as the message
    // shows.
    const auto file = folder.getChildFile ("take.kvmeas");
    EXPECT_EQ (page.messageLabel.getText(), "Exported: " + file.getFullPathName());

    KorvathAudioProcessor imported;
    prepare (imported);
    PresenceRebuildPanel importPage (imported);
    korvath::ui::importMeasurementFile (importPage, file);
    EXPECT_EQ (imported.learn.state, CaptureState::Analyzed);
    // Comparing the text encodings checks every field of the analysis at once.
    EXPECT_EQ (korvath::learn::learnResultToText (imported.learn.analysis), korvath::learn::learnResultToText (learn.analysis));
    ASSERT_EQ (imported.learn.segments.size(), 2u);
    // Raw samples of the second segment survive export and import unchanged.
    EXPECT_EQ (imported.learn.segments[1].samples, learn.segments[1].samples);
    EXPECT_EQ (korvath::test::corrections (importPage.getNoteTargets()), korvath::test::corrections (page.getNoteTargets()));
    EXPECT_EQ (importPage.getNoteTargets().targetPhon, page.getNoteTargets().targetPhon);

    // The saved state reopened in a new editor: applied, with the same targets.
    KorvathAudioProcessor reopened;
    // Only the saved state is restored, with no capture, so the page must apply the correction
    // stored in the state.
    korvath::test::loadState (reopened, saved);
    prepare (reopened);
    KorvathAudioProcessorEditor editor (reopened);
    auto& reopenedPage = editor.presenceRebuildPanel;
    // A refresh sets the status and apply button from the reopened processor before they are read.
    reopenedPage.refresh (juce::Time::getMillisecondCounter());
    EXPECT_EQ (reopenedPage.statusLabel.getText(), "Applied (from saved correction - capture not loaded)");
    EXPECT_TRUE (reopenedPage.applyButton.getToggleState());
    EXPECT_EQ (reopenedPage.applyButton.getButtonText(), "Applied");
    EXPECT_EQ (korvath::test::corrections (reopenedPage.getNoteTargets()), korvath::test::corrections (page.getNoteTargets()));
    // The reopened state carries the same applied harmonics curve text as the processor that
    // applied it.
    EXPECT_EQ (reopened.parameters.state.getProperty ("learnAppliedHarm").toString(),
               processor.parameters.state.getProperty ("learnAppliedHarm").toString());
}
