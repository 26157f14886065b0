/*
 * Exercises the status bar in two ways. The static helpers for chip text, the clip hold timer and
 * the layout are called directly with chosen inputs. A fixture builds a real bar on a processor,
 * changes parameters through the processor's parameter tree and calls tick with explicit
 * millisecond-counter values, so hold timing and counter wrap are deterministic. Stage state that
 * a tick reads, such as the compressor's UI fields or the clip flag, is written straight into the
 * processor before the tick that should show it. Painting is checked by snapshotting the bar and
 * counting palette colours in its regions.
 */
#include "editor/frame/CommonStatusBar.h"
#include "editor/look/Colours.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace korvath;
namespace colours = korvath::ui::colours;
using StatusBar = ui::CommonStatusBar;

TEST (StatusBarTexts, CompAndWideChips)
{
    // A NaN value must fall back to the plain "ON" text, the same as a stage that is on but not
    // acting.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { bool on, acting; float value; const char* comp; const char* wide; };
    // On and acting with a finite value shows the number: COMP puts a literal "+" before one
    // decimal (so -1.5 gives "+-1.5") and WIDE uses two decimals, so 0.734 gives 0.7 and 0.73. On
    // but not acting gives "ON", and off gives "OFF" whatever the other fields hold.
    for (const auto& c : { Case { true, true, 3.2f, "COMP +3.2", "WIDE 3.20" }, Case { true, true, -1.5f, "COMP +-1.5", "WIDE -1.50" },
                           Case { true, true, 0.734f, "COMP +0.7", "WIDE 0.73" }, Case { true, false, 3.2f, "COMP ON", "WIDE ON" },
                           Case { false, true, 3.2f, "COMP OFF", "WIDE OFF" }, Case { true, true, nan, "COMP ON", "WIDE ON" } })
    {
        EXPECT_EQ (StatusBar::compChipText (c.on, c.acting, c.value), c.comp);
        EXPECT_EQ (StatusBar::wideChipText (c.on, c.acting, c.value), c.wide);
    }
}

TEST (StatusBarClipHold, HoldsFifteenHundredMillisecondsAcrossTheCounterWrap)
{
    // 1000 is an ordinary start. 0xffffff00 is 256 ms before the 32-bit counter wraps, so start +
    // 1499 lies past zero. 0xfffffa24 + 1500 wraps to exactly 0, so the expiry instant itself is
    // the wrapped value.
    for (const juce::uint32 start : { 1000u, 0xffffff00u, 0xfffffa24u })
    {
        StatusBar::ClipHold hold;
        // A fresh hold reports nothing, even at the counter value it is about to be triggered
        // with.
        EXPECT_FALSE (hold.isHeld (start));
        hold.trigger (start);
        // The hold lasts exactly 1500 ms: held from 1 ms to 1499 ms after the trigger, and
        // released at 1500 ms.
        EXPECT_TRUE (hold.isHeld (start + 1));
        EXPECT_TRUE (hold.isHeld (start + 1499));
        EXPECT_FALSE (hold.isHeld (start + 1500)) << start;
        // Asking again at an earlier time after the hold has expired must not revive it, so expiry
        // is remembered rather than recomputed from the time difference alone.
        EXPECT_FALSE (hold.isHeld (start + 1)) << "a hold that is over stays over";

        // A second clip during the hold restarts it.
        hold.trigger (start);
        // Retriggering 1000 ms in moves the end to start + 2500, not start + 1500.
        hold.trigger (start + 1000);
        EXPECT_TRUE (hold.isHeld (start + 2499));
        EXPECT_FALSE (hold.isHeld (start + 2500));
    }

    // Never triggered: nothing shows, whatever the counter reads.
    StatusBar::ClipHold idle;
    // Includes 0 and 0xffffffff, so an untriggered hold cannot be mistaken for one triggered at
    // either end of the counter range.
    for (const juce::uint32 now : { 0u, 1u, 0xfffffa24u, 0xffffffffu })
        EXPECT_FALSE (idle.isHeld (now));
}

