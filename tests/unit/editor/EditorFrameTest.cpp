/*
 * Tests the pure sizing rules in window (UI scales, restored, fitted and chosen sizes, resize
 * limits, tab restore) and capturePageHeight with fixed numbers. It then tests a whole
 * KorvathAudioProcessorEditor opened on a processor. The fixture tests write the interface keys
 * (uiSelectedTabId, uiSelectedTab, uiScalePct, uiWindowW, uiWindowH) into
 * processor.parameters.state before open(). They then check what the editor shows and what it
 * writes back. Tests whose results depend on the screen skip when there is no primary display, and
 * they compute their expected sizes from that display's user area.
 */
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/frame/MonitorTabLayout.h"
#include "editor/frame/WindowSizing.h"
#include "editor/monitor/MonitorLayout.h"
#include "editor/look/Colours.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace korvath::ui;

namespace
{
// User areas used by several tests. 1040 and 728 are the heights left on 1920 x 1080 and 1366 x
// 768 screens after a 40 px task bar.
const juce::Rectangle<int> fullHd (0, 0, 1920, 1040), laptop (0, 0, 1366, 728);

/** The window's scaled size on screen. */
juce::Point<int> scaled (juce::Point<int> unscaled, int percent)
{
    // Converts an unscaled size to the size shown on screen, rounding to the nearest pixel; 900 at
    // 125 % becomes 1125.
    return { juce::roundToInt (unscaled.x * percent / 100.0), juce::roundToInt (unscaled.y * percent / 100.0) };
}
} // namespace

TEST (EditorWindowSizing, MaximumUiScaleForTheDisplay)
{
    // The standalone's window adds a title bar, its notice and borders: 8 x 64 px around the editor.
    const juce::Point<int> standalone (8, 64);
    // area is optional, and std::nullopt means no display is known. frame is the extra space a
    // surrounding window adds around the editor; zero means the editor is shown on its own.
    struct Case { window::UserArea area; float hostScale; juce::Point<int> frame; int expected; };
    // A host scale of 2 on the same full-HD area cuts 150 down to 100. With no display, the
    // largest scale, 200, is allowed.
    for (const auto& c : { Case { fullHd, 1.0f, {}, 150 }, Case { laptop, 1.0f, {}, 125 }, Case { std::nullopt, 1.0f, {}, 200 },
                           Case { fullHd, 2.0f, {}, 100 }, Case { juce::Rectangle<int> (0, 0, 4000, 2400), 1.0f, {}, 200 },
                           Case { juce::Rectangle<int> (0, 0, 600, 400), 1.0f, {}, 100 },
                           // In its window: 900 x 625 and the frame fit a 1366 x 728 area; 1125 x 750
                           // and the frame fit 834 to 897 px tall areas (1600 x 900 and 1440 x 900 with
                           // a task bar).
                           Case { laptop, 1.0f, standalone, 125 }, Case { juce::Rectangle<int> (0, 0, 1600, 860), 1.0f, standalone, 150 },
                           Case { juce::Rectangle<int> (0, 0, 1440, 834), 1.0f, standalone, 150 },
                           Case { juce::Rectangle<int> (0, 0, 1440, 833), 1.0f, standalone, 125 },
                           Case { fullHd, 1.0f, standalone, 150 },
                           // A frame that leaves too little for the window refuses the scale.
                           Case { juce::Rectangle<int> (0, 0, 1366, 700), 1.0f, juce::Point<int> (8, 150), 100 } })
        EXPECT_EQ (window::maxUiScaleFor (c.area, c.hostScale, c.frame), c.expected)
            << (c.area ? c.area->toString() : "no display") << " with a frame of " << c.frame.toString();
}

