/*
 * Builds the strip's controls and binds each chip, the output slider and Bypass to its processor
 * parameter, so toggling a chip or dragging the slider changes the parameter and the reverse.
 * layoutFor turns a bar's bounds into one rectangle per item, and resized applies them and keeps
 * the clip badge's area for paint. The editor calls tick periodically: it rewrites the chip texts
 * from the toggle states and the processor's atomics, consumes the processor's clip flag, and
 * repaints only the badge when its visibility changes.
 */
#include "editor/frame/CommonStatusBar.h"

#include "editor/look/Colours.h"
#include "editor/look/Drawing.h"
#include "editor/look/FixedText.h"
#include "editor/look/Fonts.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <cmath>

namespace korvath::ui
{
namespace
{
// A chip's two texts, picked by its toggle state in tick.
struct ChipTexts
{
    const char* on;
    const char* off;
};

constexpr int outputTextBoxWidth = 68, clipBadgeWidth = 44;
// The output slider's readout and a little of its track.
constexpr int smallestSliderWithBox = outputTextBoxWidth + 17;

// In chip order: SUB, HARM, SAT, EQ (COMP and WIDE have texts of their own).
constexpr ChipTexts plainChipTexts[] { { "SUB ON", "SUB OFF" }, { "HARM ON", "HARM OFF" }, { "SAT ON", "SAT OFF" }, { "EQ ON", "EQ OFF" } };
} // namespace

CommonStatusBar::CommonStatusBar (KorvathAudioProcessor& processorToShow) : processor (processorToShow)
{
    // Each attachment takes the parameter's current value at once and keeps it and the control in
    // step from then on; the IDs must match the processor's parameter layout.
    auto& parameters = processor.parameters;
    subAttachment = std::make_unique<ButtonAttachment> (parameters, "sub.enabled", subButton);
    harmAttachment = std::make_unique<ButtonAttachment> (parameters, "harm.enabled", harmButton);
    satAttachment = std::make_unique<ButtonAttachment> (parameters, "sat.enabled", satButton);
    eqAttachment = std::make_unique<ButtonAttachment> (parameters, "presence.enabled", eqButton);
    compAttachment = std::make_unique<ButtonAttachment> (parameters, "comp.enabled", compButton);
    wideAttachment = std::make_unique<ButtonAttachment> (parameters, "wide.enabled", wideButton);
    outputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "global.outputGain", outputSlider);
    bypassAttachment = std::make_unique<ButtonAttachment> (parameters, "global.bypass", bypassButton);

    titleLabel.setText (toUpper (JucePlugin_Name), juce::dontSendNotification);
    titleLabel.setFont (displayFont (16.0f, 0.2f));
    titleLabel.setColour (juce::Label::textColourId, colours::titleText);
    addAndMakeVisible (titleLabel);

    versionLabel.setText (JucePlugin_VersionString, juce::dontSendNotification);
    versionLabel.setFont (bodyFont (8.5f));
    versionLabel.setColour (juce::Label::textColourId, colours::textFaint);
    addAndMakeVisible (versionLabel);

    // The chips latch on click; their attachments carry the toggle to the stage's enabled
    // parameter.
    for (auto* chip : { &subButton, &harmButton, &satButton, &eqButton, &compButton, &wideButton })
    {
        chip->setClickingTogglesState (true);
        chip->setColour (juce::TextButton::buttonColourId, colours::control);
        chip->setColour (juce::TextButton::buttonOnColourId, colours::accent);
        chip->setColour (juce::TextButton::textColourOffId, colours::textDim);
        chip->setColour (juce::TextButton::textColourOnId, colours::textOnLight);
        addAndMakeVisible (chip);
    }

    outputLabel.setText (toUpper ("Output"), juce::dontSendNotification);
    outputLabel.setJustificationType (juce::Justification::centredRight);
    outputLabel.setFont (displayFont (10.5f, 0.14f));
    outputLabel.setColour (juce::Label::textColourId, colours::textDim);
    addAndMakeVisible (outputLabel);

    outputSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The same width is used in resized to decide whether the readout still fits, so the two must
    // stay equal.
    outputSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, outputTextBoxWidth, 20);
    outputSlider.setTextValueSuffix (" dB");
    outputSlider.setColour (juce::Slider::thumbColourId, colours::textDim);
    addAndMakeVisible (outputSlider);

    bypassButton.setClickingTogglesState (true);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, colours::inverseFill);
    bypassButton.setColour (juce::TextButton::textColourOnId, colours::textOnLight);
    addAndMakeVisible (bypassButton);
}

juce::TextButton& CommonStatusBar::getChip (int index)
{
    juce::TextButton* chips[] { &subButton, &harmButton, &satButton, &eqButton, &compButton, &wideButton };
    // An index outside 0..5 is clamped, so -1 gives the SUB chip and 9 the WIDE chip.
    return *chips[juce::jlimit (0, 5, index)];
}

//==============================================================================
CommonStatusBar::Layout CommonStatusBar::layoutFor (juce::Rectangle<int> bounds)
{
    Layout layout;
    // The insets leave 10 px at each side and 8 px above and below for all items.
    auto row = bounds.reduced (10, 8);

    // Title, version and chips keep their widths while the bar has room for the Bypass button, the
    // clip badge and the output slider with its readout beside them; on a narrower bar they narrow
    // together (the chips' texts still fit at the window's smallest width).
    constexpr int leftWidth = 92 + 32 + 5 + 56 + 4 + 64 + 2 + 54 + 4 + 50 + 4 + 84 + 4 + 74;
    constexpr int rightNeeds = 76 + 10 + clipBadgeWidth + smallestSliderWithBox;
    // leftWidth sums to 529 and rightNeeds to 215, so any row at least 744 wide keeps full widths.
    // A row of 479 gives (479 - 215) / 529 ≈ 0.499, and every left item shrinks to about half.
    const auto squeeze = juce::jlimit (0.0f, 1.0f, (float) (row.getWidth() - rightNeeds) / (float) leftWidth);
    int nominal = 0;
    const auto fromLeft = [&] (int width)
    {
        // Each item's edges are rounded cumulative positions, not rounded widths, so rounding
        // never piles up. At squeeze 0.499 the title spans 0 to round(45.9) = 46, and the version
        // spans 46 to round(61.9) = 62.
        const auto from = juce::roundToInt ((float) nominal * squeeze);
        nominal += width;
        return row.removeFromLeft (juce::roundToInt ((float) nominal * squeeze) - from);
    };

    layout.title = fromLeft (92);
    layout.version = fromLeft (32);
    fromLeft (5);

    // A chip's area is trimmed 4 px top and bottom, while its gap after it is only skipped.
    const auto chip = [&fromLeft] (int width, int gapAfter)
    {
        const auto area = fromLeft (width).reduced (0, 4);
        fromLeft (gapAfter);
        return area;
    };
    layout.sub = chip (56, 4);
    layout.harm = chip (64, 2);
    layout.sat = chip (54, 4);
    layout.eq = chip (50, 4);
    layout.comp = chip (84, 4);
    layout.wide = chip (74, 0);

    // Bypass keeps a fixed 76 px at the right edge and is never squeezed.
    layout.bypass = row.removeFromRight (76).reduced (0, 4);
    row.removeFromRight (10);

    // The badge's width is set aside first; the slider and its label share what remains.
    const auto badgeWidth = juce::jmin (clipBadgeWidth, row.getWidth());
    const auto left = row.getWidth();
    // The slider gets 120 to 250 px, roughly all but 100 px of what remains, but never the badge's
    // share. With 300 left it gets 200 and the label 56. With 150 left it gets 106, the label 0
    // and the badge still 44.
    layout.outputSlider = row.removeFromRight (juce::jmin (left - badgeWidth, juce::jmax (120, juce::jmin (250, left - 100))));
    layout.outputLabel = row.removeFromRight (juce::jmin (56, row.getWidth() - badgeWidth));
    layout.clipBadge = row.removeFromRight (badgeWidth).reduced (2, 7);
    return layout;
}

