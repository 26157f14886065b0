/*
 * Builds the setup page (SubSupportPanel) over a prepared processor, alone or inside the editor,
 * and checks how it follows and writes the processor's state. It covers chain order moves and
 * their persistence, the harmonics reset, the held MONO fold, dimming of switched-off stages,
 * slider texts and box widths, layout, draining while hidden, the applied cut curve, the detected
 * note and its markers, and partial repaints. The fixture prepares the processor at 48 kHz with
 * 512-sample blocks, and play feeds it a stereo sine, so tests needing live analysis call play
 * before refresh. refresh (true) acts as a tick of the shown page and refresh (false) as one while
 * hidden. The dimming test checks that a switched-off stage shows only after a tick.
 */
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/setup/SetupLayout.h"
#include "editor/setup/SubSupportPanel.h"
#include "editor/spectrum/SpectrumPlot.h"
#include "tests/support/AllocationCounter.h"
#include "tests/unit/editor/EditorTestSupport.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <tuple>

namespace korvath::ui::sub_support_panel_test
{
namespace ids = params::ids;

/** Components keep their alpha in 8 bits. */
constexpr float alphaStep = 1.0f / 255.0f;

static void setPlain (KorvathAudioProcessor& p, const juce::ParameterID& id, float plainValue)
{
    // The plain value goes through the parameter's own range to 0..1. setValueNotifyingHost then
    // tells the host and listeners, as a user edit would.
    auto* parameter = p.parameters.getParameter (id.getParamID());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

static float plainValue (KorvathAudioProcessor& p, const juce::ParameterID& id)
{
    // The raw value is the plain, not normalised, one: 2.0 for a 2 ms attack.
    return p.parameters.getRawParameterValue (id.getParamID())->load();
}

/** Counts what the host hears of parameter changes and gestures. */
struct HostListener : juce::AudioProcessorListener
{
    // Records each changed parameter index in order, so a test can check both which parameters
    // moved and in what sequence.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Only gesture beginnings are counted; changes made without a gesture leave this at 0.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }

    juce::Array<int> changed;
    int gestures = 0;
};

struct SetupPanelFixture : ::testing::Test
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    SetupPanelFixture()
    {
        // The layout and rate are set before prepareToPlay, so processBlock runs on a prepared
        // 2-in, 2-out processor.
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    std::unique_ptr<SubSupportPanel> openPage()
    {
        auto page = std::make_unique<SubSupportPanel> (processor);
        // The page is sized and shown; a hidden page skips history and spectrum updates, as the
        // draining test checks.
        page->setSize (920, 700);
        page->setVisible (true);
        return page;
    }

    /** Runs a stereo sine of the given frequency through the processor for a number of blocks. */
    void play (double hz, float amplitude, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // phase is a member, so successive play calls continue one sine without a jump.
                // Each sample advances it by 2π × hz / 48000, about 0.0072 rad at 55 Hz.
                const auto v = amplitude * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
                // Both channels get the same sample, so the input is a centred mono sine.
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            // Each 512-sample block lasts about 10.7 ms, so 200 blocks are about 2.1 s.
            processor.processBlock (buffer, midi);
        }
    }

    KorvathAudioProcessor processor;
    double phase = 0.0;
};

TEST_F (SetupPanelFixture, ChainRowFollowsTheProcessorAndItsMoves)
{
    // HARM is switched on first, so one label is at full alpha while the others sit at 0.35.
    setPlain (processor, ids::harmEnabled(), 1.0f);
    auto page = openPage();

    // Joins the five slot labels in slot order.
    const auto names = [&page]
    {
        juce::StringArray texts;
        for (auto& label : page->chainStageLabels)
            texts.add (label.getText());
        return texts.joinIntoString (" ");
    };
    EXPECT_EQ (names(), "EQ HARM SAT WIDE COMP");
    EXPECT_NEAR (page->chainStageLabels[1].getAlpha(), 1.0f, alphaStep) << "HARM is on";
    EXPECT_NEAR (page->chainStageLabels[0].getAlpha(), 0.35f, alphaStep) << "EQ is off";
    EXPECT_NEAR (page->subStageLabel.getAlpha(), 0.35f, alphaStep);
    // The first slot can't move left and the last can't move right; every other arrow is enabled.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (page->chainLeftButtons[(size_t) i].isEnabled(), i != 0);
        EXPECT_EQ (page->chainRightButtons[(size_t) i].isEnabled(), i != 4);
    }