TEST (EditorWindowSizing, StoredAndRequestedScales)
{
    // Stored values are snapped to an offered scale. 250 caps at 200, while 99, 175 (not offered)
    // and -5 all fall back to 100.
    for (const auto& [stored, expected] : { std::pair { 250, 200 }, { 99, 100 }, { 175, 100 }, { 125, 125 }, { 150, 150 }, { -5, 100 } })
        EXPECT_EQ (window::storedUiScale (stored), expected) << stored;

    // The requested scale is capped by the second argument but never drops below 100, even when
    // that cap is 0.
    EXPECT_EQ (window::requestedUiScale (150, 125), 125);
    EXPECT_EQ (window::requestedUiScale (50, 200), 100);
    EXPECT_EQ (window::requestedUiScale (200, 0), 100);
    EXPECT_EQ (window::requestedUiScale (200, 150), 150);
}

TEST (EditorWindowSizing, RestoredSizes)
{
    // Nothing stored on a 1920 x 1040 user area: 900 wide, 92 % of the height.
    EXPECT_EQ (window::restoredUnscaledSize (0, 0, fullHd, 100, 1.0f), juce::Point<int> (900, 956));
    // A stored width of 700 is below the 720 px minimum, so the stored size is ignored and the
    // default is used, as if nothing were stored.
    EXPECT_EQ (window::restoredUnscaledSize (700, 900, fullHd, 100, 1.0f), juce::Point<int> (900, 956));
    EXPECT_EQ (window::restoredUnscaledSize (1000, 700, fullHd, 100, 1.0f), juce::Point<int> (1000, 700));
    // Without a display only the 1600 x 1200 maximum applies; on full HD the height is also capped
    // to the 956 px display limit.
    EXPECT_EQ (window::restoredUnscaledSize (2000, 1300, std::nullopt, 100, 1.0f), juce::Point<int> (1600, 1200));
    EXPECT_EQ (window::restoredUnscaledSize (2000, 1300, fullHd, 100, 1.0f), juce::Point<int> (1600, 956));
    // With no display to limit it, the default height is 1176.
    EXPECT_EQ (window::restoredUnscaledSize (0, 0, std::nullopt, 100, 1.0f), juce::Point<int> (900, 1176));
    // A display too small for the minimum window still gets the minimum.
    EXPECT_EQ (window::restoredUnscaledSize (1000, 800, juce::Rectangle<int> (0, 0, 640, 480), 100, 1.0f), juce::Point<int> (720, 500));
}

TEST (EditorWindowSizing, EveryScaleKeepsTheWindowOnTheDisplay)
{
    // The largest window at each scale the display allows still fits its user area.
    for (const auto& area : { fullHd, laptop, juce::Rectangle<int> (0, 0, 2560, 1400) })
    {
        for (const auto hostScale : { 1.0f, 1.25f })
        {
            // Only the scales the display allows are checked; larger ones are skipped, since the
            // editor would not offer them.
            for (const auto percent : window::scales)
            {
                if (percent > window::maxUiScaleFor (area, hostScale))
                    continue;
                // Starts from the 1600 x 1200 maximum. The fitted unscaled size, scaled up and
                // multiplied by the host scale, must stay within 92 % of the area plus 1 px for
                // rounding.
                const auto size = scaled (window::fitUnscaledSize ({ 1600, 1200 }, area, percent, hostScale), percent);
                EXPECT_LE ((float) size.x * hostScale, (float) area.getWidth() * 0.92f + 1.0f) << area.toString() << " at " << percent;
                EXPECT_LE ((float) size.y * hostScale, (float) area.getHeight() * 0.92f + 1.0f) << area.toString() << " at " << percent;
            }
        }
    }
    // A size that fits stays as it is.
    EXPECT_EQ (window::fitUnscaledSize ({ 1000, 700 }, fullHd, 125, 1.0f), juce::Point<int> (1000, 700));
}

