#include "editor/frame/KorvathAudioProcessorEditor.h"

#include "editor/frame/MonitorTabLayout.h"
#include "editor/look/Colours.h"
#include "editor/look/GrainedSurface.h"
#include "editor/look/Showing.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "engine/state/StateProperties.h"

#include <cmath>

namespace
{
namespace window = korvath::ui::window;

constexpr int tabIds[] { 0, 1 };
constexpr int statusBarHeight = 48, tabBarHeight = 36;
constexpr int frameHz = 30, captureEveryFrames = 2, statusEveryFrames = 3;

/** Passes on only the repaints that lie within the part of the window its resize limits allow. A
    host can give the window any size (VST3's onSize reaches the editor's bounds unchecked); the
    pages stay within the limits, but a repaint of the whole window, or of the resize corner at its
    far end, would have the host window's peer paint an image of the whole forbidden size. */
class RepaintWithinLimits final : public juce::CachedComponentImage
{
public:
    explicit RepaintWithinLimits (KorvathAudioProcessorEditor& editorToGuard) : editor (editorToGuard) {}

    void paint (juce::Graphics& g) override { editor.paintEntireComponent (g, false); }
    bool invalidateAll() override { return allowedArea().contains (editor.getLocalBounds()); }
    bool invalidate (const juce::Rectangle<int>& area) override { return allowedArea().contains (area); }
    void releaseResources() override {}

private:
    juce::Rectangle<int> allowedArea() const
    {
        const auto allowed = window::withinResizeLimits ({ editor.getWidth(), editor.getHeight() }, editor.getUiScalePercent());
        return { allowed.x, allowed.y };
    }

    KorvathAudioProcessorEditor& editor;
};

const juce::Identifier uiScaleKey ("uiScalePct"), uiWindowWidthKey ("uiWindowW"), uiWindowHeightKey ("uiWindowH"),
    uiSelectedTabIdKey ("uiSelectedTabId"), uiSelectedTabKey ("uiSelectedTab");
} // namespace

KorvathAudioProcessorEditor::KorvathAudioProcessorEditor (KorvathAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      korvathProcessor (processorToEdit),
      statusBar (processorToEdit),
      monitorPanel (processorToEdit),
      subSupportPanel (processorToEdit),
      presenceRebuildPanel (processorToEdit),
      frameClock (*this, frameHz, [this] { tickFrame(); })
{
    addAndMakeVisible (content);
    content.setCachedComponentImage (new korvath::ui::GrainedSurface (content, grainOverlay, korvath::ui::colours::background,
                                                                      [this] { return areasGrainedHere(); }));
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
    // The editor paints every pixel of its area: the window around it need not paint beneath it.
    setOpaque (true);

    auto& state = korvathProcessor.parameters.state;
    uiScalePercent = juce::jmin (window::storedUiScale (korvath::state::readInt (state, uiScaleKey, 100)), getMaxUiScaleForDisplay());
    monitorPanel.setUiScaleSelection (uiScalePercent);
    monitorPanel.setMaxUiScale (getMaxUiScaleForDisplay());
    updateResizeLimits();

    chosenSize = window::chosenUnscaledSize (korvath::state::readInt (state, uiWindowWidthKey, 0),
                                             korvath::state::readInt (state, uiWindowHeightKey, 0));
    showChosenSize();
    sizeRestored = true;

    std::optional<int> legacyTab;
    if (state.hasProperty (uiSelectedTabKey))
        legacyTab = korvath::state::readInt (state, uiSelectedTabKey, -1);
    selectTab (window::restoredTab (state.getProperty (uiSelectedTabIdKey).toString(), legacyTab));

    state.addListener (this);

    setCachedComponentImage (new RepaintWithinLimits (*this));
}

KorvathAudioProcessorEditor::~KorvathAudioProcessorEditor()
{
    // The repaint guard asks this editor about its size: it goes before the members do.
    setCachedComponentImage (nullptr);
    korvathProcessor.parameters.state.removeListener (this);
    cancelPendingUpdate();
    windowLookAndFeel.release();
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::Point<int> KorvathAudioProcessorEditor::windowFrame() const
{
    // Only a window of the editor's own (the standalone's) has a frame: its title bar, notice and
    // borders. A plug-in host's window holds the editor alone, whatever size the host last gave it.
    const auto* window = dynamic_cast<const juce::ResizableWindow*> (getTopLevelComponent());
    if (window == nullptr)
        return {};
    const auto editorInWindow = window->getLocalArea (this, getLocalBounds());
    return { juce::jmax (0, window->getWidth() - editorInWindow.getWidth()), juce::jmax (0, window->getHeight() - editorInWindow.getHeight()) };
}

korvath::ui::window::UserArea KorvathAudioProcessorEditor::primaryUserArea() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;
    const auto frame = windowFrame();
    return display->userArea.withTrimmedRight (frame.x).withTrimmedBottom (frame.y);
}

int KorvathAudioProcessorEditor::getMaxUiScaleForDisplay() const
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return window::maxUiScaleFor (display != nullptr ? window::UserArea (display->userArea) : std::nullopt, hostScaleFactor, windowFrame());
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
    korvathProcessor.parameters.state.setProperty (uiScaleKey, p, nullptr);

    // Every size the window takes on the way (the new limits move it first) is only shown.
    const juce::ScopedValueSetter<bool> fitting (fittingToDisplay, true);
    uiScalePercent = p;
    monitorPanel.setUiScaleSelection (p);
    updateResizeLimits();
    showChosenSize();
    layoutChildren();
}