    // > under slot 1 swaps HARM with SAT; the order text keeps sub first.
    page->chainRightButtons[1].onClick(); // ">" under HARM
    EXPECT_EQ (processor.getChainOrderText(), "sub,eq,sat,harm,wide,comp");
    EXPECT_EQ (names(), "EQ SAT HARM WIDE COMP");
    // HARM's full alpha follows it into slot 2.
    EXPECT_NEAR (page->chainStageLabels[2].getAlpha(), 1.0f, alphaStep) << "the alpha moves with the stage";

    // > under slot 3 swaps WIDE with COMP.
    page->chainRightButtons[3].onClick(); // WIDE into the fifth slot
    EXPECT_EQ (names(), "EQ SAT HARM COMP WIDE");

    // Moves out of the five slots write nothing, not even the same order again.
    processor.parameters.state.removeProperty ("chainOrder", nullptr);
    page->moveChainStage (0, -1);
    page->moveChainStage (4, +1);
    // The property stays absent after both moves.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("chainOrder"));
    // The order still reads as last written after its property was removed, so the processor keeps
    // its own copy.
    EXPECT_EQ (processor.getChainOrderText(), "sub,eq,sat,harm,comp,wide");
}

TEST_F (SetupPanelFixture, ChainOrderSurvivesReopeningTheEditorAndASavedState)
{
    {
        // The editor lives only in this scope, so the later checks see what outlasts it.
        KorvathAudioProcessorEditor editor (processor);
        editor.selectTab (1);
        // > under slot 0 swaps EQ and HARM, then < under slot 3 swaps WIDE with SAT: HARM EQ WIDE
        // SAT COMP.
        editor.subSupportPanel.chainRightButtons[0].onClick();
        editor.subSupportPanel.chainLeftButtons[3].onClick();
    }
    EXPECT_EQ (processor.getChainOrderText(), "sub,harm,eq,wide,sat,comp");

    {
        // A new editor builds its labels from the processor's order.
        KorvathAudioProcessorEditor reopened (processor);
        EXPECT_EQ (reopened.subSupportPanel.chainStageLabels[0].getText(), "HARM");
        EXPECT_EQ (reopened.subSupportPanel.chainStageLabels[2].getText(), "WIDE");
    }

    juce::MemoryBlock state;
    // The saved state carries the order into a fresh processor, and a page built on that processor
    // shows SAT in slot 3.
    processor.getStateInformation (state);
    KorvathAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getChainOrderText(), "sub,harm,eq,wide,sat,comp");
    SubSupportPanel restoredPage (restored);
    EXPECT_EQ (restoredPage.chainStageLabels[3].getText(), "SAT");
}

TEST_F (SetupPanelFixture, ResetRestoresTheHarmonicsShapingWithoutAGesture)
{
    // Mode, attack, sustain and amount are moved off their defaults first; only the first three
    // should come back.
    setPlain (processor, ids::harmMode(), 1.0f);
    setPlain (processor, ids::harmAttackMs(), 50.0f);
    setPlain (processor, ids::harmSustain(), 80.0f);
    setPlain (processor, ids::harmAmount(), 120.0f);
    auto page = openPage();

    HostListener host;
    // The listener is attached only around the click, so only the reset's notifications are
    // recorded.
    processor.addListener (&host);
    page->harmResetButton.onClick();
    processor.removeListener (&host);

    // Mode 0, attack 2 ms and sustain 50 % come back, while amount stays at 120.
    EXPECT_EQ (plainValue (processor, ids::harmMode()), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ids::harmAttackMs()), 2.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ids::harmSustain()), 50.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ids::harmAmount()), 120.0f);
    // The mode box shows Natural right after the click, without a tick.
    EXPECT_EQ (page->harmModeBox.getText(), "Natural");

    const auto indexOf = [this] (const juce::ParameterID& id)
    { return dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (id.getParamID()))->getParameterIndex(); };
    // The host hears mode, attack and sustain once each, in that order, and no gesture begins.
    EXPECT_EQ (host.changed, (juce::Array<int> { indexOf (ids::harmMode()), indexOf (ids::harmAttackMs()), indexOf (ids::harmSustain()) }));
    EXPECT_EQ (host.gestures, 0);
}