TEST (EditorWindowSizing, ChosenSizesAndTheResizeLimits)
{
    // The default when nothing is stored is 900 x 1176. A usable size is kept, an oversized one is
    // clamped to 1600 x 1200, and a width of 719 is treated as nothing stored.
    EXPECT_EQ (window::chosenUnscaledSize (0, 0), juce::Point<int> (900, 1176));
    EXPECT_EQ (window::chosenUnscaledSize (900, 990), juce::Point<int> (900, 990));
    EXPECT_EQ (window::chosenUnscaledSize (5000, 5000), juce::Point<int> (1600, 1200));
    EXPECT_EQ (window::chosenUnscaledSize (719, 990), juce::Point<int> (900, 1176)) << "nothing usable stored";

    struct Case { juce::Point<int> size; int percent; juce::Point<int> expected; };
    // The limits scale with the percentage. At 150 the minimum becomes 1080 x 750 (720 x 500 ×
    // 1.5), and at 200 an int-max width clamps to 3200 and a height of -1 rises to 1000.
    for (const auto& c : { Case { { 0, 0 }, 100, { 720, 500 } }, Case { { 40000, 40000 }, 100, { 1600, 1200 } },
                           Case { { 1000, 700 }, 100, { 1000, 700 } }, Case { { 1000, 700 }, 150, { 1080, 750 } },
                           Case { { std::numeric_limits<int>::max(), -1 }, 200, { 3200, 1000 } } })
        EXPECT_EQ (window::withinResizeLimits (c.size, c.percent), c.expected) << c.size.toString() << " at " << c.percent;
}

TEST (MonitorTabLayout, TheCapturePageGrowsOnlyWhereTheMonitorPageKeepsEverySection)
{
    // Heights of the tab below the status and tab bars at 900 x 956 (the default on a 1920 x 1040
    // area), 800 x 843, the minimum, the tallest, and the default at 125 % (900 x 764 unscaled).
    struct Case { int width, tabHeight, capture; };
    // At the widths shown, the capture page grows to 340 only when the tab is tall enough. The 720
    // x 416 minimum gives it exactly half, 208.
    for (const auto& c : { Case { 900, 872, 340 }, Case { 800, 759, 260 }, Case { 720, 416, 208 }, Case { 1600, 1116, 340 },
                           Case { 900, 680, 260 } })
        EXPECT_EQ (capturePageHeight (c.width, c.tabHeight), c.capture) << c.width << " x " << c.tabHeight;

    // Sweeps every tab height up to the tallest (1116) at width 900.
    for (int tabHeight = 0; tabHeight <= 1116; ++tabHeight)
    {
        // The usual share is half the tab, capped at 260. For example, a 416 px tab gives 208, and
        // an 872 px tab gives 260.
        const auto usual = std::min (tabHeight / 2, 260);
        const auto capture = capturePageHeight (900, tabHeight);
        ASSERT_GE (capture, usual) << tabHeight;
        // The capture page may grow past the usual share only up to 340.
        ASSERT_LE (capture, std::max (usual, 340)) << tabHeight;

        // Against the usual share the monitor page loses no section, and its views keep 150 px.
        const auto withUsual = layoutMonitorPage (900, tabHeight - usual), shared = layoutMonitorPage (900, tabHeight - capture);
        ASSERT_EQ (shared.stripVisible, withUsual.stripVisible) << tabHeight;
        // The spectrum may shrink, but never below 150 px, or below its usual height if that is
        // already under 150.
        ASSERT_GE (shared.spectrumView.getHeight(), std::min (150, withUsual.spectrumView.getHeight())) << tabHeight;
        ASSERT_GE (shared.noteMapView.getHeight(), std::min (150, withUsual.noteMapView.getHeight())) << tabHeight;
    }
}

TEST (EditorWindowSizing, TabKeys)
{
    struct Case { const char* id; std::optional<int> legacy; int expected; };
    // "monitor" and "presence" map to tab 0, and "shape" and "sub" to tab 1. An unknown or empty
    // id falls back to a legacy index of 0 or 1, while 7 or a missing legacy index gives tab 0.
    for (const auto& c : { Case { "monitor", 1, 0 }, Case { "shape", std::nullopt, 1 }, Case { "sub", std::nullopt, 1 },
                           Case { "presence", 1, 0 }, Case { "other", 1, 1 }, Case { "other", 0, 0 },
                           Case { "", std::nullopt, 0 }, Case { "", 1, 1 }, Case { "", 7, 0 } })
        EXPECT_EQ (window::restoredTab (c.id, c.legacy), c.expected) << c.id << " " << c.legacy.value_or (-1);
}