void KorvathAudioProcessorEditor::showChosenSize()
{
    const juce::ScopedValueSetter<bool> fitting (fittingToDisplay, true);
    const auto size = window::fitUnscaledSize (chosenSize, primaryUserArea(), uiScalePercent, hostScaleFactor);
    setSize (juce::roundToInt ((float) size.x * uiScale()), juce::roundToInt ((float) size.y * uiScale()));
}

void KorvathAudioProcessorEditor::setScaleFactor (float newScale)
{
    // A host's scale that is no size at all would make every coordinate of the window meaningless.
    if (! std::isfinite (newScale) || newScale <= 0.0f)
        return;

    juce::AudioProcessorEditor::setScaleFactor (newScale);
    hostScaleFactor = newScale;
    fitToDisplay();

    // The window was sized before the host told its scale, and some hosts' wrappers put the old size
    // back right after this call: once they are done, the window is fitted to the display again.
    triggerAsyncUpdate();
}

void KorvathAudioProcessorEditor::parentHierarchyChanged()
{
    // Taken from a window: it gets its own look back at once.
    windowLookAndFeel.keepOnly (getTopLevelComponent());

    // Placed in a window: once the window has taken its size around the editor, the scales offered
    // and the size count its frame.
    triggerAsyncUpdate();
}

void KorvathAudioProcessorEditor::handleAsyncUpdate()
{
    // Only once the window has its size: a window lays its content out again when its look changes,
    // and it would do so at whatever size it had while the editor was being put in it.
    if (auto* topLevel = getTopLevelComponent(); topLevel != this)
        windowLookAndFeel.adopt (*topLevel);
    fitToDisplay();
}

void KorvathAudioProcessorEditor::fitToDisplay()
{
    const auto maxScale = getMaxUiScaleForDisplay();
    monitorPanel.setMaxUiScale (maxScale);
    if (uiScalePercent > maxScale)
        setUiScale (maxScale);
    else
        showChosenSize();
}

void KorvathAudioProcessorEditor::valueTreeRedirected (juce::ValueTree&)
{
    // A state loaded while the window is open (a host's preset, the standalone's saved state): the
    // window keeps its scale, size and tab, and so does the state it will save.
    writeInterfaceKeys();
}

void KorvathAudioProcessorEditor::writeInterfaceKeys()
{
    korvathProcessor.parameters.state.setProperty (uiScaleKey, uiScalePercent, nullptr);
    chooseSize (chosenSize);
    writeTabKeys();
}

void KorvathAudioProcessorEditor::chooseSize (juce::Point<int> unscaled)
{
    chosenSize = unscaled;
    auto& state = korvathProcessor.parameters.state;
    state.setProperty (uiWindowWidthKey, unscaled.x, nullptr);
    state.setProperty (uiWindowHeightKey, unscaled.y, nullptr);
}

void KorvathAudioProcessorEditor::writeTabKeys()
{
    auto& state = korvathProcessor.parameters.state;
    state.setProperty (uiSelectedTabIdKey, selectedTab == 1 ? "shape" : "monitor", nullptr);
    state.setProperty (uiSelectedTabKey, selectedTab == 1 ? 1 : 0, nullptr);
}

