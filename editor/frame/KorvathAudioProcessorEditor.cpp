#include "editor/frame/KorvathAudioProcessorEditor.h"

#include "editor/frame/MonitorTabLayout.h"
#include "editor/look/Colours.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "engine/state/StateProperties.h"

#include <cmath>

namespace
{
namespace window = korvath::ui::window;

constexpr int tabIds[] { 0, 1 };
constexpr int statusBarHeight = 48, tabBarHeight = 36;

const juce::Identifier uiScaleKey ("uiScalePct"), uiWindowWidthKey ("uiWindowW"), uiWindowHeightKey ("uiWindowH"),
    uiSelectedTabIdKey ("uiSelectedTabId"), uiSelectedTabKey ("uiSelectedTab");
} // namespace

KorvathAudioProcessorEditor::KorvathAudioProcessorEditor (KorvathAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      korvathProcessor (processorToEdit),
      statusBar (processorToEdit),
      monitorPanel (processorToEdit),
      subSupportPanel (processorToEdit),
      presenceRebuildPanel (processorToEdit)
{
    addAndMakeVisible (content);
    content.addAndMakeVisible (statusBar);
    content.addAndMakeVisible (tabBar);
    content.addChildComponent (monitorPanel);
    content.addChildComponent (subSupportPanel);
    content.addChildComponent (presenceRebuildPanel);

    // Installed once the children are in place: the change notification then reaches them all,
    // including controls that take colours when they build their parts (slider text boxes).
    setLookAndFeel (&lookAndFeel);

    tabBar.onTabChanged = [this] (int index) { selectTab (juce::isPositiveAndBelow (index, 2) ? tabIds[index] : 0); };
    monitorPanel.onUiScaleChanged = [this] (int percent) { setUiScale (percent); };

    setResizable (true, true);

    auto& state = korvathProcessor.parameters.state;
    uiScalePercent = juce::jmin (window::storedUiScale (korvath::state::readInt (state, uiScaleKey, 100)), getMaxUiScaleForDisplay());
    monitorPanel.setUiScaleSelection (uiScalePercent);
    monitorPanel.setMaxUiScale (getMaxUiScaleForDisplay());
    updateResizeLimits();

    const auto size = window::restoredUnscaledSize (korvath::state::readInt (state, uiWindowWidthKey, 0),
                                                    korvath::state::readInt (state, uiWindowHeightKey, 0),
                                                    primaryUserArea(), uiScalePercent, hostScaleFactor);
    setSize (juce::roundToInt ((float) size.x * uiScale()), juce::roundToInt ((float) size.y * uiScale()));
    sizeRestored = true;

    std::optional<int> legacyTab;
    if (state.hasProperty (uiSelectedTabKey))
        legacyTab = korvath::state::readInt (state, uiSelectedTabKey, -1);
    selectTab (window::restoredTab (state.getProperty (uiSelectedTabIdKey).toString(), legacyTab));
}

KorvathAudioProcessorEditor::~KorvathAudioProcessorEditor()
{
    cancelPendingUpdate();
    setLookAndFeel (nullptr);
}

//==============================================================================
korvath::ui::window::UserArea KorvathAudioProcessorEditor::primaryUserArea() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;

    // The window around the editor (a standalone's title bar, notice and borders; nothing in a
    // plug-in host, whose own frame the share of the display left free is for) must fit as well.
    auto* top = getTopLevelComponent();
    if (top == this)
        return display->userArea;
    const auto editorInWindow = top->getLocalArea (this, getLocalBounds());
    return display->userArea.withTrimmedRight (juce::jmax (0, top->getWidth() - editorInWindow.getWidth()))
                            .withTrimmedBottom (juce::jmax (0, top->getHeight() - editorInWindow.getHeight()));
}

int KorvathAudioProcessorEditor::getMaxUiScaleForDisplay() const
{
    return window::maxUiScaleFor (primaryUserArea(), hostScaleFactor);
}

void KorvathAudioProcessorEditor::updateResizeLimits()
{
    const auto s = uiScale();
    setResizeLimits (juce::roundToInt (window::minWidth * s), juce::roundToInt (window::minHeight * s),
                     juce::roundToInt (window::maxWidth * s), juce::roundToInt (window::maxHeight * s));
}