TEST_F (SetupPanelFixture, MonoFoldsWhileHeldAndNeverOutlivesThePage)
{
    // The widener is on and one tick runs, so MONO starts enabled.
    setPlain (processor, ids::wideEnabled(), 1.0f);
    auto page = openPage();
    page->refresh (true);
    auto& mono = page->monoButton;

    // Pressing sets the processor's fold at once; releasing over the button or dragging off it
    // both clear it.
    mono.setState (juce::Button::buttonDown);
    EXPECT_TRUE (processor.monoFold.load());
    mono.setState (juce::Button::buttonOver);
    EXPECT_FALSE (processor.monoFold.load()) << "released over the button";
    mono.setState (juce::Button::buttonDown);
    mono.setState (juce::Button::buttonNormal);
    EXPECT_FALSE (processor.monoFold.load()) << "dragged off the button";

    // The widener switched off in the status bar while MONO is held.
    mono.setState (juce::Button::buttonDown);
    // Switching the widener off while MONO is held clears the fold on the next tick and disables
    // the button at 0.4 alpha.
    setPlain (processor, ids::wideEnabled(), 0.0f);
    page->refresh (true);
    EXPECT_FALSE (processor.monoFold.load());
    EXPECT_FALSE (mono.isEnabled());
    EXPECT_NEAR (mono.getAlpha(), 0.4f, alphaStep);

    // The page hidden while MONO is held.
    setPlain (processor, ids::wideEnabled(), 1.0f);
    page->refresh (true);
    mono.setState (juce::Button::buttonDown);
    ASSERT_TRUE (processor.monoFold.load());
    // Hiding the page clears a held fold, and showing it again does not bring the fold back.
    page->setVisible (false);
    EXPECT_FALSE (processor.monoFold.load());
    page->setVisible (true);
    EXPECT_FALSE (processor.monoFold.load());

    // The editor closing while MONO is held.
    mono.setState (juce::Button::buttonNormal);
    mono.setState (juce::Button::buttonDown);
    ASSERT_TRUE (processor.monoFold.load());
    // Destroying the page clears a held fold.
    page.reset();
    EXPECT_FALSE (processor.monoFold.load());
}

TEST_F (SetupPanelFixture, StageSwitchedOffDimsItsControlsOnTheNextTick)
{
    // SAT starts on, so its controls start enabled and at full alpha.
    setPlain (processor, ids::satEnabled(), 1.0f);
    auto page = openPage();
    page->refresh (true);
    EXPECT_TRUE (page->satTypeBox.isEnabled());
    EXPECT_NEAR (page->satBandLoCaption.getAlpha(), 1.0f, alphaStep);

    setPlain (processor, ids::satEnabled(), 0.0f);
    EXPECT_TRUE (page->satTypeBox.isEnabled()) << "nothing changes before the tick";
    // The tick disables the SAT section's knob, box, slider and caption and dims each to 0.4, and
    // it dims SAT's chain label to 0.35.
    page->refresh (true);
    for (juce::Component* control : { (juce::Component*) &page->satAmountKnob, (juce::Component*) &page->satTypeBox,
                                      (juce::Component*) &page->satBandHiSlider, (juce::Component*) &page->satBandLoCaption })
    {
        EXPECT_FALSE (control->isEnabled());
        EXPECT_NEAR (control->getAlpha(), 0.4f, alphaStep);
    }
    EXPECT_NEAR (page->chainStageLabels[2].getAlpha(), 0.35f, alphaStep) << "SAT in the chain row";
    // A control in another section stays enabled.
    EXPECT_TRUE (page->subDetectionLabel.isEnabled());

    // Switching SAT back on restores enabled state and full alpha on the next tick.
    setPlain (processor, ids::satEnabled(), 1.0f);
    page->refresh (true);
    EXPECT_TRUE (page->satTypeBox.isEnabled());
    EXPECT_NEAR (page->satTypeBox.getAlpha(), 1.0f, alphaStep);
    EXPECT_NEAR (page->chainStageLabels[2].getAlpha(), 1.0f, alphaStep);
}

