#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KorvathAudioProcessor;

namespace korvath::ui
{
/** The strip at the top of the editor, the same on both tabs: title and version, the six stage
    chips (switching the stages, two of them reporting what their stage does), the clip badge, the
    output gain and Bypass. The editor's 10 Hz tick refreshes the chip texts and the badge. */
class CommonStatusBar : public juce::Component
{
public:
    explicit CommonStatusBar (KorvathAudioProcessor& processorToShow);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where each item goes in a bar of the given bounds. Each item takes from what the items before
        it left and never more; the clip badge is served before the output slider and its label, so
        that a clip shows at every width the editor allows. */
    struct Layout
    {
        juce::Rectangle<int> title, version, sub, harm, sat, eq, comp, wide, bypass, outputSlider, outputLabel, clipBadge;
    };
    static Layout layoutFor (juce::Rectangle<int> bounds);

    /** The COMP chip: "COMP +" and the gain while the stage acts (a cut shows as "+-"). */
    static juce::String compChipText (bool on, bool acting, float gainDb);
    /** The WIDE chip: "WIDE " and the output correlation while the stage acts. */
    static juce::String wideChipText (bool on, bool acting, float correlation);

    /** Keeps the badge up for 1500 ms after the last tick that saw a clip, on the wrapping 32-bit
        millisecond counter. */
    class ClipHold
    {
    public:
        static constexpr juce::uint32 holdMs = 1500;

        void trigger (juce::uint32 nowMs) noexcept;
        /** Whether the hold lasts at nowMs; a hold that is over stays over. */
        bool isHeld (juce::uint32 nowMs) noexcept;

    private:
        juce::uint32 untilMs = 0;
        bool armed = false;
    };

    /** One refresh at the given millisecond-counter time (the editor's tick passes the current one). */
    void tick (juce::uint32 nowMs);
    bool isClipShown() const noexcept { return clipShown; }
    juce::Rectangle<int> getClipBadgeArea() const noexcept { return clipBadgeArea; }

    juce::TextButton& getChip (int index);
    juce::Slider& getOutputSlider() noexcept { return outputSlider; }
    juce::TextButton& getBypassButton() noexcept { return bypassButton; }

private:
    KorvathAudioProcessor& processor;
    juce::Label titleLabel, versionLabel, outputLabel;
    juce::TextButton subButton { "SUB OFF" }, harmButton { "HARM OFF" }, eqButton { "EQ OFF" }, satButton { "SAT OFF" },
        compButton { "COMP OFF" }, wideButton { "WIDE OFF" };
    juce::Slider outputSlider;
    juce::TextButton bypassButton { "Bypass" };

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<ButtonAttachment> subAttachment, harmAttachment, satAttachment, eqAttachment, compAttachment, wideAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;

    ClipHold clipHold;
    bool clipShown = false;
    juce::Rectangle<int> clipBadgeArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommonStatusBar)
};
} // namespace korvath::ui
