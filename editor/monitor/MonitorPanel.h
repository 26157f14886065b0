#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KorvathAudioProcessor;

namespace korvath::ui
{
/** The monitor page, shown on the first tab above the capture page. For now it holds only its
    UI-scale selector, through which the editor's scale is chosen. */
class MonitorPanel : public juce::Component,
                     private juce::Timer
{
public:
    explicit MonitorPanel (KorvathAudioProcessor& processorToShow);
    ~MonitorPanel() override;

    /** Shows 100, 125, 150 or 200 % in the UI-scale selector without notifying; other values change nothing. */
    void setUiScaleSelection (int percent);
    /** Enables exactly the UI scales that do not exceed the maximum. */
    void setMaxUiScale (int maximumPercent);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Set by the editor: told the UI scale in percent that the user picked. */
    std::function<void (int)> onUiScaleChanged;

    juce::ComboBox& getUiScaleBox() noexcept { return uiScaleBox; }

private:
    void timerCallback() override {}

    [[maybe_unused]] KorvathAudioProcessor& processor;
    juce::ComboBox uiScaleBox;
};
} // namespace korvath::ui