TEST_F (SetupPanelFixture, SliderTextBoxesShowTheirFormattersAtTheDefaults)
{
    auto page = openPage();
    // Reads each slider's text through its own textFromValue at its default value; the strings
    // match the SetupTexts formatters.
    const auto shown = [] (juce::Slider& slider) { return slider.getTextFromValue (slider.getValue()); };
    EXPECT_EQ (shown (page->harmAttackSlider), "2.0 ms");
    EXPECT_EQ (shown (page->harmSustainSlider), "50 %");
    EXPECT_EQ (shown (page->satBandLoSlider), "90 Hz F#2");
    EXPECT_EQ (shown (page->satBandHiSlider), "20000 Hz D#10");

    // Typed text still goes through the parameter's own parser.
    page->harmAttackSlider.setValue (page->harmAttackSlider.getValueFromText ("12.5"), juce::sendNotificationSync);
    // sendNotificationSync carries the parsed value to the parameter at once, so it can be read
    // straight away.
    EXPECT_FLOAT_EQ (plainValue (processor, ids::harmAttackMs()), 12.5f);
}

TEST_F (SetupPanelFixture, TheBandBoxesShowEveryValueOfTheirRangesWhole)
{
    // In the editor, whose look draws the page.
    KorvathAudioProcessorEditor editor (processor);
    // Tab 1 shows the setup page.
    editor.selectTab (1);
    auto& page = editor.subSupportPanel;
    for (auto* slider : { &page.satBandLoSlider, &page.satBandHiSlider })
    {
        // The slider's text box is taken to be its Label child; if there are several, the last one
        // found is used.
        juce::Label* box = nullptr;
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);
        EXPECT_GE (box->getWidth(), 76);

        // room is the box's width inside its border.
        const auto room = (float) box->getBorderSize().subtractedFrom (box->getLocalBounds()).getWidth();
        auto widest = 0.0f;
        juce::String widestText;
        // Every whole Hz from the slider's minimum to its maximum is formatted and measured in the
        // box's font; the widest must fit the room.
        for (auto hz = (int) slider->getMinimum(); hz <= (int) slider->getMaximum(); ++hz)
        {
            const auto text = slider->getTextFromValue (hz);
            const auto width = box->getFont().getStringWidthFloat (text);
            if (width > widest)
                std::tie (widest, widestText) = std::tuple (width, text);
        }
        EXPECT_LE (widest, room) << widestText.toStdString() << " in a box of " << box->getWidth() << " px";
    }

    // In pixels: the band's top reads whole, as wide as its text, not cut to "20000 Hz D...".
    juce::Label* hiBox = nullptr;
    for (auto* child : page.satBandHiSlider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            hiBox = label;
    ASSERT_NE (hiBox, nullptr);
    ASSERT_EQ (hiBox->getText(), "20000 Hz D#10");
    const auto image = hiBox->createComponentSnapshot (hiBox->getLocalBounds());
    // first starts past the last column and last at -1, so a blank snapshot gives a negative span
    // and fails.
    int first = image.getWidth(), last = -1;
    // A column counts when countInk finds any ink in it; first and last end at the outermost inked
    // columns.
    for (int x = 0; x < image.getWidth(); ++x)
        if (test::countInk (image, { x, 0, 1, image.getHeight() }) > 0)
            std::tie (first, last) = std::tuple (std::min (first, x), x);
    // The inked span must reach the string's width less 3 px, so a text cut short with an ellipsis
    // fails.
    EXPECT_GE (last - first + 1, (int) hiBox->getFont().getStringWidthFloat ("20000 Hz D#10") - 3);
}