void CommonStatusBar::resized()
{
    const auto layout = layoutFor (getLocalBounds());
    titleLabel.setBounds (layout.title);
    versionLabel.setBounds (layout.version);
    subButton.setBounds (layout.sub);
    harmButton.setBounds (layout.harm);
    satButton.setBounds (layout.sat);
    eqButton.setBounds (layout.eq);
    compButton.setBounds (layout.comp);
    wideButton.setBounds (layout.wide);
    bypassButton.setBounds (layout.bypass);
    // Only a bar narrower than any window leaves the slider too little for its readout.
    const auto textBox = layout.outputSlider.getWidth() >= smallestSliderWithBox ? juce::Slider::TextBoxRight : juce::Slider::NoTextBox;
    // The text box is only restyled on a change, because setting the style rebuilds the slider's
    // parts on every resize otherwise.
    if (outputSlider.getTextBoxPosition() != textBox)
        outputSlider.setTextBoxStyle (textBox, false, outputTextBoxWidth, 20);
    outputSlider.setBounds (layout.outputSlider);
    outputLabel.setBounds (layout.outputLabel);
    clipBadgeArea = layout.clipBadge;
}

void CommonStatusBar::paint (juce::Graphics& g)
{
    g.fillAll (colours::surface);
    g.setColour (colours::well);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    // clipBadgeArea is only meaningful after resized has run.
    if (clipShown)
        drawBadge (g, clipBadgeArea, "Clip");
}

//==============================================================================
juce::String CommonStatusBar::compChipText (bool on, bool acting, float gainDb)
{
    if (! on)
        return "COMP OFF";
    // A non-finite gain, such as a NaN from the stage, falls back to the plain ON text rather than
    // printing it.
    return acting && std::isfinite (gainDb) ? "COMP +" + fixedText (gainDb, 1) : "COMP ON";
}

juce::String CommonStatusBar::wideChipText (bool on, bool acting, float correlation)
{
    if (! on)
        return "WIDE OFF";
    // As with COMP, a non-finite correlation shows "WIDE ON".
    return acting && std::isfinite (correlation) ? "WIDE " + fixedText (correlation, 2) : "WIDE ON";
}

void CommonStatusBar::ClipHold::trigger (juce::uint32 nowMs) noexcept
{
    // The unsigned addition may wrap past the counter's maximum, which isHeld's subtraction
    // tolerates.
    untilMs = nowMs + holdMs;
    armed = true;
}

bool CommonStatusBar::ClipHold::isHeld (juce::uint32 nowMs) noexcept
{
    // Unsigned differences stay right across the counter's wrap (every 49.7 days).
    const auto remaining = untilMs - nowMs;
    // Once remaining is 0 or larger than holdMs the hold has ended. A time past untilMs wraps
    // remaining to a huge value. With untilMs 2500, nowMs 2000 is held (500 left), while 2500 and
    // 2600 are not. armed latches false, so a later wrap cannot revive it.
    armed = armed && remaining != 0 && remaining <= holdMs;
    return armed;
}

void CommonStatusBar::tick (juce::uint32 nowMs)
{
    // Must follow plainChipTexts' order so index i pairs each button with its own texts.
    juce::TextButton* plainChips[] { &subButton, &harmButton, &satButton, &eqButton };
    for (size_t i = 0; i < std::size (plainChips); ++i)
        plainChips[i]->setButtonText (plainChips[i]->getToggleState() ? plainChipTexts[i].on : plainChipTexts[i].off);

    const auto& comp = processor.autoComp.ui;
    compButton.setButtonText (compChipText (compButton.getToggleState(), comp.active.load (std::memory_order_relaxed),
                                            comp.gainDb.load (std::memory_order_relaxed)));
    wideButton.setButtonText (wideChipText (wideButton.getToggleState(), processor.widener.active.load (std::memory_order_relaxed),
                                            processor.widener.correlation.load (std::memory_order_relaxed)));

    // Reading and clearing in one step means each clip the processor flags starts or extends the
    // hold exactly once.
    if (processor.clipFlag.exchange (false))
        clipHold.trigger (nowMs);
    const auto shown = clipHold.isHeld (nowMs);
    // Repainting only on a change, and only the badge's area, avoids redrawing the strip on every
    // tick.
    if (shown != clipShown)
    {
        clipShown = shown;
        repaint (clipBadgeArea);
    }
}
} // namespace korvath::ui
