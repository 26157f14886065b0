#include "editor/capture/PresenceRebuildPanel.h"

#include "editor/look/Colours.h"

namespace korvath::ui
{
PresenceRebuildPanel::PresenceRebuildPanel (KorvathAudioProcessor& processorToShow) : processor (processorToShow) {}

PresenceRebuildPanel::~PresenceRebuildPanel()
{
    stopTimer();
}

void PresenceRebuildPanel::paint (juce::Graphics& g)
{
    g.fillAll (colours::background);
}
} // namespace korvath::ui