TEST_F (SetupPanelFixture, EveryControlSitsWhereTheLayoutPutsIt)
{
    auto page = openPage();
    auto& p = *page;
    // The expected rectangles come from layoutChainRow over the page bounds and layoutSections at
    // width 900. Each control's bounds must equal its rectangle exactly.
    const auto row = layoutChainRow (p.getLocalBounds());
    const auto l = layoutSections (900);
    using Rect = juce::Rectangle<int>;

    std::vector<std::pair<juce::Component*, Rect>> cases {
        { &p.chainTitleLabel, row.title }, { &p.inLabel, row.in }, { &p.subStageLabel, row.sub }, { &p.outLabel, row.out },
        { &p.viewport, row.viewport },
        { &p.subAmountCaption, l.subAmount.caption }, { &p.subAmountKnob, l.subAmount.knob },
        { &p.subPhaseCaption, l.subPhase.caption }, { &p.subPhaseKnob, l.subPhase.knob },
        { &p.subOctaveCaption, l.subOctaveCaption }, { &p.subOctaveBox, l.subOctaveBox },
        { &p.subEnvelopeCaption, l.subEnvelopeCaption }, { &p.subDetectionLabel, l.subDetection },
        { &p.subStatusLabel, l.subStatus }, { &p.spectrumView, l.spectrumView },
        { &p.harmAmountCaption, l.harmAmount.caption }, { &p.harmAmountKnob, l.harmAmount.knob },
        { &p.harmModeCaption, l.harmModeCaption }, { &p.harmModeBox, l.harmModeBox }, { &p.harmResetButton, l.harmResetButton },
        { &p.harmAttackCaption, l.harmAttackCaption }, { &p.harmAttackSlider, l.harmAttackSlider },
        { &p.harmSustainCaption, l.harmSustainCaption }, { &p.harmSustainSlider, l.harmSustainSlider },
        { &p.satAmountCaption, l.satAmount.caption }, { &p.satAmountKnob, l.satAmount.knob },
        { &p.satTypeCaption, l.satTypeCaption }, { &p.satTypeBox, l.satTypeBox },
        { &p.satBandLoCaption, l.satBandLoCaption }, { &p.satBandLoSlider, l.satBandLoSlider },
        { &p.satBandHiCaption, l.satBandHiCaption }, { &p.satBandHiSlider, l.satBandHiSlider },
        { &p.eqAmountCaption, l.eqAmount.caption }, { &p.eqAmountKnob, l.eqAmount.knob },
        { &p.compAmountCaption, l.compAmount.caption }, { &p.compAmountKnob, l.compAmount.knob }, { &p.compModeBox, l.compModeBox },
        { &p.wideAmountCaption, l.wideAmount.caption }, { &p.wideAmountKnob, l.wideAmount.knob },
        { &p.wideLowCaption, l.wideLow.caption }, { &p.wideLowKnob, l.wideLow.knob }, { &p.wideModeBox, l.wideModeBox },
        { &p.monoButton, l.monoButton }, { &p.wideRateCaption, l.wideRateCaption }, { &p.wideRateSlider, l.wideRateSlider },
        { &p.wideDepthCaption, l.wideDepthCaption }, { &p.wideDepthSlider, l.wideDepthSlider },
    };
    // Five chain slots, each with a left button, a label and a right button, then seven arrow
    // labels.
    for (size_t i = 0; i < 5; ++i)
    {
        cases.push_back ({ &p.chainLeftButtons[i], row.leftButtons[i] });
        cases.push_back ({ &p.chainStageLabels[i], row.stages[i] });
        cases.push_back ({ &p.chainRightButtons[i], row.rightButtons[i] });
    }
    for (size_t i = 0; i < 7; ++i)
        cases.push_back ({ &p.chainArrowLabels[i], row.arrows[i] });

    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (cases[i].first->getBounds(), cases[i].second) << "row " << i;

    // The content is 888 by 1052, taller than the 700-px page, so the viewport shows a vertical
    // bar and no horizontal one.
    EXPECT_EQ (p.sectionsContent.getBounds(), Rect (0, 0, 888, 1052));
    EXPECT_EQ (p.graphRects, l.graphs);
    EXPECT_EQ (p.sectionRects, l.sections);
    EXPECT_TRUE (p.viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (p.viewport.isHorizontalScrollBarShown());
}

TEST_F (SetupPanelFixture, NarrowPageKeepsA360PxContent)
{
    auto page = openPage();
    // At 300 px wide the content keeps its 360-px width; the EQ graph gets 146 px, the attack
    // slider 90 and the sustain slider none.
    page->setSize (300, 500);
    EXPECT_EQ (page->sectionsContent.getWidth(), 360);
    EXPECT_EQ (page->graphRects[graphEq].getWidth(), 146);
    EXPECT_EQ (page->harmAttackSlider.getWidth(), 90);
    EXPECT_EQ (page->harmSustainSlider.getWidth(), 0);
    EXPECT_FALSE (page->viewport.isHorizontalScrollBarShown());
}

TEST_F (SetupPanelFixture, HiddenPageDrainsTheQueuesAndHoldsItsHistory)
{
    auto page = openPage();
    // A +4 dB gain is stored directly in the comp's UI state; two shown ticks push it twice,
    // leaving the history index at 2.
    processor.autoComp.ui.gainDb.store (4.0f);
    page->refresh (true);
    page->refresh (true);
    ASSERT_EQ (page->fillHistoryIndex, 2);
    // A copy of the input spectrum, to compare after the hidden ticks.
    const auto spectrumBefore = page->spectrumView.inputDb;

    // 20 blocks of a 55 Hz sine fill the processor's sample queues, then the gain turns to -3 dB.
    play (55.0, 0.5f, 20);
    processor.autoComp.ui.gainDb.store (-3.0f);
    {
        // Counts heap allocations in this scope: the five hidden ticks must make none.
        test::ScopedAllocationCounter allocations;
        for (int tick = 0; tick < 5; ++tick)
            page->refresh (false);
        EXPECT_EQ (allocations.count(), 0) << "draining allocates nothing";
    }
    EXPECT_EQ (page->fillHistoryIndex, 2) << "no history while hidden";
    std::array<float, 16> scratch {};
    // After the hidden ticks the output, post-EQ and setup-input queues have nothing left to read.
    EXPECT_EQ (processor.readOutputSamples (scratch.data(), 16), 0);
    EXPECT_EQ (processor.readPostEqSamples (scratch.data(), 16), 0);
    EXPECT_EQ (processor.analysisChain.readSetupInput (scratch.data(), 16), 0);
    EXPECT_EQ (page->spectrumView.inputDb, spectrumBefore) << "no transform while hidden";

    // The first shown tick after hiding transforms the input and pushes one history point,
    // bringing the index to 3.
    page->refresh (true);
    EXPECT_NE (page->spectrumView.inputDb, spectrumBefore);
    EXPECT_EQ (page->fillHistoryIndex, 3);
    // Entries 0 and 1 hold the +4 dB lift; entry 2 holds the -3 dB gain, stored as 0.
    EXPECT_EQ (page->fillHistoryDb[0], 4.0f);
    EXPECT_EQ (page->fillHistoryDb[2], 0.0f) << "a press is no lift";
    // 4096 bins of 48000 / 8192 ≈ 5.86 Hz each.
    EXPECT_EQ (page->spectrumView.inputDb.size(), 4096u);
    EXPECT_FLOAT_EQ (page->spectrumView.inputBinHz, (float) (sampleRate / 8192.0));

    // 96 more pushes bring the index from 3 back to 3, so the history is a ring of 96 entries.
    for (int tick = 0; tick < 96; ++tick)
        page->refresh (true);
    EXPECT_EQ (page->fillHistoryIndex, 3) << "the ring wraps after 96 ticks";
}

TEST_F (SetupPanelFixture, AppliedCurveIsDecodedOnceAndClearedByAnUnreadableText)
{
    auto page = openPage();
    // The text is one leading byte followed by 128 zero bytes, Base64-encoded and stored under
    // learnAppliedHarm.
    juce::MemoryOutputStream bytes;
    bytes.writeByte (2);
    for (int i = 0; i < 128; ++i)
        bytes.writeByte (0);
    const auto text = juce::Base64::toBase64 (bytes.getData(), bytes.getDataSize());

    processor.parameters.state.setProperty ("learnAppliedHarm", text, nullptr);
    // One tick reads the property: the curve becomes valid with 128 entries, and its first and
    // last are 3 dB.
    page->refresh (true);
    EXPECT_TRUE (page->cutCurveValid);
    EXPECT_EQ (page->cutCurveDb[0], 3.0f);
    EXPECT_EQ (page->cutCurveDb[127], 3.0f);

    // An entry changed by hand survives the next tick, showing that an unchanged text is not
    // decoded again.
    page->cutCurveDb[5] = 1.0f;
    page->refresh (true);
    EXPECT_EQ (page->cutCurveDb[5], 1.0f) << "the same text is not decoded again";

    // The first 20 characters alone can't be read as a curve, so the tick marks the curve invalid
    // and zeroes it.
    processor.parameters.state.setProperty ("learnAppliedHarm", text.substring (0, 20), nullptr);
    page->refresh (true);
    EXPECT_FALSE (page->cutCurveValid);
    EXPECT_EQ (page->cutCurveDb[0], 0.0f);
}

TEST_F (SetupPanelFixture, PlayedNoteShowsInTheDetectionLineAndTheMarkers)
{
    setPlain (processor, ids::subEnabled(), 1.0f);
    setPlain (processor, ids::harmEnabled(), 1.0f);
    // Sub and harmonics are on. The editor at 920 by 784 puts the page at y 84, 700 px tall.
    KorvathAudioProcessorEditor editor (processor);
    editor.selectTab (1);
    editor.setSize (920, 784);
    auto& page = editor.subSupportPanel;
    ASSERT_EQ (page.getBounds(), juce::Rectangle<int> (0, 84, 920, 700));

    play (55.0, 0.5f, 200); // A1 for about two seconds
    page.refresh (true);

    const auto ui = processor.subSynth.getUiState();
    ASSERT_TRUE (ui.active);
    const auto line = page.subDetectionLabel.getText();
    EXPECT_TRUE (line.startsWith ("Detected: A1 / 55.")) << line;
    // The expected generated part depends on the mix, using the same 0.02 and 0.98 thresholds the
    // SetupTexts cases pin down.
    const auto generated = ui.octaveMix <= 0.02f ? "Generated: A1 / 55." : ui.octaveMix >= 0.98f ? "Generated: A0 / 27." : "Generated: A1 + A0 (-1 mix ";
    EXPECT_TRUE (line.contains (generated)) << line;
    EXPECT_TRUE (line.contains ("    Added: ") && line.contains (" dB    Confidence ")) << line;
    // The synth is active without a learned shape, so the status follows the source contour.
    EXPECT_EQ (page.subStatusLabel.getText(), "Envelope: following the source contour");

    auto& view = page.spectrumView;
    // The note marker sits within 1 Hz of 55, and the two voice markers take the synth's
    // fundamental and octave frequencies.
    EXPECT_NEAR (view.markerHz, 55.0f, 1.0f);
    EXPECT_EQ (view.voiceAHz, ui.fundamentalHz);
    EXPECT_EQ (view.voiceBHz, ui.octaveHz);
    // The voice strengths' squares must sum to 1 within 1e-5, as 0.6 and 0.8 do.
    EXPECT_NEAR (view.voiceAStrength * view.voiceAStrength + view.voiceBStrength * view.voiceBStrength, 1.0f, 1e-5f);

    // The analysers saw the note: the input spectrum peaks near 55 Hz.
    const auto& spectrum = view.inputDb;
    // The peak is searched in bins 2 to 99. Its frequency, bin × 5.86 Hz, must lie within one bin
    // of 55 Hz, so it must be bin 9 or bin 10.
    const auto peak = std::max_element (spectrum.begin() + 2, spectrum.begin() + 100) - spectrum.begin();
    EXPECT_NEAR ((float) peak * view.inputBinHz, 55.0f, view.inputBinHz);

    // The stronger voice's marker is painted at its frequency.
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const SpectrumPlot plot (view.getLocalBounds());
    const auto strongerHz = view.voiceAStrength >= view.voiceBStrength ? view.voiceAHz : view.voiceBHz;
    const auto column = (int) plot.xOf (strongerHz);
    int teal = 0;
    // Counts teal, with a margin of 30, in three columns round the marker from 14 px below the
    // plot top; more than half the plot's height must be teal.
    for (int y = (int) plot.area.getY() + 14; y < (int) plot.area.getBottom(); ++y)
        for (int x = column - 1; x <= column + 1; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            teal += (c.getGreen() > c.getRed() + 30 && c.getBlue() > c.getRed() + 30) ? 1 : 0;
        }
    EXPECT_GT (teal, (int) plot.area.getHeight() / 2);

    // The snapshots are written only when the snapshot folder is set.
    test::saveSnapshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), "setup-page-editor");
    test::saveSnapshot (page.sectionsContent.createComponentSnapshot (page.sectionsContent.getLocalBounds(), true, 1.0f), "setup-page-sections");
}