void KorvathAudioProcessorEditor::setUiScale (int percent)
{
    const auto p = window::requestedUiScale (percent, getMaxUiScaleForDisplay());
    const juce::Point<int> unscaled (juce::roundToInt ((float) getWidth() / uiScale()), juce::roundToInt ((float) getHeight() / uiScale()));

    uiScalePercent = p;
    korvathProcessor.parameters.state.setProperty (uiScaleKey, p, nullptr);
    monitorPanel.setUiScaleSelection (p);
    updateResizeLimits();

    // The unscaled size stays unless the window would no longer fit the display at the new scale.
    const auto size = window::fitUnscaledSize (unscaled, primaryUserArea(), p, hostScaleFactor);
    setSize (juce::roundToInt ((float) size.x * uiScale()), juce::roundToInt ((float) size.y * uiScale()));
    layoutChildren();
}

void KorvathAudioProcessorEditor::setScaleFactor (float newScale)
{
    // A host's scale that is no size at all would make every coordinate of the window meaningless.
    if (! std::isfinite (newScale) || newScale <= 0.0f)
        return;

    juce::AudioProcessorEditor::setScaleFactor (newScale);
    hostScaleFactor = newScale;
    const auto maxScale = getMaxUiScaleForDisplay();
    monitorPanel.setMaxUiScale (maxScale);
    if (uiScalePercent > maxScale)
        setUiScale (maxScale);
    else
        fitToDisplay();

    // The window was sized before the host told its scale, and some hosts' wrappers put the old size
    // back right after this call: once they are done, the window is fitted to the display again.
    triggerAsyncUpdate();
}

void KorvathAudioProcessorEditor::parentHierarchyChanged()
{
    // Placed in a window: once the window has taken its size around the editor, the two must fit.
    triggerAsyncUpdate();
}

void KorvathAudioProcessorEditor::fitToDisplay()
{
    const juce::Point<int> unscaled (juce::roundToInt ((float) getWidth() / uiScale()), juce::roundToInt ((float) getHeight() / uiScale()));
    const auto size = window::fitUnscaledSize (unscaled, primaryUserArea(), uiScalePercent, hostScaleFactor);
    if (size != unscaled)
        setSize (juce::roundToInt ((float) size.x * uiScale()), juce::roundToInt ((float) size.y * uiScale()));
}

//==============================================================================
void KorvathAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (korvath::ui::colours::background);
}

void KorvathAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    grainOverlay.draw (g);
}

void KorvathAudioProcessorEditor::resized()
{
    layoutChildren();
    if (sizeRestored)
    {
        auto& state = korvathProcessor.parameters.state;
        state.setProperty (uiWindowWidthKey, juce::roundToInt ((float) getWidth() / uiScale()), nullptr);
        state.setProperty (uiWindowHeightKey, juce::roundToInt ((float) getHeight() / uiScale()), nullptr);
    }
}

void KorvathAudioProcessorEditor::layoutChildren()
{
    grainOverlay.update (getWidth(), getHeight());

    const auto s = uiScale();
    content.setTransform (juce::AffineTransform::scale (s));
    content.setBounds (0, 0, juce::roundToInt ((float) getWidth() / s), juce::roundToInt ((float) getHeight() / s));

    auto r = content.getLocalBounds();
    statusBar.setBounds (r.removeFromTop (statusBarHeight));
    tabBar.setBounds (r.removeFromTop (tabBarHeight));
    subSupportPanel.setBounds (r);
    presenceRebuildPanel.setBounds (r.removeFromBottom (korvath::ui::capturePageHeight (r.getWidth(), r.getHeight())));
    monitorPanel.setBounds (r);
}

void KorvathAudioProcessorEditor::selectTab (int tabId)
{
    selectedTab = tabId;
    const auto* found = std::find (std::begin (tabIds), std::end (tabIds), tabId);
    tabBar.setActiveTab (found != std::end (tabIds) ? (int) (found - std::begin (tabIds)) : 0, false);

    auto& state = korvathProcessor.parameters.state;
    state.setProperty (uiSelectedTabIdKey, tabId == 1 ? "shape" : "monitor", nullptr);
    state.setProperty (uiSelectedTabKey, tabId == 1 ? 1 : 0, nullptr);

    monitorPanel.setVisible (selectedTab == 0);
    presenceRebuildPanel.setVisible (selectedTab == 0);
    subSupportPanel.setVisible (selectedTab == 1);
}