//==============================================================================
class EditorFixture : public ::testing::Test
{
protected:
    // Returns the processor's own tree by reference, so properties written here are what the next
    // open() reads and where the editor writes back.
    juce::ValueTree& state() { return processor.parameters.state; }
    // Builds a new editor on each call, so the state is read at construction time.
    std::unique_ptr<KorvathAudioProcessorEditor> open() { return std::make_unique<KorvathAudioProcessorEditor> (processor); }

    // Declared in the fixture so it outlives every editor created in the test bodies.
    KorvathAudioProcessor processor;
};

TEST_F (EditorFixture, OpensWithTheStoredTabAndRewritesItsKeys)
{
    struct Case { const char* id; juce::var legacy; int tab; const char* rewritten; };
    // A null id means no uiSelectedTabId key is written; a void legacy value means no
    // uiSelectedTab key.
    for (const auto& c : { Case { "sub", {}, 1, "shape" }, Case { "presence", {}, 0, "monitor" }, Case { "other", 1, 1, "shape" },
                           Case { nullptr, {}, 0, "monitor" } })
    {
        // Both keys are cleared on each pass, because the previous editor rewrote them.
        state().removeProperty ("uiSelectedTabId", nullptr);
        state().removeProperty ("uiSelectedTab", nullptr);
        if (c.id != nullptr)
            state().setProperty ("uiSelectedTabId", c.id, nullptr);
        if (! c.legacy.isVoid())
            state().setProperty ("uiSelectedTab", c.legacy, nullptr);

        const auto editor = open();
        EXPECT_EQ (editor->getSelectedTab(), c.tab);
        EXPECT_EQ (editor->tabBar.getActiveTab(), c.tab);
        EXPECT_EQ (editor->monitorPanel.isVisible(), c.tab == 0);
        EXPECT_EQ (editor->presenceRebuildPanel.isVisible(), c.tab == 0);
        EXPECT_EQ (editor->subSupportPanel.isVisible(), c.tab == 1);
        // Opening rewrites both keys to the canonical id and index, whichever of them the tab was
        // restored from.
        EXPECT_EQ (state()["uiSelectedTabId"].toString(), c.rewritten);
        EXPECT_EQ ((int) state()["uiSelectedTab"], c.tab);
    }
}

TEST_F (EditorFixture, TabClicksSelectEvenTheActiveTab)
{
    const auto editor = open();
    // triggerClick posts the click asynchronously, so pending messages must be dispatched before
    // the selection can be checked.
    editor->tabBar.tabButtons[1].triggerClick();
    korvath::test::dispatchPendingMessages();
    EXPECT_EQ (editor->getSelectedTab(), 1);
    EXPECT_TRUE (editor->subSupportPanel.isVisible());

    // With the key removed, clicking the tab that is already active must still write it back.
    state().removeProperty ("uiSelectedTabId", nullptr);
    editor->tabBar.tabButtons[1].triggerClick();
    korvath::test::dispatchPendingMessages();
    EXPECT_EQ (state()["uiSelectedTabId"].toString(), "shape") << "clicking the active tab rewrites the keys";
    EXPECT_TRUE (editor->tabBar.tabButtons[1].getToggleState());
    EXPECT_FALSE (editor->tabBar.tabButtons[0].getToggleState());
}

