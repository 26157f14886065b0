#include "editor/monitor/MonitorPanel.h"

#include "editor/look/Colours.h"

namespace korvath::ui
{
namespace
{
constexpr int uiScalePercents[] { 100, 125, 150, 200 };
} // namespace

MonitorPanel::MonitorPanel (KorvathAudioProcessor& processorToShow) : processor (processorToShow)
{
    for (int i = 0; i < (int) std::size (uiScalePercents); ++i)
        uiScaleBox.addItem ("UI " + juce::String (uiScalePercents[i]) + "%", i + 1);
    uiScaleBox.onChange = [this]
    {
        const auto id = uiScaleBox.getSelectedId();
        if (juce::isPositiveAndNotGreaterThan (id, (int) std::size (uiScalePercents)) && id > 0 && onUiScaleChanged != nullptr)
            onUiScaleChanged (uiScalePercents[id - 1]);
    };
    addAndMakeVisible (uiScaleBox);
}

MonitorPanel::~MonitorPanel()
{
    stopTimer();
}

void MonitorPanel::setUiScaleSelection (int percent)
{
    for (int i = 0; i < (int) std::size (uiScalePercents); ++i)
        if (uiScalePercents[i] == percent)
            uiScaleBox.setSelectedId (i + 1, juce::dontSendNotification);
}

void MonitorPanel::setMaxUiScale (int maximumPercent)
{
    for (int i = 0; i < (int) std::size (uiScalePercents); ++i)
        uiScaleBox.setItemEnabled (i + 1, uiScalePercents[i] <= maximumPercent);
}

void MonitorPanel::paint (juce::Graphics& g)
{
    g.fillAll (colours::background);
}

void MonitorPanel::resized()
{
    // The bottom row's right end, 6 px apart: Reset Monitor, HOLD, contrast, level mode, playback
    // level and history selectors, then the UI-scale selector.
    auto row = getLocalBounds().reduced (10, 6).removeFromBottom (24);
    for (const auto width : { 120, 54, 40, 128, 116, 116 })
        row.removeFromRight (width + 6);
    uiScaleBox.setBounds (row.removeFromRight (96).reduced (0, 1));
}
} // namespace korvath::ui
