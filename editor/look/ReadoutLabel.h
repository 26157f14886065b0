#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvath::ui
{
/** A label whose text the editor's tick sets, often on every frame.

    juce::Label keeps its text in a value it listens to, and a value tells its listeners of each
    change through a message: every new text woke the message thread once more, to tell the label
    what it already knew. This label's value keeps the text without telling anyone; nothing else
    refers to it. */
class ReadoutLabel : public juce::Label
{
public:
    ReadoutLabel() { getTextValue().referTo (juce::Value (new QuietText())); }

private:
    class QuietText final : public juce::Value::ValueSource
    {
    public:
        juce::var getValue() const override { return text; }
        void setValue (const juce::var& newText) override { text = newText; }

    private:
        juce::var text;
    };
};
} // namespace korvath::ui