TEST_F (EditorFixture, RestoresScaleAndSizeAndKeepsTheUnscaledSizeOnRescale)
{
    // 175 is not an offered scale, so the editor opens at 100 %.
    state().setProperty ("uiScalePct", 175, nullptr);   // not an offered scale
    state().setProperty ("uiWindowW", 800, nullptr);
    state().setProperty ("uiWindowH", 560, nullptr);
    {
        const auto editor = open();
        EXPECT_EQ (editor->getUiScalePercent(), 100);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 560);

        // The test display (or none) allows 125 %.
        ASSERT_GE (editor->getMaxUiScaleForDisplay(), 125);
        // Id 2 is the second offered scale, 125 %. The shown size becomes 1000 x 700, while the
        // stored size stays the unscaled 800 x 560, within 1 px for rounding.
        editor->monitorPanel.getUiScaleBox().setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (editor->getUiScalePercent(), 125);
        EXPECT_EQ ((int) state()["uiScalePct"], 125);
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 700);
        EXPECT_NEAR ((int) state()["uiWindowW"], 800, 1);
        EXPECT_NEAR ((int) state()["uiWindowH"], 560, 1);
        // The content component keeps its unscaled width and is scaled by a transform.
        EXPECT_EQ (editor->content.getWidth(), 800);
                EXPECT_FLOAT_EQ (editor->content.getTransform().mat00, 1.25f);

        // The resize limits follow the scale.
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // 900 = 720 × 1.25 and 1500 = 1200 × 1.25: the resize limits are the unscaled limits
        // multiplied by the scale.
        EXPECT_EQ (constrainer->getMinimumWidth(), 900);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1500);

        // A request below 100 falls back to 100, giving the 800 px unscaled width again.
        editor->setUiScale (50);
        EXPECT_EQ (editor->getUiScalePercent(), 100);
        EXPECT_EQ (editor->getWidth(), 800);
    }

    // A new editor opens as the last one was left.
    {
        // The size keys still hold 800 x 560 from the first editor, so this one opens 1000 px wide
        // at 125 %.
        state().setProperty ("uiScalePct", 125, nullptr);
        const auto editor = open();
        EXPECT_EQ (editor->getUiScalePercent(), 125);
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->monitorPanel.getUiScaleBox().getSelectedId(), 2);
    }
}

TEST_F (EditorFixture, LayoutAndPaletteAtTheMinimumSize)
{
    // Stores the 720 x 500 minimum window.
    state().setProperty ("uiWindowW", 720, nullptr);
    state().setProperty ("uiWindowH", 500, nullptr);
    const auto editor = open();
    ASSERT_EQ (editor->getWidth(), 720);

    // A 48 px status bar and a 36 px tab bar put the pages at y 84. The 416 px below is split
    // evenly, with the capture page at the bottom, while the other tab's page fills all 416 px.
    EXPECT_EQ (editor->statusBar.getBounds(), juce::Rectangle<int> (0, 0, 720, 48));
    EXPECT_EQ (editor->tabBar.getBounds(), juce::Rectangle<int> (0, 48, 720, 36));
    EXPECT_EQ (editor->presenceRebuildPanel.getBounds(), juce::Rectangle<int> (0, 500 - 208, 720, 208));
    EXPECT_EQ (editor->monitorPanel.getBounds(), juce::Rectangle<int> (0, 84, 720, 208));
    EXPECT_EQ (editor->subSupportPanel.getBounds(), juce::Rectangle<int> (0, 84, 720, 416));

    // Painted: the status bar's surface, the tab bar's outline, the pages' background, under the grain.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    // Samples one point each in the status bar, on the last row of the tab bar and inside the
    // pages. The tolerance of 16 allows for the grain drawn on top.
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (360, 2), colours::surface, 16));
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (360, 83), colours::outline, 16));
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (360, 200), colours::background, 16));
}

