#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/frame/WindowSizing.h"
#include "editor/look/Colours.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace korvath::ui;

namespace
{
const juce::Rectangle<int> fullHd (0, 0, 1920, 1040), laptop (0, 0, 1366, 728);

/** The window's scaled size on screen. */
juce::Point<int> scaled (juce::Point<int> unscaled, int percent)
{
    return { juce::roundToInt (unscaled.x * percent / 100.0), juce::roundToInt (unscaled.y * percent / 100.0) };
}
} // namespace

TEST (EditorWindowSizing, MaximumUiScaleForTheDisplay)
{
    struct Case { window::UserArea area; float hostScale; int expected; };
    for (const auto& c : { Case { fullHd, 1.0f, 150 }, Case { laptop, 1.0f, 125 }, Case { std::nullopt, 1.0f, 200 },
                           Case { fullHd, 2.0f, 100 }, Case { juce::Rectangle<int> (0, 0, 4000, 2400), 1.0f, 200 },
                           Case { juce::Rectangle<int> (0, 0, 600, 400), 1.0f, 100 } })
        EXPECT_EQ (window::maxUiScaleFor (c.area, c.hostScale), c.expected) << (c.area ? c.area->toString() : "no display");
}

TEST (EditorWindowSizing, StoredAndRequestedScales)
{
    for (const auto& [stored, expected] : { std::pair { 250, 200 }, { 99, 100 }, { 175, 100 }, { 125, 125 }, { 150, 150 }, { -5, 100 } })
        EXPECT_EQ (window::storedUiScale (stored), expected) << stored;

    EXPECT_EQ (window::requestedUiScale (150, 125), 125);
    EXPECT_EQ (window::requestedUiScale (50, 200), 100);
    EXPECT_EQ (window::requestedUiScale (200, 0), 100);
    EXPECT_EQ (window::requestedUiScale (200, 150), 150);
}

TEST (EditorWindowSizing, RestoredSizes)
{
    // Nothing stored on a 1920 x 1040 user area: 900 wide, 92 % of the height.
    EXPECT_EQ (window::restoredUnscaledSize (0, 0, fullHd, 100, 1.0f), juce::Point<int> (900, 956));
    EXPECT_EQ (window::restoredUnscaledSize (700, 900, fullHd, 100, 1.0f), juce::Point<int> (900, 956));
    EXPECT_EQ (window::restoredUnscaledSize (1000, 700, fullHd, 100, 1.0f), juce::Point<int> (1000, 700));
    EXPECT_EQ (window::restoredUnscaledSize (2000, 1300, std::nullopt, 100, 1.0f), juce::Point<int> (1600, 1200));
    EXPECT_EQ (window::restoredUnscaledSize (2000, 1300, fullHd, 100, 1.0f), juce::Point<int> (1600, 956));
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
            for (const auto percent : window::scales)
            {
                if (percent > window::maxUiScaleFor (area, hostScale))
                    continue;
                const auto size = scaled (window::fitUnscaledSize ({ 1600, 1200 }, area, percent, hostScale), percent);
                EXPECT_LE ((float) size.x * hostScale, (float) area.getWidth() * 0.92f + 1.0f) << area.toString() << " at " << percent;
                EXPECT_LE ((float) size.y * hostScale, (float) area.getHeight() * 0.92f + 1.0f) << area.toString() << " at " << percent;
            }
        }
    }
    // A size that fits stays as it is.
    EXPECT_EQ (window::fitUnscaledSize ({ 1000, 700 }, fullHd, 125, 1.0f), juce::Point<int> (1000, 700));
}

TEST (EditorWindowSizing, TabKeys)
{
    struct Case { const char* id; std::optional<int> legacy; int expected; };
    for (const auto& c : { Case { "monitor", 1, 0 }, Case { "shape", std::nullopt, 1 }, Case { "sub", std::nullopt, 1 },
                           Case { "presence", 1, 0 }, Case { "other", 1, 1 }, Case { "other", 0, 0 },
                           Case { "", std::nullopt, 0 }, Case { "", 1, 1 }, Case { "", 7, 0 } })
        EXPECT_EQ (window::restoredTab (c.id, c.legacy), c.expected) << c.id << " " << c.legacy.value_or (-1);
}

//==============================================================================
class EditorFixture : public ::testing::Test
{
protected:
    juce::ValueTree& state() { return processor.parameters.state; }
    std::unique_ptr<KorvathAudioProcessorEditor> open() { return std::make_unique<KorvathAudioProcessorEditor> (processor); }

    KorvathAudioProcessor processor;
};

TEST_F (EditorFixture, OpensWithTheStoredTabAndRewritesItsKeys)
{
    struct Case { const char* id; juce::var legacy; int tab; const char* rewritten; };
    for (const auto& c : { Case { "sub", {}, 1, "shape" }, Case { "presence", {}, 0, "monitor" }, Case { "other", 1, 1, "shape" },
                           Case { nullptr, {}, 0, "monitor" } })
    {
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
        EXPECT_EQ (state()["uiSelectedTabId"].toString(), c.rewritten);
        EXPECT_EQ ((int) state()["uiSelectedTab"], c.tab);
    }
}

