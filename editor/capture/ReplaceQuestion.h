#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvath::ui
{
/** A question over the whole page, whether an existing file may be replaced: a framed box with the
    question and Replace and Cancel (Return and Escape). Drawn inside the page, so that a plug-in
    host cannot hide it behind its own windows; the page under it takes no clicks meanwhile. */
class ReplaceQuestion : public juce::Component
{
public:
    ReplaceQuestion();

    /** Shows the question; onAnswer gets true for Replace, false for Cancel, once. */
    void ask (const juce::String& question);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void (bool)> onAnswer;

    juce::Label message;
    juce::TextButton replaceButton { "Replace" };
    juce::TextButton cancelButton { "Cancel" };

private:
    void answer (bool replace);
    juce::Rectangle<int> boxArea() const;
};
} // namespace korvath::ui
