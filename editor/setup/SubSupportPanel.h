#pragma once

#include "editor/look/ReadoutLabel.h"
#include "editor/setup/SetupGraphs.h"
#include "editor/setup/SetupSectionGraphs.h"
#include "editor/spectrum/SpectrumAnalyzer.h"
#include "editor/spectrum/SpectrumView.h"
#include "engine/stages/SubSynth.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <memory>
#include <vector>

class KorvathAudioProcessor;

namespace korvath::ui
{
/** The setup page: the chain row that orders the five movable stages behind SUB, and one scrolled
    section per stage with its controls, a status line and a live graph of what the stage does. */
class SubSupportPanel : public juce::Component
{
public:
    explicit SubSupportPanel (KorvathAudioProcessor&);
    ~SubSupportPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    /** One refresh tick: drains the queues always, updates the page only while it shows. The editor's
        tick calls it 30 times a second with whether the page shows in a window. */
    void refresh (bool pageShowing);

    void refreshChainRow();
    void moveChainStage (int index, int direction);
    void updateStageControls();
    void layoutSections();
    void paintSections (juce::Graphics&);

    /** The scrolled component holding every section control; the page paints its frames and graphs. */
    class SectionsContent : public juce::Component
    {
    public:
        explicit SectionsContent (SubSupportPanel& page) : owner (&page) {}
        void paint (juce::Graphics& g) override { owner->paintSections (g); }

    private:
        SubSupportPanel* owner;
    };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    KorvathAudioProcessor& processor;

    juce::Label chainTitleLabel, inLabel, outLabel, subStageLabel;
    std::array<juce::Label, 7> chainArrowLabels;
    std::array<juce::Label, 5> chainStageLabels;
    std::array<juce::TextButton, 5> chainLeftButtons, chainRightButtons;
    /** The packed order the row's names were built from, and the stage of each movable slot. */
    int shownChainOrder = -1;
    std::array<int, 5> chainStageIds {};

    /** Whether the widener was on at the last tick (-1 before the first), to see it switch off. */
    int lastWideOn = -1;

    SectionsContent sectionsContent { *this };
    juce::Viewport viewport;

    std::array<juce::Rectangle<int>, 6> sectionRects;
    std::array<juce::Rectangle<int>, 5> graphRects;

    ReadoutLabel subDetectionLabel, subStatusLabel;
    juce::Label subEnvelopeCaption, subAmountCaption, subOctaveCaption, subPhaseCaption;
    juce::Slider subAmountKnob, subPhaseKnob;
    juce::ComboBox subOctaveBox;
    SpectrumView spectrumView;

    juce::Label harmAmountCaption, harmModeCaption, harmAttackCaption, harmSustainCaption;
    juce::Slider harmAmountKnob, harmAttackSlider, harmSustainSlider;
    juce::ComboBox harmModeBox;
    juce::TextButton harmResetButton;

    juce::Label satAmountCaption, satTypeCaption, satBandLoCaption, satBandHiCaption;
    juce::Slider satAmountKnob, satBandLoSlider, satBandHiSlider;
    juce::ComboBox satTypeBox;

    juce::Label eqAmountCaption;
    juce::Slider eqAmountKnob;

    juce::String appliedHarmText;
    bool cutCurveValid = false;
    std::array<float, 128> cutCurveDb {};

    juce::Label compAmountCaption;
    juce::Slider compAmountKnob;
    juce::ComboBox compModeBox;

    std::array<float, 96> fillHistoryDb {};
    int fillHistoryIndex = 0;

    juce::Label wideAmountCaption, wideLowCaption, wideRateCaption, wideDepthCaption;
    juce::Slider wideAmountKnob, wideLowKnob, wideRateSlider, wideDepthSlider;
    juce::ComboBox wideModeBox;
    juce::TextButton monoButton;

    std::unique_ptr<SliderAttachment> subAmountAttachment, subPhaseAttachment, harmAmountAttachment, harmAttackAttachment,
        harmSustainAttachment, satAmountAttachment, satBandLoAttachment, satBandHiAttachment, eqAmountAttachment,
        compAmountAttachment, wideAmountAttachment, wideLowAttachment, wideRateAttachment, wideDepthAttachment;
    std::unique_ptr<ComboBoxAttachment> subOctaveAttachment, harmModeAttachment, satTypeAttachment, compModeAttachment,
        wideModeAttachment;

    // The spectrum view and the presence graph show up to the plot's highest frequency.
    SpectrumAnalyzer inputAnalyser { SpectrumPlot::highHz }, outputAnalyser { SpectrumPlot::highHz }, postEqAnalyser { SpectrumPlot::highHz };
    std::vector<float> readBuffer;

    /** The saturator graph's curve and bars, recomputed only when the type or drive changes. */
    SaturatorPreview saturatorPreview;

    /** The section graphs' values as one tick takes them from the processor and the page. */
    struct SectionGraphs
    {
        HarmonicsGraph harm;
        SaturatorGraph sat;
        PresenceGraph eq;
        CompGraph comp;
        WideGraph wide;
    };

private:
    /** The raw values the page reads on every tick and paint, looked up once. */
    struct RawValues
    {
        explicit RawValues (juce::AudioProcessorValueTreeState&);

        std::array<const std::atomic<float>*, 6> enabled; // by stage id
        const std::atomic<float>* harmMode;
        const std::atomic<float>* satType;
        const std::atomic<float>* satAmount;
        const std::atomic<float>* satLoHz;
        const std::atomic<float>* satHiHz;
        const std::atomic<float>* presenceAmount;
        const std::atomic<float>* compAmount;
        const std::atomic<float>* compMode;
        const std::atomic<float>* wideAmount;
    };

    static float read (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }
    bool stageOn (int stageId) const noexcept;

    RawValues raw;

    void attachControls();
    void clearMonoFold();
    void updateCutCurve();
    void updateSpectrumView (const dsp::SubSynth::UiState&);
    /** Takes the graphs' values and repaints where the graphs now differ from what they show. */
    void updateGraphs();
    SectionGraphs currentGraphs();

    // What the graphs show: painting draws these, so that a repaint never mixes two ticks' values.
    SectionGraphs shownGraphs;
    PresenceCurves shownEqCurves, nextEqCurves;
    PolylineTrace shownCompHistory, nextCompHistory;
    bool graphsTaken = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SubSupportPanel)
};
} // namespace korvath::ui