TEST_F (EditorFixture, TabClicksSelectEvenTheActiveTab)
{
    const auto editor = open();
    editor->tabBar.tabButtons[1].triggerClick();
    korvath::test::dispatchPendingMessages();
    EXPECT_EQ (editor->getSelectedTab(), 1);
    EXPECT_TRUE (editor->subSupportPanel.isVisible());

    state().removeProperty ("uiSelectedTabId", nullptr);
    editor->tabBar.tabButtons[1].triggerClick();
    korvath::test::dispatchPendingMessages();
    EXPECT_EQ (state()["uiSelectedTabId"].toString(), "shape") << "clicking the active tab rewrites the keys";
    EXPECT_TRUE (editor->tabBar.tabButtons[1].getToggleState());
    EXPECT_FALSE (editor->tabBar.tabButtons[0].getToggleState());
}

TEST_F (EditorFixture, RestoresScaleAndSizeAndKeepsTheUnscaledSizeOnRescale)
{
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
        editor->monitorPanel.getUiScaleBox().setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (editor->getUiScalePercent(), 125);
        EXPECT_EQ ((int) state()["uiScalePct"], 125);
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 700);
        EXPECT_NEAR ((int) state()["uiWindowW"], 800, 1);
        EXPECT_NEAR ((int) state()["uiWindowH"], 560, 1);
        EXPECT_EQ (editor->content.getWidth(), 800);
                EXPECT_FLOAT_EQ (editor->content.getTransform().mat00, 1.25f);

        // The resize limits follow the scale.
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 900);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1500);

        editor->setUiScale (50);
        EXPECT_EQ (editor->getUiScalePercent(), 100);
        EXPECT_EQ (editor->getWidth(), 800);
    }

    // A new editor opens as the last one was left.
    {
        state().setProperty ("uiScalePct", 125, nullptr);
        const auto editor = open();
        EXPECT_EQ (editor->getUiScalePercent(), 125);
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->monitorPanel.getUiScaleBox().getSelectedId(), 2);
    }
}

TEST_F (EditorFixture, LayoutAndPaletteAtTheMinimumSize)
{
    state().setProperty ("uiWindowW", 720, nullptr);
    state().setProperty ("uiWindowH", 500, nullptr);
    const auto editor = open();
    ASSERT_EQ (editor->getWidth(), 720);

    EXPECT_EQ (editor->statusBar.getBounds(), juce::Rectangle<int> (0, 0, 720, 48));
    EXPECT_EQ (editor->tabBar.getBounds(), juce::Rectangle<int> (0, 48, 720, 36));
    EXPECT_EQ (editor->presenceRebuildPanel.getBounds(), juce::Rectangle<int> (0, 500 - 208, 720, 208));
    EXPECT_EQ (editor->monitorPanel.getBounds(), juce::Rectangle<int> (0, 84, 720, 208));
    EXPECT_EQ (editor->subSupportPanel.getBounds(), juce::Rectangle<int> (0, 84, 720, 416));

    // Painted: the status bar's surface, the tab bar's outline, the pages' background, under the grain.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (360, 2), colours::surface, 16));
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (360, 83), colours::outline, 16));
    EXPECT_TRUE (korvath::test::sameColour (image.getPixelAt (360, 200), colours::background, 16));
}

TEST_F (EditorFixture, AHostScaleFitsTheWindowToTheDisplayEvenWhenTheHostPutsTheOldSizeBack)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    const auto area = display->userArea;

    const auto editor = open();
    const auto openedAt = editor->getBounds();
    const auto fits = [&] { return (float) editor->getHeight() * 2.0f <= juce::jmax ((float) area.getHeight() * 0.92f + 1.0f, 1000.0f)
                                   && (float) editor->getWidth() * 2.0f <= juce::jmax ((float) area.getWidth() * 0.92f + 1.0f, 1440.0f); };

    editor->setScaleFactor (2.0f);
    EXPECT_TRUE (fits()) << editor->getBounds().toString() << " at host scale 2 on " << area.toString();

    // A wrapper that restores the size it knew before the scale: the editor fits itself again.
    editor->setBounds (openedAt);
    korvath::test::dispatchPendingMessages();
    EXPECT_TRUE (fits()) << editor->getBounds().toString();
    EXPECT_EQ ((int) state()["uiWindowH"], editor->getHeight());

    // Scales that are no sizes are ignored.
    const auto before = editor->getBounds();
    for (const auto scale : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        editor->setScaleFactor (scale);
    EXPECT_EQ (editor->getBounds(), before);
    EXPECT_FLOAT_EQ (editor->getTransform().mat00, 2.0f);
}