TEST_F (SetupPanelFixture, APartialRepaintDrawsWhatAFullPaintDrawsThere)
{
    // All five stages are on, so every graph draws live content.
    for (auto* id : { &ids::subEnabled(), &ids::harmEnabled(), &ids::satEnabled(), &ids::compEnabled(), &ids::wideEnabled() })
        setPlain (processor, *id, 1.0f);
    KorvathAudioProcessorEditor editor (processor);
    editor.selectTab (1);
    editor.setSize (920, 784);
    auto& sections = editor.subSupportPanel.sectionsContent;
    // 50 blocks of 55 Hz and one tick give the graphs something to draw.
    play (55.0, 0.5f, 50);
    editor.subSupportPanel.refresh (true);

    const auto paint = [&sections] (juce::Rectangle<int> clip)
    {
        // Each picture starts transparent and covers the whole content, so clip coordinates match
        // in the full and partial paints.
        juce::Image image (juce::Image::ARGB, sections.getWidth(), sections.getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        // With the clip reduced, paintEntireComponent paints the content and its children as a
        // partial repaint would.
        sections.paintEntireComponent (g, false);
        return image;
    };
    const auto full = paint (sections.getLocalBounds());
    // The renderer may round an edge pixel on the clip's border one step apart: a tolerance of 2.

    std::vector<juce::Rectangle<int>> clips (editor.subSupportPanel.graphRects.begin(), editor.subSupportPanel.graphRects.end());
    // Beside each graph rectangle, small clips sit at awkward places on the SAT section: across
    // its title on the top edge, inside a rounded corner, across the right edge, and a 3-px strip
    // over the spectrum view's top edge.
    const auto& sat = editor.subSupportPanel.sectionRects[sectionSat];
    clips.push_back ({ sat.getCentreX() - 20, sat.getY() - 6, 40, 4 });     // the title on the top edge
    clips.push_back ({ sat.getX() + 1, sat.getY() + 1, 2, 2 });            // inside a rounded corner
    clips.push_back ({ sat.getRight() - 2, sat.getCentreY(), 8, 8 });      // across the right edge
    clips.push_back (editor.subSupportPanel.spectrumView.getBounds().expanded (1).withHeight (3));
    for (const auto& clip : clips)
    {
        const auto part = paint (clip);
        int differing = 0;
        for (int y = clip.getY(); y < clip.getBottom(); ++y)
            for (int x = clip.getX(); x < clip.getRight(); ++x)
                differing += test::sameColour (part.getPixelAt (x, y), full.getPixelAt (x, y)) ? 0 : 1;
        EXPECT_EQ (differing, 0) << clip.toString();
    }
}

} // namespace korvath::ui::sub_support_panel_test
