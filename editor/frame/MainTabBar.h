#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace korvath::ui
{
/** The editor's two tab buttons with a thin underline under the active one. */
class MainTabBar : public juce::Component
{
public:
    MainTabBar();

    /** Makes a tab active; tells onTabChanged only when notify is true. */
    void setActiveTab (int index, bool notify);
    int getActiveTab() const noexcept { return activeTab; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called with the tab index on every click, the active tab's too. */
    std::function<void (int)> onTabChanged;

    std::array<juce::TextButton, 2> tabButtons;

private:
    int activeTab = 0;
};
} // namespace korvath::ui