TEST_F (EditorFixture, AHostScaleFitsTheWindowToTheDisplayEvenWhenTheHostPutsTheOldSizeBack)
{
    // Skips without a display, because the expected size is computed from the display's user area.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    const auto area = display->userArea;

    const auto editor = open();
    const auto openedAt = editor->getBounds();
    // The shown size times the host scale of 2 must fit 92 % of the area plus 1 px. Smaller areas
    // still accept 1000 x 1440, which is the 500 x 720 minimum at scale 2.
    const auto fits = [&] { return (float) editor->getHeight() * 2.0f <= juce::jmax ((float) area.getHeight() * 0.92f + 1.0f, 1000.0f)
                                   && (float) editor->getWidth() * 2.0f <= juce::jmax ((float) area.getWidth() * 0.92f + 1.0f, 1440.0f); };

    editor->setScaleFactor (2.0f);
    EXPECT_TRUE (fits()) << editor->getBounds().toString() << " at host scale 2 on " << area.toString();

    // A wrapper that restores the size it knew before the scale: the editor fits itself again.
    editor->setBounds (openedAt);
    korvath::test::dispatchPendingMessages();
    EXPECT_TRUE (fits()) << editor->getBounds().toString();
    // The stored height stays at the unscaled height the editor opened with.
    EXPECT_EQ ((int) state()["uiWindowH"], openedAt.getHeight()) << "fitting to the display changes only the size shown";

    // Scales that are no sizes are ignored.
    const auto before = editor->getBounds();
    // Zero, negative, NaN and infinite host scales must leave the bounds and the 2× transform as
    // they were.
    for (const auto scale : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        editor->setScaleFactor (scale);
    EXPECT_EQ (editor->getBounds(), before);
    EXPECT_FLOAT_EQ (editor->getTransform().mat00, 2.0f);
}

TEST_F (EditorFixture, AScaleChangeKeepsTheChosenSizeThatTheDisplayOnlyTrimmed)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    // The tallest unscaled height that fits 92 % of the display at 150 %, truncated.
    const auto capAt150 = (int) (display->userArea.getHeight() * 0.92 / 1.5);
    state().setProperty ("uiWindowW", 900, nullptr);
    state().setProperty ("uiWindowH", 990, nullptr);
    const auto editor = open();
    ASSERT_EQ (editor->getHeight(), 990);
    // The test only has meaning when 150 % is offered and the display's cap is below the stored
    // 990 px.
    if (editor->getMaxUiScaleForDisplay() < 150 || capAt150 >= 990)
        GTEST_SKIP() << "the display does not trim 990 px at 150 %";

    editor->setUiScale (150);
    // The shown height is the trimmed unscaled height, but never less than the 500 px minimum,
    // multiplied by 1.5.
    EXPECT_EQ (editor->getHeight(), juce::roundToInt ((float) juce::jmax (capAt150, 500) * 1.5f)) << "the window fits the display";
    EXPECT_EQ ((int) state()["uiWindowH"], 990) << "the state keeps the chosen height";

    // The state kept 990, so returning to 100 % brings back the full chosen size.
    editor->setUiScale (100);
    EXPECT_EQ (editor->getHeight(), 990);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ ((int) state()["uiWindowH"], 990);

    // A size the user gives the window is the new choice.
    editor->setSize (1000, 700);
    EXPECT_EQ ((int) state()["uiWindowW"], 1000);
    EXPECT_EQ ((int) state()["uiWindowH"], 700);
}

TEST_F (EditorFixture, AStateLoadedWhileTheEditorIsOpenKeepsItsScaleSizeAndTab)
{
    // A state without interface keys, as a host's preset or an older saved state brings.
    juce::MemoryBlock plain;
    {
        // A fresh processor that no editor has ever opened writes a state without the interface
        // keys, as the assertion confirms.
        KorvathAudioProcessor other;
        other.getStateInformation (plain);
    }
    ASSERT_FALSE (plain.toString().contains ("uiScalePct"));

    const auto editor = open();
    ASSERT_GE (editor->getMaxUiScaleForDisplay(), 125);
    editor->setUiScale (125);
    // At 125 % this is the unscaled size 1000 x 700, which is what the saved state must hold.
    editor->setSize (1250, 875);
    editor->selectTab (1);

    // Loading a state without the interface keys must not reset the open editor's scale, size or
    // tab, and saving afterwards must still write them.
    processor.setStateInformation (plain.getData(), (int) plain.getSize());
    EXPECT_EQ (editor->getUiScalePercent(), 125);
    EXPECT_EQ (editor->getSelectedTab(), 1);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiScalePct"), 125);
    EXPECT_EQ (xml->getIntAttribute ("uiWindowW"), 1000);
    EXPECT_EQ (xml->getIntAttribute ("uiWindowH"), 700);
    EXPECT_EQ (xml->getStringAttribute ("uiSelectedTabId"), "shape");
    EXPECT_EQ (xml->getIntAttribute ("uiSelectedTab"), 1);
}

namespace
{
// Searches the child components depth first and returns the first TooltipWindow found, or nullptr.
juce::TooltipWindow* findTooltipWindow (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child))
            return tip;
        if (auto* found = findTooltipWindow (*child))
            return found;
    }
    return nullptr;
}
} // namespace

