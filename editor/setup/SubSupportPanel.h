#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KorvathAudioProcessor;

namespace korvath::ui
{
/** The setup page, behind the second tab: the stage sections and the chain order. Empty for now. */
class SubSupportPanel : public juce::Component,
                        private juce::Timer
{
public:
    explicit SubSupportPanel (KorvathAudioProcessor& processorToShow);
    ~SubSupportPanel() override;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override {}

    [[maybe_unused]] KorvathAudioProcessor& processor;
};
} // namespace korvath::ui
