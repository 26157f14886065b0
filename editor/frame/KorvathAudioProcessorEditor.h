#pragma once

#include "editor/capture/PresenceRebuildPanel.h"
#include "editor/frame/CommonStatusBar.h"
#include "editor/frame/FrameClock.h"
#include "editor/frame/MainTabBar.h"
#include "editor/frame/TooltipsUnderPointer.h"
#include "editor/frame/WindowSizing.h"
#include "editor/look/GrainOverlay.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "editor/look/WindowPixels.h"
#include "editor/monitor/MonitorPanel.h"
#include "editor/setup/SubSupportPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class KorvathAudioProcessor;

/** The plug-in window: the status bar and the tab bar above the pages (tab 0 the monitor page with
    the capture page docked below it, tab 1 the setup page), all in one content component drawn
    through the UI scale. The scale, the unscaled size and the tab live in the processor's state
    tree, so they survive closing the window and travel with the saved state.

    One 30 Hz clock ticks every page: the monitor and setup pages on each frame, the capture page on
    every second (15 Hz), the status bar on every third (10 Hz). Timers of their own drift apart, and
    the window would paint each one's changes in a frame of its own. */
class KorvathAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::AsyncUpdater,
                                    private juce::ValueTree::Listener
{
public:
    explicit KorvathAudioProcessorEditor (KorvathAudioProcessor& processorToEdit);
    ~KorvathAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void setScaleFactor (float newScale) override;

    /** Applies a UI scale picked on the monitor page: the window shows the chosen unscaled size
        at that scale, fitted to the display. */
    void setUiScale (int percent);
    /** Shows tab 0 (monitor and capture) or 1 (setup) and records it. */
    void selectTab (int tabId);

    int getUiScalePercent() const noexcept { return uiScalePercent; }
    int getSelectedTab() const noexcept { return selectedTab; }
    int getMaxUiScaleForDisplay() const;

private:
    void layoutChildren();
    /** What the editor lays the grain over itself: what the content's surface does not cover. */
    juce::RectangleList<int> areasGrainedHere() const;
    void updateResizeLimits();
    void fitToDisplay();
    void handleAsyncUpdate() override;
    /** One frame of the clock: every page that is due ticks. */
    void tickFrame();
    /** Shows the chosen unscaled size at the current scale, fitted to the display; the state keeps
        the chosen size. */
    void showChosenSize();
    /** Brings a plug-in host's window that a host sized beyond the limits back to them. */
    void holdHostWindowTo (juce::Point<int> allowedSize);
    /** Records the unscaled size the user or the host gave the window, in the state too. */
    void chooseSize (juce::Point<int> unscaled);
    void writeTabKeys();
    void writeInterfaceKeys();
    void valueTreeRedirected (juce::ValueTree&) override;
    /** What the window the editor sits in adds around it. */
    juce::Point<int> windowFrame() const;
    /** The primary display's user area less the frame of the window the editor sits in. */
    korvath::ui::window::UserArea primaryUserArea() const;
    float uiScale() const noexcept { return (float) uiScalePercent / 100.0f; }

    int selectedTab = 0;
    int uiScalePercent = 100;
    float hostScaleFactor = 1.0f;
    bool sizeRestored = false;
    // The unscaled size the user or the host last gave the window; fitting the window to the
    // display changes only the size shown, never this.
    juce::Point<int> chosenSize { korvath::ui::window::defaultWidth, korvath::ui::window::defaultHeight };
    bool fittingToDisplay = false;
    int frameInCycle = 0; // the clock's frame within the pages' common cycle

public:
    KorvathAudioProcessor& korvathProcessor;

private:
    korvath::ui::KorvathLookAndFeel lookAndFeel;
    // The look of the window the editor is in, while the editor is there: its repaints then keep the
    // window's image, into which the editor's picture is copied row by row.
    korvath::ui::WindowLookAndFeel windowLookAndFeel;
    korvath::ui::GrainOverlay grainOverlay;

public:
    juce::Component content;
    korvath::ui::CommonStatusBar statusBar;
    korvath::ui::MainTabBar tabBar;
    korvath::ui::MonitorPanel monitorPanel;
    korvath::ui::SubSupportPanel subSupportPanel;
    korvath::ui::PresenceRebuildPanel presenceRebuildPanel;

private:
    // Inside the scaled content, so that tips grow with the UI scale.
    korvath::ui::TooltipsUnderPointer tooltips { *this, content, 700 };
    // Last, so that it stops before anything it ticks goes.
    korvath::ui::FrameClock frameClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvathAudioProcessorEditor)
};
