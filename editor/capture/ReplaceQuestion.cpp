/*
 * Shows an in-page overlay that asks whether an existing file may be replaced. ask sets the
 * question, shows the overlay and brings it to the front. Either button, Return or Escape hides it
 * and then reports the choice through onAnswer, which may be left unset.
 */
#include "editor/capture/ReplaceQuestion.h"

#include "editor/look/Colours.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"

namespace korvath::ui
{
ReplaceQuestion::ReplaceQuestion()
{
    message.setColour (juce::Label::textColourId, colours::text);
    message.setFont (bodyFont (11.5f));
    message.setJustificationType (juce::Justification::centred);
    replaceButton.setColour (juce::TextButton::buttonColourId, colours::emphasis);
    replaceButton.setColour (juce::TextButton::textColourOffId, colours::text);
    cancelButton.setColour (juce::TextButton::buttonColourId, colours::control);
    cancelButton.setColour (juce::TextButton::textColourOffId, colours::textDim);
    // Both buttons go through answer, so hiding and reporting happen in one place.
    replaceButton.onClick = [this] { answer (true); };
    cancelButton.onClick = [this] { answer (false); };
    addAndMakeVisible (message);
    addAndMakeVisible (replaceButton);
    addAndMakeVisible (cancelButton);
    // Takes keyboard focus when brought to front, so that Return and Escape reach keyPressed.
    setWantsKeyboardFocus (true);
}

void ReplaceQuestion::ask (const juce::String& question)
{
    message.setText (question, juce::dontSendNotification);
    setVisible (true);
    toFront (true);
}

void ReplaceQuestion::answer (bool replace)
{
    // Hides before calling back, so a callback that calls ask again leaves the overlay showing.
    setVisible (false);
    if (onAnswer != nullptr)
        onAnswer (replace);
}

juce::Rectangle<int> ReplaceQuestion::boxArea() const
{
    // The box is at most 420x92, shrinking to keep 10 px on each side and 6 px above and below.
    return getLocalBounds().withSizeKeepingCentre (juce::jmin (420, getWidth() - 20), juce::jmin (92, getHeight() - 12));
}

void ReplaceQuestion::paint (juce::Graphics& g)
{
    // Dims the whole page behind the box.
    g.fillAll (colours::background.withAlpha (0.75f));
    const auto box = boxArea();
    g.setColour (colours::surface);
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    drawFrame (g, box);
}

void ReplaceQuestion::resized()
{
    auto box = boxArea().reduced (12, 10);
    // A 26 px button row, centred and at most 206 px wide: the two 100 px buttons sit at its ends
    // with a 6 px gap between them.
    auto buttons = box.removeFromBottom (26).withSizeKeepingCentre (juce::jmin (box.getWidth(), 206), 26);
    replaceButton.setBounds (buttons.removeFromLeft (100).reduced (0, 1));
    cancelButton.setBounds (buttons.removeFromRight (100).reduced (0, 1));
    message.setBounds (box);
}

bool ReplaceQuestion::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        // Return means replace and Escape means cancel. Other keys go unhandled.
        answer (key == juce::KeyPress::returnKey);
        return true;
    }
    return false;
}
} // namespace korvath::ui
