#include "editor/setup/SubSupportPanel.h"

#include "editor/look/Colours.h"

namespace korvath::ui
{
SubSupportPanel::SubSupportPanel (KorvathAudioProcessor& processorToShow) : processor (processorToShow) {}

SubSupportPanel::~SubSupportPanel()
{
    stopTimer();
}

void SubSupportPanel::paint (juce::Graphics& g)
{
    g.fillAll (colours::background);
}
} // namespace korvath::ui
