#pragma once

#include "editor/capture/PresenceRebuildPanel.h"
#include "editor/frame/CommonStatusBar.h"
#include "editor/frame/MainTabBar.h"
#include "editor/frame/WindowSizing.h"
#include "editor/look/GrainOverlay.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "editor/monitor/MonitorPanel.h"
#include "editor/setup/SubSupportPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class KorvathAudioProcessor;

/** The plug-in window: the status bar and the tab bar above the pages (tab 0 the monitor page with
    the capture page docked below it, tab 1 the setup page), all in one content component drawn
    through the UI scale. The scale, the unscaled size and the tab live in the processor's state
    tree, so they survive closing the window and travel with the saved state. */
class KorvathAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::AsyncUpdater
{
public:
    explicit KorvathAudioProcessorEditor (KorvathAudioProcessor& processorToEdit);
    ~KorvathAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void setScaleFactor (float newScale) override;

    /** Applies a UI scale picked on the monitor page, keeping the unscaled size where it fits. */
    void setUiScale (int percent);
    /** Shows tab 0 (monitor and capture) or 1 (setup) and records it. */
    void selectTab (int tabId);

    int getUiScalePercent() const noexcept { return uiScalePercent; }
    int getSelectedTab() const noexcept { return selectedTab; }
    int getMaxUiScaleForDisplay() const;

private:
    void layoutChildren();
    void updateResizeLimits();
    void fitToDisplay();
    void handleAsyncUpdate() override { fitToDisplay(); }
    /** The primary display's user area less the frame of the window the editor sits in. */
    korvath::ui::window::UserArea primaryUserArea() const;
    float uiScale() const noexcept { return (float) uiScalePercent / 100.0f; }

    int selectedTab = 0;
    int uiScalePercent = 100;
    float hostScaleFactor = 1.0f;
    bool sizeRestored = false;

public:
    KorvathAudioProcessor& korvathProcessor;

private:
    korvath::ui::KorvathLookAndFeel lookAndFeel;
    korvath::ui::GrainOverlay grainOverlay;

public:
    juce::Component content;
    korvath::ui::CommonStatusBar statusBar;
    korvath::ui::MainTabBar tabBar;
    korvath::ui::MonitorPanel monitorPanel;
    korvath::ui::SubSupportPanel subSupportPanel;
    korvath::ui::PresenceRebuildPanel presenceRebuildPanel;

private:
    juce::TooltipWindow tooltipWindow { this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvathAudioProcessorEditor)
};