void KorvathAudioProcessorEditor::tickFrame()
{
    using korvath::ui::isShowingInWindow;
    const auto now = juce::Time::getMillisecondCounter();
    // The monitor and setup pages drain their sample queues while hidden too, so the audio thread
    // finds room in them.
    monitorPanel.tick (isShowingInWindow (monitorPanel));
    subSupportPanel.refresh (isShowingInWindow (subSupportPanel));
    if (frameInCycle % captureEveryFrames == 0 && isShowingInWindow (presenceRebuildPanel))
        presenceRebuildPanel.refresh (now);
    if (frameInCycle % statusEveryFrames == 0)
        statusBar.tick (now);
    frameInCycle = (frameInCycle + 1) % (captureEveryFrames * statusEveryFrames);
}

//==============================================================================
juce::RectangleList<int> KorvathAudioProcessorEditor::areasGrainedHere() const
{
    // The content's surface carries the grain; what lies beside or over the content does not.
    juce::RectangleList<int> areas (getLocalBounds());
    areas.subtract (content.getBoundsInParent());
    for (const auto* child : getChildren())
        if (child != &content && child->isVisible())
            areas.add (child->getBounds());
    return areas;
}

void KorvathAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (korvath::ui::GrainedSurface::editorDrawsOnScreenPixels (g))
        g.excludeClipRegion (content.getBoundsInParent());
    g.fillAll (korvath::ui::colours::background);
}

void KorvathAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (! korvath::ui::GrainedSurface::editorDrawsOnScreenPixels (g))
    {
        grainOverlay.draw (g);
        return;
    }
    for (const auto& area : areasGrainedHere())
        grainOverlay.draw (g, area);
}

void KorvathAudioProcessorEditor::resized()
{
    layoutChildren();
    const juce::Point<int> size (getWidth(), getHeight());
    const auto allowed = window::withinResizeLimits (size, uiScalePercent);
    if (sizeRestored && (allowed != size || ! fittingToDisplay))
        chooseSize ({ juce::roundToInt ((float) allowed.x / uiScale()), juce::roundToInt ((float) allowed.y / uiScale()) });

    // A host that sizes the window without asking (VST3's onSize reaches the bounds unchecked): the
    // pages are already laid out within the limits, the host's window is brought back to them, and
    // once the host's call has returned the editor takes a size within them, which tells the host.
    if (allowed != size)
    {
        holdHostWindowTo (allowed);
        triggerAsyncUpdate();
    }
}

void KorvathAudioProcessorEditor::holdHostWindowTo (juce::Point<int> allowed)
{
    // Only a plug-in host's window that follows the editor (JUCE's VST3 wrapper); a window of the
    // editor's own keeps to the limits itself. It goes back through its peer: resizing the component
    // would repaint the peer's old size, an image of the whole forbidden size.
    auto* window = getTopLevelComponent();
    auto* peer = window != this ? window->getPeer() : nullptr;
    if (peer == nullptr || dynamic_cast<juce::ResizableWindow*> (window) != nullptr || window->getWidth() <= 0 || window->getHeight() <= 0)
        return;

    const auto wanted = window->getLocalArea (this, juce::Rectangle<float> ((float) allowed.x, (float) allowed.y));
    const auto width = juce::jmin ((float) window->getWidth(), wanted.getWidth());
    const auto height = juce::jmin ((float) window->getHeight(), wanted.getHeight());
    if (width >= (float) window->getWidth() && height >= (float) window->getHeight())
        return;

    const auto peerBounds = peer->getBounds();
    const auto toPeer = (float) peerBounds.getWidth() / (float) window->getWidth();
    peer->setBounds (peerBounds.withSize (juce::roundToInt (width * toPeer), juce::roundToInt (height * toPeer)), false);
}

void KorvathAudioProcessorEditor::layoutChildren()
{
    // Never laid out, nor the grain drawn, at a size the limits forbid.
    const auto size = window::withinResizeLimits ({ getWidth(), getHeight() }, uiScalePercent);
    grainOverlay.update (size.x, size.y);

    const auto s = uiScale();
    content.setTransform (juce::AffineTransform::scale (s));
    content.setBounds (0, 0, juce::roundToInt ((float) size.x / s), juce::roundToInt ((float) size.y / s));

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
    writeTabKeys();

    monitorPanel.setVisible (selectedTab == 0);
    presenceRebuildPanel.setVisible (selectedTab == 0);
    subSupportPanel.setVisible (selectedTab == 1);
}