TEST_F (EditorFixture, TooltipsComeWithThePointerAndFollowTheUiScale)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    const auto editor = open();
    // Putting the editor on the desktop gives it a peer, which the test needs to inject mouse
    // events.
    editor->addToDesktop (0);
    editor->setVisible (true);
    korvath::test::dispatchPendingMessages();
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // Sends a mouse move with no buttons at a position relative to the peer.
    const auto movePointer = [peer] (juce::Point<float> position)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };

    // No tooltip window, which would ask where the pointer is, until the pointer is over the editor.
    EXPECT_EQ (findTooltipWindow (*editor), nullptr);
    // Two moves inside the editor are needed to create the tooltip window.
    movePointer ({ 200.0f, 200.0f });
    movePointer ({ 400.0f, 300.0f });
    auto* tip = findTooltipWindow (*editor);
    ASSERT_NE (tip, nullptr);

    // Shows a tip at a fixed screen point, measures it in the editor's coordinates, then hides it
    // again so the next measurement starts the same way.
    const auto shownSize = [&]
    {
        const auto origin = editor->getScreenPosition() + juce::Point<int> (200, 200);
        tip->displayTip (origin, "Record the sections you want to analyze");
        const auto size = editor->getLocalArea (tip, tip->getLocalBounds()).getSmallestIntegerContainer();
        tip->hideTip();
        return size;
    };

    const auto atFull = shownSize();
    ASSERT_GT (atFull.getHeight(), 0);
    for (const auto percent : { 125, 150 })
    {
        if (percent > editor->getMaxUiScaleForDisplay())
            continue;
        editor->setUiScale (percent);
        const auto scaled = shownSize();
        // The tip's size must grow by the UI scale, within 2 px for rounding.
        EXPECT_NEAR (scaled.getWidth(), atFull.getWidth() * percent / 100.0, 2.0) << percent;
        EXPECT_NEAR (scaled.getHeight(), atFull.getHeight() * percent / 100.0, 2.0) << percent;
    }

    movePointer ({ 300.0f, 250.0f });
    EXPECT_EQ (findTooltipWindow (*editor), tip) << "moving between children keeps the window";
    // Moving outside the editor removes the tooltip window, and moving back in creates a new one.
    movePointer ({ -40.0f, -40.0f });
    EXPECT_EQ (findTooltipWindow (*editor), nullptr);
    movePointer ({ 100.0f, 100.0f });
    EXPECT_NE (findTooltipWindow (*editor), nullptr);
    editor->removeFromDesktop();
}

namespace
{
/** Pixels in the area that differ clearly from the page background: something is drawn there. */
int drawnPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // Counts the pixels that are not within 20 of the page background colour.
    return (area.getWidth() * area.getHeight()) - korvath::test::countPixels (image, area, colours::background, 20);
}
} // namespace

