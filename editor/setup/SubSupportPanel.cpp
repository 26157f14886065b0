/*
 * Runs the setup page: a chain row at the top that shows and reorders the movable stages, and
 * below it a vertically scrolling viewport holding each section's controls, the sub spectrum view
 * and five live graphs. Controls are bound to parameters by attachments, while RawValues keeps
 * direct pointers to parameter atomics so each tick reads values without lookups. Every refresh
 * tick drains the processor's sample queues into three analysers; only while the page shows does
 * it also update the spectrum view, labels, stage enables and graphs. The graphs are gathered into
 * a SectionGraphs snapshot and compared with the one last shown, so that only changed areas
 * repaint, and paintSections draws from that snapshot. The MONO button sets the processor's
 * monoFold flag, and hiding the page, destroying it or switching the widener off clears it again.
 */
#include "editor/setup/SubSupportPanel.h"

#include "editor/look/CachedControl.h"
#include "editor/look/Colours.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"
#include "editor/monitor/MonitorControls.h"
#include "editor/setup/ChainRow.h"
#include "editor/setup/SetupLayout.h"
#include "editor/setup/SetupSectionGraphs.h"
#include "editor/setup/SetupTexts.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"

namespace korvath::ui
{
namespace
{
namespace ids = params::ids;

// The common look of the chain row's labels: centred 10.5 display font, the given colour, added to
// the given parent.
void styleChainLabel (juce::Component& page, juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (displayFont (10.5f, 0.14f));
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, colour);
    page.addAndMakeVisible (label);
}

void styleKnobCaption (juce::Component& parent, juce::Label& label, const juce::String& text)
{
    // Knob captions are chain labels in upper case and the main text colour.
    styleChainLabel (parent, label, toUpper (text), colours::text);
}

void styleKnob (juce::Component& parent, juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // Value box below the knob, 72 × 15 and editable (the false is read-only off), with its
    // outline hidden.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 15);
    slider.setColour (juce::Slider::textBoxTextColourId, colours::textDim);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    parent.addAndMakeVisible (slider);
}

void styleSmallCaption (juce::Component& parent, juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText (toUpper (text), juce::dontSendNotification);
    label.setFont (displayFont (9.5f, 0.14f));
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, colours::textFaint);
    parent.addAndMakeVisible (label);
}

void styleLineSlider (juce::Component& parent, juce::Slider& slider, juce::Label& caption, const juce::String& name)
{
    styleSmallCaption (parent, caption, name, juce::Justification::centredRight);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // No value box: the caption alone names the slider.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setColour (juce::Slider::thumbColourId, colours::textDim);
    parent.addAndMakeVisible (slider);
}

/** A line slider with its value in an editable box on the right; its formatter goes on after the
    attachment, which replaces a slider's text functions with the parameter's own. */
void styleValueSlider (juce::Component& parent, juce::Slider& slider, juce::Label& caption, const juce::String& name, int textBoxWidth)
{
    styleSmallCaption (parent, caption, name, juce::Justification::centredRight);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // Editable box on the right at the given width, 16 high; fitValueBox may widen it once the
    // range is known.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 16);
    slider.setColour (juce::Slider::thumbColourId, colours::textDim);
    slider.setColour (juce::Slider::textBoxTextColourId, colours::textDim);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    parent.addAndMakeVisible (slider);
}

void setFormatter (juce::Slider& slider, std::function<juce::String (double)> formatter)
{
    // updateText shows the new format at once, without waiting for the value to change.
    slider.textFromValueFunction = std::move (formatter);
    slider.updateText();
}

/** Widens a value slider's box, where it must, so that the widest of the texts shows whole in the
    box's own font and borders. */
void fitValueBox (juce::Slider& slider, const juce::StringArray& texts)
{
    // The value box is found as the slider's Label child; only the first Label is measured, and a
    // slider without one is left as it is.
    for (auto* child : slider.getChildren())
    {
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            auto widest = 0.0f;
            for (const auto& text : texts)
                widest = std::max (widest, box->getFont().getStringWidthFloat (text));
            // Widest text rounded up, plus the label's left and right borders, plus one pixel.
            // Example: 61.3 px with 2 px borders on each side needs 62 + 4 + 1 = 67. The box only
            // grows; a smaller need keeps the width set by styleValueSlider.
            const auto needed = (int) std::ceil (widest) + box->getBorderSize().getLeftAndRight() + 1;
            if (needed > slider.getTextBoxWidth())
                slider.setTextBoxStyle (slider.getTextBoxPosition(), false, needed, slider.getTextBoxHeight());
            return;
        }
    }
}