TEST (StatusBarLayout, ItemsNeverOverlapAndTheBadgeAlwaysShows)
{
    // Widths from 0, which makes every item degenerate, through 720 (the smallest window) to 1600.
    // The height is 48, the editor's default.
    for (const auto width : { 0, 300, 720, 811, 855, 900, 1600 })
    {
        const auto layout = StatusBar::layoutFor ({ 0, 0, width, 48 });
        // The items listed in left-to-right order, so each one must start at or after the right
        // edge of the one before it.
        const juce::Rectangle<int> inOrder[] { layout.title, layout.version, layout.sub, layout.harm, layout.sat, layout.eq, layout.comp,
                                                layout.wide, layout.clipBadge, layout.outputLabel, layout.outputSlider, layout.bypass };
        for (size_t i = 0; i < std::size (inOrder); ++i)
        {
            EXPECT_GE (inOrder[i].getWidth(), 0);
            // Only neighbouring items that are both non-empty are compared. An item collapsed to
            // nothing may sit anywhere.
            if (i > 0 && ! inOrder[i].isEmpty() && ! inOrder[i - 1].isEmpty())
            {
                EXPECT_GE (inOrder[i].getX(), inOrder[i - 1].getRight()) << width << ": item " << i;
            }
        }
        // Below 720 px the badge's width is not fixed, but overlap and non-negative widths are
        // still required.
        if (width >= 720)
        {
            EXPECT_EQ (layout.clipBadge.getWidth(), 40) << width;
        }
    }

    // A wide bar: chips and badge where they sit at the editor's default height.
    const auto wide = StatusBar::layoutFor ({ 0, 0, 1200, 48 });
    // At 48 px high the 24 px chips sit at y 12, centred. The left side starts after the title and
    // version block, which ends before x 139.
    EXPECT_EQ (wide.sub, juce::Rectangle<int> (139, 12, 56, 24));
    EXPECT_EQ (wide.bypass, juce::Rectangle<int> (1114, 12, 76, 24));
    EXPECT_EQ (wide.outputSlider.getWidth(), 250);
    EXPECT_EQ (wide.outputLabel.getWidth(), 56);
    // The badge is placed from the right edge: 1200 − 10 margin − 76 bypass (x 1114, as checked
    // above) − 10 gap − 250 slider − 56 label leaves 798. A 44 px slot ends there, and the badge
    // is inset 2 px within it, giving x 756. Its height of 18 at y 15 centres it in 48.
    EXPECT_EQ (wide.clipBadge, juce::Rectangle<int> (1200 - 10 - 76 - 10 - 250 - 56 - 44 + 2, 15, 40, 18));

    // At every width the window allows, the badge keeps its place and the slider keeps its readout
    // and some track; the label goes first, and the left of the bar narrows only below that.
    for (const auto width : { 720, 740, 764, 786, 800 })
    {
        const auto layout = StatusBar::layoutFor ({ 0, 0, width, 48 });
        EXPECT_EQ (layout.clipBadge.getWidth(), 40) << width;
        // 85 is the 68 px readout plus 17 px of track, the least the slider may shrink to.
        EXPECT_GE (layout.outputSlider.getWidth(), 68 + 17) << width;
        // 76 px is what the widest chip text needs, so the left side may narrow only down to this.
        EXPECT_GE (layout.comp.getWidth(), 76) << width << ": the widest chip text still fits";
    }
    const auto narrow = StatusBar::layoutFor ({ 0, 0, 720, 48 });
    // At 720 the label is dropped entirely and the slider sits exactly at its 85 px minimum.
    EXPECT_EQ (narrow.outputLabel.getWidth(), 0);
    EXPECT_EQ (narrow.outputSlider.getWidth(), 85);
    // From 764 px up, the left side already has the same positions as at 1200.
    EXPECT_EQ (StatusBar::layoutFor ({ 0, 0, 764, 48 }).sub, juce::Rectangle<int> (139, 12, 56, 24)) << "the left keeps its widths from 764 px";
}

//==============================================================================
class StatusBarFixture : public ::testing::Test
{
protected:
    // The look-and-feel is installed before setSize, so the layout and later snapshots use the
    // editor's palette and fonts.
    StatusBarFixture()
    {
        bar.setLookAndFeel (&lookAndFeel);
        bar.setSize (1200, 48);
    }

    // Detaches the look-and-feel in the destructor body, before any member is destroyed, so the
    // bar never refers to a look-and-feel that has already been destroyed.
    ~StatusBarFixture() override { bar.setLookAndFeel (nullptr); }

    // Parameters take normalised values, so the plain value is converted through the parameter's
    // own range before being sent as a host change.
    void setParameter (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        korvath::test::dispatchPendingMessages();   // the attachments update asynchronously
    }

    // Declared before the bar, so the processor is fully constructed when the bar's initialiser
    // binds to it.
    KorvathAudioProcessor processor;
    ui::KorvathLookAndFeel lookAndFeel;
    StatusBar bar { processor };
};

TEST_F (StatusBarFixture, ChipsFollowTheirParametersAndTheStages)
{
    // Six chips, indexed 0 to 5. With default parameters every one reads "...OFF".
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (bar.getChip (i).getButtonText().endsWith ("OFF"));

    setParameter ("sub.enabled", 1.0f);
    setParameter ("comp.enabled", 1.0f);
    setParameter ("wide.enabled", 1.0f);
    // Sets the compressor's UI state directly, in place of running audio, so the next tick has an
    // acting stage with a gain to show.
    processor.autoComp.ui.active = true;
    processor.autoComp.ui.gainDb = 3.2f;
    // Chip text changes only on a tick. Parameter changes alone do not rewrite the acting or value
    // part.
    bar.tick (0);
    EXPECT_EQ (bar.getChip (0).getButtonText(), "SUB ON");
    EXPECT_EQ (bar.getChip (1).getButtonText(), "HARM OFF");
    EXPECT_EQ (bar.getChip (4).getButtonText(), "COMP +3.2");
    // The widener is enabled but nothing has set it acting, so it reads "WIDE ON" with no number.
    EXPECT_EQ (bar.getChip (5).getButtonText(), "WIDE ON") << "the widener idles without signal";

    // Bypass changes no chip's state; the stages stop acting, which the next tick shows.
    bar.getBypassButton().triggerClick();
    korvath::test::dispatchPendingMessages();
    EXPECT_GT (processor.parameters.getRawParameterValue ("global.bypass")->load(), 0.5f);
    processor.autoComp.ui.active = false;
    bar.tick (100);
    // Chip 0's toggle state still follows sub.enabled, which bypass leaves untouched.
    EXPECT_TRUE (bar.getChip (0).getToggleState());
    // With the compressor no longer active, the tick drops the number and shows "COMP ON".
    EXPECT_EQ (bar.getChip (4).getButtonText(), "COMP ON");
}

