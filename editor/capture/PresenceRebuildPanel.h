#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KorvathAudioProcessor;

namespace korvath::ui
{
/** The capture page, docked below the monitor page on the first tab: capture, analysis and the learned correction. Empty for now. */
class PresenceRebuildPanel : public juce::Component,
                             private juce::Timer
{
public:
    explicit PresenceRebuildPanel (KorvathAudioProcessor& processorToShow);
    ~PresenceRebuildPanel() override;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override {}

    [[maybe_unused]] KorvathAudioProcessor& processor;
};
} // namespace korvath::ui