void place (juce::Component& caption, juce::Component& knob, const KnobColumnBounds& column)
{
    caption.setBounds (column.caption);
    knob.setBounds (column.knob);
}
} // namespace

// Looks up each parameter's value atomic once; the value tree state keeps ownership, and the panel
// reads through these pointers on every tick. An id with no parameter asserts in debug builds.
SubSupportPanel::RawValues::RawValues (juce::AudioProcessorValueTreeState& parameters)
{
    const auto value = [&parameters] (const juce::ParameterID& id) -> const std::atomic<float>*
    {
        auto* pointer = parameters.getRawParameterValue (id.getParamID());
        jassert (pointer != nullptr);
        return pointer;
    };

    // One enable pointer per stage id, indexed 0 to numStages - 1, which is the range stageOn
    // relies on.
    for (int id = 0; id < dsp::numStages; ++id)
        enabled[(size_t) id] = value (stageEnableParameter (id));
    harmMode = value (ids::harmMode());
    satType = value (ids::satType());
    satAmount = value (ids::satAmount());
    satLoHz = value (ids::satRangeLoHz());
    satHiHz = value (ids::satRangeHiHz());
    presenceAmount = value (ids::presenceAmount());
    compAmount = value (ids::compAmount());
    compMode = value (ids::compMode());
    wideAmount = value (ids::wideAmount());
}