TEST_F (StatusBarFixture, OutputSliderWritesTheGainAndShowsDecibels)
{
    auto& slider = bar.getOutputSlider();
    // Synchronous notification makes the slider write the parameter before the check, without
    // dispatching messages.
    slider.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("global.outputGain")->load(), -6.0f, 0.01f);
    // Only the unit suffix is checked here. The exact text for 0 dB is checked in the 720 px test.
    EXPECT_TRUE (slider.getTextFromValue (slider.getValue()).endsWith (" dB"));
}

TEST_F (StatusBarFixture, AtTheSmallestWindowTheGainReadoutAndTheClipBadgeBothShow)
{
    // 720 is the narrowest width, where the layout drops the label and keeps the slider at 85 px.
    bar.setSize (720, 48);
    // Raising the flag stands in for the audio side reporting a clip. The badge appears only once
    // a tick consumes the flag.
    processor.clipFlag = true;
    bar.tick (1000);
    ASSERT_TRUE (bar.isClipShown());
    const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    test::saveSnapshot (image, "status-bar-720");

    auto& slider = bar.getOutputSlider();
    ASSERT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "0.00 dB");
    // The readout is the rightmost 68 px of the slider, the same 68 that sets the layout's minimum
    // slider width.
    const auto readout = slider.getBounds().removeFromRight (68);
    // Pixels within a colour distance of 40 of the text colour count toward the readout, and more
    // than 15 must be found.
    EXPECT_GT (test::countPixels (image, readout, colours::text, 40), 15) << "the readout's text is drawn";

    const auto badge = bar.getClipBadgeArea();
    // More than half of the badge's pixels must be the inverse fill, which shows the badge is
    // drawn and not only placed.
    EXPECT_GT (test::countPixels (image, badge, colours::inverseFill), badge.getWidth() * badge.getHeight() / 2);
    EXPECT_FALSE (badge.intersects (slider.getBounds()));
    EXPECT_FALSE (badge.intersects (bar.getChip (5).getBounds()));
}

TEST_F (StatusBarFixture, PaintsThePaletteAndTheClipBadge)
{
    setParameter ("sub.enabled", 1.0f);
    bar.tick (0);
    auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    const auto sub = bar.getChip (0).getBounds(), harm = bar.getChip (1).getBounds();
    // Row 3 is the bar's surface, and the bottom row, 47, is the well colour.
    EXPECT_TRUE (test::sameColour (image.getPixelAt (100, 3), colours::surface));
    EXPECT_TRUE (test::sameColour (image.getPixelAt (100, 47), colours::well));
    EXPECT_TRUE (test::sameColour (image.getPixelAt (sub.getX() + 3, sub.getCentreY()), colours::accent)) << "a chip that is on";
    EXPECT_GT (test::countPixels (image, sub, colours::textOnLight, 8), 0);
    EXPECT_TRUE (test::sameColour (image.getPixelAt (harm.getX() + 3, harm.getCentreY()), colours::background)) << "a chip that is off";
    // The title is searched for in a fixed region near the left edge, at a tolerance of 8.
    EXPECT_GT (test::countPixels (image, { 10, 8, 92, 32 }, colours::titleText, 8), 20) << "the title is drawn";

    const auto badge = bar.getClipBadgeArea();
    // Before any clip the badge area holds no inverse fill, so the later count is caused by the
    // clip alone.
    EXPECT_EQ (test::countPixels (image, badge, colours::inverseFill), 0);

    // A clip shows the badge on the next tick and hides it on the first tick 1500 ms later.
    processor.clipFlag = true;
    // 0xfffffc00 is 1024 ms before the counter wraps, so the later ticks at +1400 and +1500 happen
    // after the counter has passed zero.
    bar.tick (0xfffffc00u);
    // The tick clears the flag when it consumes it, so one clip report triggers one hold.
    EXPECT_FALSE (processor.clipFlag.load());
    EXPECT_TRUE (bar.isClipShown());
    image = bar.createComponentSnapshot (bar.getLocalBounds());
    EXPECT_GT (test::countPixels (image, badge, colours::inverseFill), badge.getWidth() * badge.getHeight() / 2);
    EXPECT_GT (test::countPixels (image, badge, colours::textOnLight, 8), 5);
    bar.tick (0xfffffc00u + 1400);
    EXPECT_TRUE (bar.isClipShown());
    // Exactly 1500 ms after the triggering tick the hold is over, as with ClipHold alone.
    bar.tick (0xfffffc00u + 1500);
    EXPECT_FALSE (bar.isClipShown());
}
