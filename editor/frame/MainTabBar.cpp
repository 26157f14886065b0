/*
 * Builds the editor's two-tab bar. Each button's click goes through setActiveTab, which clamps the
 * index, toggles only the active button and, when notify is set, passes the index to onTabChanged.
 * paint then draws an outline rule along the bottom with a brighter segment under the active
 * button.
 */
#include "editor/frame/MainTabBar.h"

#include "editor/look/Colours.h"

namespace korvath::ui
{
MainTabBar::MainTabBar()
{
    for (int i = 0; i < (int) tabButtons.size(); ++i)
    {
        auto& button = tabButtons[(size_t) i];
        // Labels read "1  MONITOR" and "2  SETUP": the number is the index plus one, and every
        // index but 1 gets MONITOR.
        button.setButtonText (juce::String (i + 1) + "  " + (i == 1 ? "SETUP" : "MONITOR"));
        button.setColour (juce::TextButton::buttonColourId, colours::background);
        button.setColour (juce::TextButton::buttonOnColourId, colours::background);
        button.setColour (juce::TextButton::textColourOffId, colours::textFaint);
        button.setColour (juce::TextButton::textColourOnId, colours::text);
        button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        // Every click notifies, even a click on the tab already active; i is captured by value, so
        // each button reports its own index.
        button.onClick = [this, i] { setActiveTab (i, true); };
        addAndMakeVisible (button);
    }
    // notify is false, so constructing the bar calls no onTabChanged.
    setActiveTab (0, false);
}

void MainTabBar::setActiveTab (int index, bool notify)
{
    // An out-of-range index is clamped (5 becomes 1, -1 becomes 0), so paint's lookup of the
    // active button stays inside the array.
    activeTab = juce::jlimit (0, (int) tabButtons.size() - 1, index);
    for (int i = 0; i < (int) tabButtons.size(); ++i)
        tabButtons[(size_t) i].setToggleState (i == activeTab, juce::dontSendNotification);
    repaint();

    if (notify && onTabChanged != nullptr)
        onTabChanged (activeTab);
}

void MainTabBar::paint (juce::Graphics& g)
{
    g.fillAll (colours::background);
    const auto bottom = getHeight() - 1;
    g.setColour (colours::outline);
    g.fillRect (0, bottom, getWidth(), 1);

    const auto& active = tabButtons[(size_t) activeTab];
    g.setColour (colours::textDim);
    g.fillRect (active.getX(), bottom, active.getWidth(), 1);
}

void MainTabBar::resized()
{
    auto area = getLocalBounds().reduced (10, 3);
    const auto half = area.getWidth() / 2;
    // Each button gets half the area, which is inset 10 px at the sides and 3 px at top and
    // bottom, less 1 px on each side. A 500 px bar gives 480, then 240, then 238 px per button;
    // with an odd inner width the last pixel stays unused.
    tabButtons[0].setBounds (area.removeFromLeft (half).reduced (1, 0));
    tabButtons[1].setBounds (area.removeFromLeft (half).reduced (1, 0));
}
} // namespace korvath::ui