SubSupportPanel::SubSupportPanel (KorvathAudioProcessor& processorToUse)
    : processor (processorToUse), raw (processorToUse.parameters)
{
    chainTitleLabel.setText (toUpper ("Chain"), juce::dontSendNotification);
    chainTitleLabel.setFont (displayFont (10.5f, 0.14f));
    chainTitleLabel.setColour (juce::Label::textColourId, colours::text);
    addAndMakeVisible (chainTitleLabel);

    styleChainLabel (*this, inLabel, "IN", colours::textFaint);
    styleChainLabel (*this, outLabel, "OUT", colours::textFaint);
    for (auto& arrow : chainArrowLabels)
        styleChainLabel (*this, arrow, ">", colours::textFaint);
    styleChainLabel (*this, subStageLabel, toUpper ("sub"), colours::text);
    for (auto& label : chainStageLabels)
        styleChainLabel (*this, label, {}, colours::textDim);

    for (int i = 0; i < numMovableStages; ++i)
    {
        auto& left = chainLeftButtons[(size_t) i];
        auto& right = chainRightButtons[(size_t) i];
        left.setButtonText ("<");
        right.setButtonText (">");
        for (auto* button : { &left, &right })
        {
            button->setColour (juce::TextButton::buttonColourId, colours::control);
            button->setColour (juce::TextButton::textColourOffId, colours::textDim);
            addAndMakeVisible (button);
        }
        // The lambdas capture the slot index, not a stage, so a click moves whichever stage sits
        // in that slot at the time.
        left.onClick = [this, i] { moveChainStage (i, -1); };
        right.onClick = [this, i] { moveChainStage (i, +1); };
    }
    // Run once here so that names and button enables are in place before the first tick.
    refreshChainRow();

    // The false leaves sectionsContent owned by the panel rather than deleted by the viewport;
    // only the vertical scroll bar is shown.
    viewport.setViewedComponent (&sectionsContent, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    auto& sections = sectionsContent;

    subDetectionLabel.setFont (bodyFont (11.5f, 0.0f));
    subDetectionLabel.setColour (juce::Label::textColourId, colours::text);
    sections.addAndMakeVisible (subDetectionLabel);
    subStatusLabel.setFont (bodyFont (9.5f, 0.0f));
    subStatusLabel.setColour (juce::Label::textColourId, colours::textDim);
    sections.addAndMakeVisible (subStatusLabel);
    styleSmallCaption (sections, subEnvelopeCaption, "auto level & envelope", juce::Justification::centred);
    styleKnobCaption (sections, subAmountCaption, "Sub");
    styleKnobCaption (sections, subPhaseCaption, "Phase");
    styleKnobCaption (sections, subOctaveCaption, "Octave");
    styleKnob (sections, subAmountKnob);
    styleKnob (sections, subPhaseKnob);
    // Item ids start at 1, as ComboBoxAttachment maps the parameter's choice index 0 to item id 1.
    subOctaveBox.addItemList ({ "Auto", "0", "-1" }, 1);
    sections.addAndMakeVisible (subOctaveBox);
    spectrumView.inputColour = colours::inputCurve.withAlpha (0.8f);
    sections.addAndMakeVisible (spectrumView);

    styleKnobCaption (sections, harmAmountCaption, "Harm");
    styleKnob (sections, harmAmountKnob);
    styleSmallCaption (sections, harmModeCaption, "mode", juce::Justification::centredLeft);
    harmModeBox.addItemList ({ "Natural", "Normal" }, 1);
    sections.addAndMakeVisible (harmModeBox);
    harmResetButton.setButtonText ("RESET");
    harmResetButton.setColour (juce::TextButton::textColourOffId, colours::textFaint);
    harmResetButton.onClick = [this]
    {
        // Each parameter goes back to its own default; no gesture, as for a preset recall.
        for (const auto* id : { &ids::harmMode(), &ids::harmAttackMs(), &ids::harmSustain() })
            if (auto* parameter = processor.parameters.getParameter (id->getParamID()))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
    };
    sections.addAndMakeVisible (harmResetButton);
    // Box widths of 52 and 40 px for the attack and sustain texts; the band sliders' 76 px may
    // later be widened by fitValueBox.
    styleValueSlider (sections, harmAttackSlider, harmAttackCaption, "attack", 52);
    styleValueSlider (sections, harmSustainSlider, harmSustainCaption, "sustain", 40);

    styleKnobCaption (sections, satAmountCaption, "Sat");
    styleKnob (sections, satAmountKnob);
    styleSmallCaption (sections, satTypeCaption, "type", juce::Justification::centredLeft);
    satTypeBox.addItemList ({ "Classic", "Tube", "Tape", "Transistor", "Fuzz" }, 1);
    sections.addAndMakeVisible (satTypeBox);
    styleValueSlider (sections, satBandLoSlider, satBandLoCaption, "band lo", 76);
    styleValueSlider (sections, satBandHiSlider, satBandHiCaption, "band hi", 76);

    styleKnobCaption (sections, eqAmountCaption, "EQ");
    styleKnob (sections, eqAmountKnob);

    styleKnobCaption (sections, compAmountCaption, "Comp");
    styleKnob (sections, compAmountKnob);
    compModeBox.addItemList ({ "Fill", "Level" }, 1);
    sections.addAndMakeVisible (compModeBox);

    styleKnobCaption (sections, wideAmountCaption, "Wide");
    styleKnobCaption (sections, wideLowCaption, "Low Hz");
    styleKnob (sections, wideAmountKnob);
    styleKnob (sections, wideLowKnob);
    wideModeBox.addItemList ({ "Chorus", "Ensemble", "Dimension" }, 1);
    sections.addAndMakeVisible (wideModeBox);
    styleLineSlider (sections, wideRateSlider, wideRateCaption, "rate");
    styleLineSlider (sections, wideDepthSlider, wideDepthCaption, "depth");
    monoButton.setButtonText ("MONO");
    monoButton.setColour (juce::TextButton::textColourOffId, colours::textDim);
    // Momentary: the fold follows the button being held, through press, release and drag-off.
    monoButton.onStateChange = [this] { processor.monoFold.store (monoButton.isDown()); };
    sections.addAndMakeVisible (monoButton);

    // The attachments come after the styling, and attachControls sets each formatter after its own
    // attachment.
    attachControls();

    // The chain row and the sections' controls lie on the page's background, clear of the frames and graphs.
    for (auto* child : getChildren())
        if (child != &viewport)
            cacheOnBackground (*child, colours::background);
    // The spectrum view is left out, like the viewport above it: paint excludes its well from the
    // background fill.
    for (auto* child : sectionsContent.getChildren())
        if (child != &spectrumView)
            cacheOnBackground (*child, colours::background);

    // Sized once, so that no tick allocates for its queue reads or its view spectra.
    readBuffer.resize (8192);
    // Capacity matches the analysers' spectra, which updateSpectrumView copies into the view on
    // every tick.
    spectrumView.inputDb.reserve (inputAnalyser.spectrumDb.size());
    spectrumView.outputDb.reserve (outputAnalyser.spectrumDb.size());
}

SubSupportPanel::~SubSupportPanel()
{
    // MONO held while the page goes away must not leave the output folded.
    clearMonoFold();
}

void SubSupportPanel::attachControls()
{
    auto& state = processor.parameters;
    // Each helper binds a control to a parameter for as long as the returned attachment lives in
    // its member.
    const auto slider = [&state] (const juce::ParameterID& id, juce::Slider& control)
    { return std::make_unique<SliderAttachment> (state, id.getParamID(), control); };
    const auto box = [&state] (const juce::ParameterID& id, juce::ComboBox& control)
    { return std::make_unique<ComboBoxAttachment> (state, id.getParamID(), control); };

    subAmountAttachment = slider (ids::subAmount(), subAmountKnob);
    subPhaseAttachment = slider (ids::subPhase(), subPhaseKnob);
    subOctaveAttachment = box (ids::subOctave(), subOctaveBox);
    harmAmountAttachment = slider (ids::harmAmount(), harmAmountKnob);
    harmModeAttachment = box (ids::harmMode(), harmModeBox);
    harmAttackAttachment = slider (ids::harmAttackMs(), harmAttackSlider);
    // Set after the attachment, since making the attachment replaces the slider's text functions.
    setFormatter (harmAttackSlider, attackText);
    harmSustainAttachment = slider (ids::harmSustain(), harmSustainSlider);
    setFormatter (harmSustainSlider, sustainText);
    satAmountAttachment = slider (ids::satAmount(), satAmountKnob);
    satTypeAttachment = box (ids::satType(), satTypeBox);
    satBandLoAttachment = slider (ids::satRangeLoHz(), satBandLoSlider);
    setFormatter (satBandLoSlider, bandEdgeText);
    satBandHiAttachment = slider (ids::satRangeHiHz(), satBandHiSlider);
    setFormatter (satBandHiSlider, bandEdgeText);
    // The range is read after the attachment has set it from the parameter, and after the band
    // formatter is on, so each box fits the widest note text its slider can show.
    for (auto* band : { &satBandLoSlider, &satBandHiSlider })
        fitValueBox (*band, bandEdgeTextsOver (band->getMinimum(), band->getMaximum()));
    eqAmountAttachment = slider (ids::presenceAmount(), eqAmountKnob);
    compAmountAttachment = slider (ids::compAmount(), compAmountKnob);
    compModeAttachment = box (ids::compMode(), compModeBox);
    wideAmountAttachment = slider (ids::wideAmount(), wideAmountKnob);
    wideLowAttachment = slider (ids::wideLowHz(), wideLowKnob);
    wideModeAttachment = box (ids::wideMode(), wideModeBox);
    wideRateAttachment = slider (ids::wideRate(), wideRateSlider);
    wideDepthAttachment = slider (ids::wideDepth(), wideDepthSlider);
}

bool SubSupportPanel::stageOn (int stageId) const noexcept
{
    // An id outside the stage range falls back to the sub stage's enable rather than indexing past
    // the array; a stage counts as on above 0.5.
    return read (raw.enabled[(size_t) (stageId >= 0 && stageId < dsp::numStages ? stageId : dsp::sub)]) > 0.5f;
}

void SubSupportPanel::clearMonoFold()
{
    processor.monoFold.store (false);
}

void SubSupportPanel::paint (juce::Graphics& g)
{
    // The wells of the spectrum and the graphs cover their insides: no fill beneath them.
    juce::RectangleList<int> wells (spectrumView.getBounds().reduced (3));
    for (int i = 0; i < numSetupGraphs; ++i)
        wells.add (graphWellInteriors (i, graphRects[(size_t) i]));
    // The wells are in sectionsContent's coordinates; this offset moves them into the panel's.
    wells.offsetAll (getLocalPoint (&sectionsContent, juce::Point<int>()));
    // Clipped to the viewport's visible area, so a well scrolled above or below it does not punch
    // a hole in the chain row or in the page around it.
    wells.clipTo (viewport.getBounds().withWidth (viewport.getMaximumVisibleWidth()).withHeight (viewport.getMaximumVisibleHeight()));

    // The saved state restores the clip after the fill, with the excluded wells no longer cut out.
    const juce::Graphics::ScopedSaveState state (g);
    for (const auto& well : wells)
        g.excludeClipRegion (well);
    g.fillAll (colours::background);
}

void SubSupportPanel::visibilityChanged()
{
    if (! isVisible())
        clearMonoFold();
    // Shown again after a while: the graphs take the values of the moment, not those of when the page was left.
    graphsTaken = false;
}

void SubSupportPanel::refreshChainRow()
{
    // The names are rebuilt only when the order changes; the alphas follow the enables on every tick.
    const auto packed = processor.chainOrderPacked.load (std::memory_order_acquire);
    // shownChainOrder holds the packed order the labels were last built from.
    if (packed != shownChainOrder)
    {
        shownChainOrder = packed;
        const auto row = chainRowState (dsp::unpackChainOrder (packed));
        chainStageIds = row.stageIds;
        for (int i = 0; i < numMovableStages; ++i)
            chainStageLabels[(size_t) i].setText (row.names[(size_t) i], juce::dontSendNotification);
    }

    for (int i = 0; i < numMovableStages; ++i)
    {
        // Dimmed to 0.35 while the stage is off; chainMoveAllowed is asked again on every tick for
        // each slot and direction, so the button enables follow order changes made elsewhere.
        chainStageLabels[(size_t) i].setAlpha (stageOn (chainStageIds[(size_t) i]) ? 1.0f : 0.35f);
        chainLeftButtons[(size_t) i].setEnabled (chainMoveAllowed (i, -1));
        chainRightButtons[(size_t) i].setEnabled (chainMoveAllowed (i, +1));
    }
    subStageLabel.setAlpha (stageOn (dsp::sub) ? 1.0f : 0.35f);
}

void SubSupportPanel::moveChainStage (int index, int direction)
{
    // The helper gives nothing when the move is refused; otherwise the processor takes the new
    // order text and the row is rebuilt at once, without waiting for the next tick.
    if (const auto text = movedChainOrderText (processor.getChainOrderText(), index, direction))
    {
        processor.setChainOrderText (*text);
        refreshChainRow();
    }
}

void SubSupportPanel::updateStageControls()
{
    // A component skips an enable or alpha it already has, so the stages need no memory of their own.
    const auto apply = [this] (int stageId, std::initializer_list<juce::Component*> controls)
    {
        // Off stages get disabled controls at 0.4 alpha; the result lets the caller see the
        // widener's state.
        const auto on = stageOn (stageId);
        for (auto* control : controls)
        {
            control->setEnabled (on);
            control->setAlpha (on ? 1.0f : 0.4f);
        }
        return on;
    };

    apply (dsp::sub, { &subAmountKnob, &subPhaseKnob, &subOctaveBox, &subAmountCaption, &subPhaseCaption, &subOctaveCaption,
                       &subEnvelopeCaption });
    apply (dsp::harm, { &harmAmountKnob, &harmAmountCaption, &harmModeBox, &harmModeCaption, &harmResetButton, &harmAttackSlider,
                        &harmSustainSlider, &harmAttackCaption, &harmSustainCaption });
    apply (dsp::sat, { &satAmountKnob, &satAmountCaption, &satTypeBox, &satTypeCaption, &satBandLoSlider, &satBandHiSlider,
                       &satBandLoCaption, &satBandHiCaption });
    apply (dsp::eq, { &eqAmountKnob, &eqAmountCaption });
    apply (dsp::comp, { &compAmountKnob, &compAmountCaption, &compModeBox });
    const auto wideOn = apply (dsp::wide, { &wideAmountKnob, &wideLowKnob, &wideModeBox, &wideRateSlider, &wideDepthSlider,
                                            &monoButton, &wideAmountCaption, &wideLowCaption, &wideRateCaption, &wideDepthCaption })
                            ? 1 : 0;
    // The widener switched off while MONO is held: the disabled button will see no release.
    if (lastWideOn != 0 && wideOn == 0)
        clearMonoFold();
    // Kept for the next tick, which catches the on-to-off edge by comparing against it.
    lastWideOn = wideOn;
}

void SubSupportPanel::resized()
{
    // The chain row comes from the whole bounds and leaves the viewport's rectangle; the sections
    // are then laid out to the viewport's width.
    const auto row = layoutChainRow (getLocalBounds());
    chainTitleLabel.setBounds (row.title);
    inLabel.setBounds (row.in);
    subStageLabel.setBounds (row.sub);
    outLabel.setBounds (row.out);
    for (size_t i = 0; i < row.arrows.size(); ++i)
        chainArrowLabels[i].setBounds (row.arrows[i]);
    for (size_t i = 0; i < row.stages.size(); ++i)
    {
        chainLeftButtons[i].setBounds (row.leftButtons[i]);
        chainStageLabels[i].setBounds (row.stages[i]);
        chainRightButtons[i].setBounds (row.rightButtons[i]);
    }
    viewport.setBounds (row.viewport);
    layoutSections();
}

void SubSupportPanel::layoutSections()
{
    // The content's width follows the viewport while its height is fixed, so a short viewport
    // scrolls. sectionRects and graphRects are kept for painting and for the change tracking in
    // updateGraphs.
    const auto l = korvath::ui::layoutSections (viewport.getWidth());
    sectionsContent.setSize (l.contentWidth, SectionsLayout::contentHeight);
    sectionRects = l.sections;
    graphRects = l.graphs;

    place (subAmountCaption, subAmountKnob, l.subAmount);
    place (subPhaseCaption, subPhaseKnob, l.subPhase);
    subOctaveCaption.setBounds (l.subOctaveCaption);
    subOctaveBox.setBounds (l.subOctaveBox);
    subEnvelopeCaption.setBounds (l.subEnvelopeCaption);
    subDetectionLabel.setBounds (l.subDetection);
    subStatusLabel.setBounds (l.subStatus);
    spectrumView.setBounds (l.spectrumView);

    place (harmAmountCaption, harmAmountKnob, l.harmAmount);
    harmModeCaption.setBounds (l.harmModeCaption);
    harmModeBox.setBounds (l.harmModeBox);
    harmResetButton.setBounds (l.harmResetButton);
    harmAttackCaption.setBounds (l.harmAttackCaption);
    harmAttackSlider.setBounds (l.harmAttackSlider);
    harmSustainCaption.setBounds (l.harmSustainCaption);
    harmSustainSlider.setBounds (l.harmSustainSlider);

    place (satAmountCaption, satAmountKnob, l.satAmount);
    satTypeCaption.setBounds (l.satTypeCaption);
    satTypeBox.setBounds (l.satTypeBox);
    satBandLoCaption.setBounds (l.satBandLoCaption);
    satBandLoSlider.setBounds (l.satBandLoSlider);
    satBandHiCaption.setBounds (l.satBandHiCaption);
    satBandHiSlider.setBounds (l.satBandHiSlider);

    place (eqAmountCaption, eqAmountKnob, l.eqAmount);

    place (compAmountCaption, compAmountKnob, l.compAmount);
    compModeBox.setBounds (l.compModeBox);

    place (wideAmountCaption, wideAmountKnob, l.wideAmount);
    place (wideLowCaption, wideLowKnob, l.wideLow);
    wideModeBox.setBounds (l.wideModeBox);
    monoButton.setBounds (l.monoButton);
    wideRateCaption.setBounds (l.wideRateCaption);
    wideRateSlider.setBounds (l.wideRateSlider);
    wideDepthCaption.setBounds (l.wideDepthCaption);
    wideDepthSlider.setBounds (l.wideDepthSlider);
}

void SubSupportPanel::refresh (bool pageShowing)
{
    // The page is each queue's only reader: drained on every tick, so the audio thread finds room.
    auto* buffer = readBuffer.data();
    const auto capacity = (int) readBuffer.size();
    int n = 0;
    // Each queue is read in chunks of up to readBuffer's 8192 samples until it yields nothing.
    while ((n = processor.analysisChain.readSetupInput (buffer, capacity)) > 0)
        inputAnalyser.push (buffer, n);
    while ((n = processor.readOutputSamples (buffer, capacity)) > 0)
        outputAnalyser.push (buffer, n);
    while ((n = processor.readPostEqSamples (buffer, capacity)) > 0)
        postEqAnalyser.push (buffer, n);

    // While the page is hidden the queues are still drained, but no spectrum is computed and
    // nothing is updated.
    if (! pageShowing)
        return;

    const auto sampleRate = processor.getPreparedSampleRate();
    inputAnalyser.process (sampleRate);
    outputAnalyser.process (sampleRate);
    postEqAnalyser.process (sampleRate);

    const auto ui = processor.subSynth.getUiState();
    updateSpectrumView (ui);
    updateCutCurve();

    // This tick's compressor gain goes into a 96-entry ring, kept at 0 or above so that only lift
    // is plotted, with NaN counted as 0; fillHistoryIndex then points at the oldest entry,
    // wrapping from 95 back to 0.
    fillHistoryDb[(size_t) fillHistoryIndex] = juce::jmax (finiteOr (processor.autoComp.ui.gainDb.load (std::memory_order_relaxed), 0.0f), 0.0f);
    fillHistoryIndex = (fillHistoryIndex + 1) % (int) fillHistoryDb.size();

    refreshChainRow();
    updateStageControls();

    // The sub texts use the octave offset stored in the parameter state, so that their note names
    // can be shifted by octaves.
    const auto octaveOffset = storedOctaveOffset (processor.parameters.state);
    subDetectionLabel.setText (subDetectionText (ui, octaveOffset), juce::dontSendNotification);
    subStatusLabel.setText (subStatusText (stageOn (dsp::sub), ui), juce::dontSendNotification);

    // Only the graphs move from tick to tick: the frames never change, and the controls and labels
    // repaint themselves when their values do.
    updateGraphs();
}

// Gathers everything the five graphs show into one value, which updateGraphs compares against the
// last one and paintSections draws.
SubSupportPanel::SectionGraphs SubSupportPanel::currentGraphs()
{
    SectionGraphs graphs;
    graphs.harm.on = stageOn (dsp::harm);
    // Below 0.5 the mode parameter is its first choice, which the mode box lists as Natural.
    graphs.harm.naturalMode = read (raw.harmMode) < 0.5f;
    graphs.harm.ui = processor.harmonics.getUiState();

    // The preview is recomputed from the current type and amount, then copied into the snapshot.
    saturatorPreview.update ((int) read (raw.satType), SaturatorPreview::driveForAmount (read (raw.satAmount)));
    graphs.sat.on = stageOn (dsp::sat);
    graphs.sat.processing = processor.saturator.active.load (std::memory_order_relaxed);
    graphs.sat.loHz = read (raw.satLoHz);
    graphs.sat.hiHz = read (raw.satHiHz);
    graphs.sat.preview = saturatorPreview;

    graphs.eq.on = stageOn (dsp::eq);
    graphs.eq.amountPercent = read (raw.presenceAmount);
    graphs.eq.cutCurveValid = cutCurveValid;
    graphs.eq.cutDb = cutCurveDb;
    graphs.eq.ui = processor.presenceEq.getUiState();
    // These are pointers into the analysers, so a snapshot draws the spectra as they stand at
    // paint time; the changes compare the curves traced in updateGraphs instead.
    graphs.eq.inputDb = &inputAnalyser.spectrumDb;
    graphs.eq.inputBinHz = inputAnalyser.binHz;
    graphs.eq.postEqDb = &postEqAnalyser.spectrumDb;
    graphs.eq.postEqBinHz = postEqAnalyser.binHz;

    const auto& compUi = processor.autoComp.ui;
    graphs.comp.amountPercent = read (raw.compAmount);
    // The compressor graph counts as off when its amount is below 0.5, even with the stage
    // enabled.
    graphs.comp.on = stageOn (dsp::comp) && graphs.comp.amountPercent >= 0.5f;
    graphs.comp.levelMode = read (raw.compMode) > 0.5f;
    graphs.comp.gainDb = compUi.gainDb.load (std::memory_order_relaxed);
    graphs.comp.detectorDb = compUi.detectorDb.load (std::memory_order_relaxed);
    graphs.comp.levelDb = compUi.levelDb.load (std::memory_order_relaxed);
    graphs.comp.fillHistoryDb = fillHistoryDb;
    graphs.comp.fillHistoryIndex = fillHistoryIndex;

    // The same rule holds for the widener: an amount below 0.5 shows as off.
    graphs.wide.on = stageOn (dsp::wide) && read (raw.wideAmount) >= 0.5f;
    graphs.wide.correlation = processor.widener.correlation.load (std::memory_order_relaxed);
    graphs.wide.splitHz = processor.widener.splitHz.load (std::memory_order_relaxed);
    return graphs;
}

void SubSupportPanel::updateGraphs()
{
    const auto next = currentGraphs();
    // The curves and history are traced here for the snapshot being taken, since their change
    // checks need both this trace and the one shown.
    tracePresenceCurves (graphRects[graphEq], next.eq, nextEqCurves);
    traceCompHistory (graphRects[graphComp], next.comp, nextCompHistory);
    // The first tick after construction or after the page is shown again repaints every graph in
    // full, as there is no snapshot to compare against.
    if (! graphsTaken)
    {
        for (const auto& graph : graphRects)
            sectionsContent.repaint (graph);
    }
    else
    {
        juce::RectangleList<int> changed;
        // Otherwise only the union of each graph's changed areas repaints.
        changed.add (harmonicsGraphChanges (graphRects[graphHarm], shownGraphs.harm, next.harm));
        changed.add (saturatorGraphChanges (graphRects[graphSat], shownGraphs.sat, next.sat));
        changed.add (presenceGraphChanges (graphRects[graphEq], shownGraphs.eq, shownEqCurves, next.eq, nextEqCurves));
        changed.add (compGraphChanges (graphRects[graphComp], shownGraphs.comp, shownCompHistory, next.comp, nextCompHistory));
        changed.add (wideGraphChanges (graphRects[graphWide], shownGraphs.wide, next.wide));
        for (const auto& r : changed)
            sectionsContent.repaint (r);
    }
    shownGraphs = next;
    // Swapped rather than copied: the old traces become the buffers of the next tick.
    std::swap (shownEqCurves, nextEqCurves);
    std::swap (shownCompHistory, nextCompHistory);
    graphsTaken = true;
}

void SubSupportPanel::updateSpectrumView (const dsp::SubSynth::UiState& ui)
{
    auto& view = spectrumView;
    // Copied into the capacity reserved in the constructor.
    view.inputDb = inputAnalyser.spectrumDb;
    view.inputBinHz = inputAnalyser.binHz;
    view.outputDb = outputAnalyser.spectrumDb;
    view.outputBinHz = outputAnalyser.binHz;
    view.profile = processor.getPlaybackProfile();

    // The saturator band is highlighted while either band slider is hovered or dragged.
    const auto highlighted = satBandLoSlider.isMouseOverOrDragging() || satBandHiSlider.isMouseOverOrDragging();
    const auto shown = stageOn (dsp::sat);
    const auto low = read (raw.satLoHz);
    const auto high = read (raw.satHiHz);
    view.bandLowHz = low;
    view.bandHighHz = high;
    view.showBand = shown;
    view.bandHighlighted = highlighted;

    // The two sub voices' strengths come from whether the synth is active and from its octave mix;
    // NaN frequencies are passed to the view as 0.
    const auto strengths = subVoiceStrengths (ui.active, ui.octaveMix);
    view.markerHz = finiteOr (ui.detectedHz, 0.0f);
    view.voiceAHz = finiteOr (ui.fundamentalHz, 0.0f);
    view.voiceBHz = finiteOr (ui.octaveHz, 0.0f);
    view.voiceAStrength = strengths.fundamental;
    view.voiceBStrength = strengths.octave;
    view.repaintChanges();
}

void SubSupportPanel::updateCutCurve()
{
    // The stored cut text is parsed again only when it has changed; cutCurveValid is false when
    // the parse fails.
    const auto text = processor.parameters.state.getProperty ("learnAppliedHarm").toString();
    if (text == appliedHarmText)
        return;
    appliedHarmText = text;
    cutCurveValid = cutCurveFromText (text, cutCurveDb);
}

void SubSupportPanel::paintSections (juce::Graphics& g)
{
    // A tick repaints the graphs alone; what lies outside the clip is neither gathered nor drawn.
    static const char* const titles[] { "Sub", "Harm", "Sat", "EQ", "Comp", "Wide" };
    // Frames outside the clip are skipped, so a tick's graph repaints draw no frames.
    for (size_t i = 0; i < sectionRects.size(); ++i)
        if (sectionFrameIntersectsClip (g, sectionRects[i]))
            drawSectionFrame (g, sectionRects[i], titles[i]);
    if (sectionFrameIntersectsClip (g, spectrumView.getBounds()))
        drawFrame (g, spectrumView.getBounds());

    // A paint before any tick has taken a snapshot takes one here, so there is always something to
    // draw.
    if (! graphsTaken)
    {
        shownGraphs = currentGraphs();
        graphsTaken = true;
    }
    // Each graph under a clip cut down to its own area (and the few pixels its labels may spill
    // over): the renderer's cost of cutting a shape down to the clip grows with the clip's rectangles.
    const auto& graphs = shownGraphs;
    const auto paintGraph = [&g] (juce::Rectangle<int> graph, auto&& paint)
    {
        // Ten pixels on each side and two above and below, for labels that spill past the graph.
        const auto reach = graph.expanded (10, 2);
        if (! g.clipRegionIntersects (reach))
            return;
        const juce::Graphics::ScopedSaveState state (g);
        // reduceClipRegion reports an empty clip as false, in which case nothing is drawn.
        if (g.reduceClipRegion (reach))
            paint (graph);
    };
    paintGraph (graphRects[graphHarm], [&] (auto graph) { paintHarmonicsGraph (g, graph, graphs.harm); });
    paintGraph (graphRects[graphSat], [&] (auto graph) { paintSaturatorGraph (g, graph, graphs.sat); });
    paintGraph (graphRects[graphEq], [&] (auto graph) { paintPresenceGraph (g, graph, graphs.eq); });
    paintGraph (graphRects[graphComp], [&] (auto graph) { paintCompGraph (g, graph, graphs.comp); });
    paintGraph (graphRects[graphWide], [&] (auto graph) { paintWideGraph (g, graph, graphs.wide); });
}
} // namespace korvath::ui