TEST_F (EditorFixture, TheMonitorPageKeepsItsSectionsAboveTheCapturePage)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // The 800 x 843 window only opens at full size if 92 % of the user area holds 843 px.
    if (display == nullptr || display->userArea.getHeight() * 0.92 < 843)
        GTEST_SKIP() << "no display that holds 843 px";

    // 800 x 843: the spectrum keeps the height the usual share leaves it, clear of its labels.
    {
        state().setProperty ("uiWindowW", 800, nullptr);
        state().setProperty ("uiWindowH", 843, nullptr);
        const auto editor = open();
        ASSERT_EQ (editor->getHeight(), 843);
        // An 800 x 843 window leaves a 759 px tab, and of that the capture page takes its usual
        // 260.
        EXPECT_EQ (editor->presenceRebuildPanel.getHeight(), 260);
        const auto page = editor->monitorPanel.createComponentSnapshot (editor->monitorPanel.getLocalBounds());
        korvath::test::saveSnapshot (page, "monitor-800x843");
        // Lays out the monitor page again to find the spectrum. A one-pixel column through its
        // centre must show at least 120 pixels of the well colour.
        const auto spectrum = layoutMonitorPage (page.getWidth(), page.getHeight()).spectrumView;
        const auto column = juce::Rectangle<int> (spectrum.getCentreX(), 0, 1, page.getHeight());
        EXPECT_GE (korvath::test::countPixels (page, column, colours::well, 6), 120) << "rows of the spectrum's well";
    }

    // At 125 % the waveform strip and HOLD stay.
    state().removeProperty ("uiWindowW", nullptr);
    state().removeProperty ("uiWindowH", nullptr);
    state().setProperty ("uiScalePct", 125, nullptr);
    const auto editor = open();
    ASSERT_EQ (editor->getUiScalePercent(), 125);
    const auto shown = editor->createComponentSnapshot (editor->getLocalBounds());
    korvath::test::saveSnapshot (shown, "editor-125");
    const auto page = editor->monitorPanel.getBounds();
    const auto layout = layoutMonitorPage (page.getWidth(), page.getHeight());
    ASSERT_TRUE (layout.stripVisible) << page.toString();
    const auto onScreen = [&] (juce::Rectangle<int> area)
    { return (area + page.getPosition()).toFloat().transformedBy (editor->content.getTransform()).toNearestInt().reduced (2); };
    EXPECT_GT (drawnPixels (shown, onScreen (layout.holdButton)), 40) << "HOLD is drawn";
    EXPECT_GT (drawnPixels (shown, onScreen (layout.waveformStrip)), 200) << "the waveform strip is drawn";
}

TEST_F (EditorFixture, InItsWindowTheScaleBoxOffersTheScalesThatFitAndTakesEachOfThem)
{
    // A desktop scaled to 150 % leaves a 1920 x 1080 screen 1280 x 720 logical pixels, which 125 %
    // fits together with the window's title bar and borders.
    struct DesktopScale
    {
        // Sets the desktop scale for this test only. The destructor restores 1.0 even when the
        // test skips or fails.
        explicit DesktopScale (float scale) { juce::Desktop::getInstance().setGlobalScaleFactor (scale); }
        ~DesktopScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
    } desktopScale (1.5f);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    const auto area = display->userArea;

    const auto editor = open();
    // A window with a non-native title bar and a resizable frame, which adds a known frame around
    // the editor.
    juce::DocumentWindow window ("Korvath", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    window.setUsingNativeTitleBar (false);
    window.setResizable (true, false);
    window.setContentNonOwned (editor.get(), true);
    korvath::test::dispatchPendingMessages();
    // The frame is the window's size minus the editor's size. Its height must be positive for the
    // frame to matter.
    const juce::Point<int> frame (window.getWidth() - editor->getWidth(), window.getHeight() - editor->getHeight());
    ASSERT_GT (frame.y, 0);

    const auto offered = window::maxUiScaleFor (area, 1.0f, frame);
    EXPECT_EQ (editor->getMaxUiScaleForDisplay(), offered);
    // 720 is the logical height of a 1080 px screen at a desktop scale of 150 %.
    if (area.getHeight() == 720)
    {
        EXPECT_EQ (offered, 125) << "900 x 625 and the frame fit " << area.toString();
    }

    auto& box = editor->monitorPanel.getUiScaleBox();
    // Ids 1 to 4 map to window::scales[0] to window::scales[3].
    for (int id = 1; id <= 4; ++id)
    {
        const auto percent = window::scales[id - 1];
        // An entry is enabled exactly when its scale fits the display together with the frame.
        EXPECT_EQ (box.isItemEnabled (id), percent <= offered) << percent;
        if (percent > offered)
            continue;
        box.setSelectedId (id, juce::sendNotificationSync);
        korvath::test::dispatchPendingMessages();
        EXPECT_EQ (editor->getUiScalePercent(), percent) << "no scale that fits is refused";
        EXPECT_EQ (box.getSelectedId(), id);
        // After each accepted scale, the whole window, frame included, must still fit the user
        // area.
        EXPECT_LE (window.getHeight(), area.getHeight()) << percent;
        EXPECT_LE (window.getWidth(), area.getWidth()) << percent;
    }
    // Detaches the editor from the window, which does not own it, before both are destroyed.
    window.clearContentComponent();
}
