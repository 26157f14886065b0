#pragma once

#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/frame/WindowSizing.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/FiniteGraphicsCheck.h"
#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <utility>
#include <vector>

// A saved state is outside input for the editor as much as for the engine: these helpers build
// states from properties, open an editor on one, run it as the message loop would, and list what
// is not sane about it. The unit tests and the editor-state fuzzer share them.
namespace korvath::test
{
/** The root properties that the editor or its pages read from a state. */
inline const char* const editorStateKeys[] {
    "uiScalePct", "uiWindowW", "uiWindowH", "uiSelectedTabId", "uiSelectedTab", "uiOctaveOffset",
    "uiMonitorPost", "uiLevelMode", "uiStripContrast", "uiAutoRecord", "learnAppliedHarm",
    "learnAppliedReference", "learnAppliedEnvelope", "learnAnalysis", "prefHistorySeconds",
    "prefAssumedSplAt0Dbfs", "chainOrder"
};

using Properties = std::vector<std::pair<juce::String, juce::String>>;

/** A state of default parameters with the given root properties, wrapped as copyXmlToBinary does. */
inline juce::MemoryBlock stateWithProperties (const Properties& properties,
                                              const Properties& parameterValues = {})
{
    juce::XmlElement root ("KorvathState");
    for (const auto& [key, value] : properties)
        root.setAttribute (key, value);
    for (const auto& [id, value] : parameterValues)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

/** Long enough for every timer of the editor to have fired: the slowest, the status bar's, runs at 10 Hz. */
constexpr int everyTimerMs = 120;

/** A text that shows a number that is not one, or whose digits ran out of range. */
inline bool isInsaneText (const juce::String& text)
{
    auto lower = text.toLowerCase();
    for (const auto* token : { "nan", "inf" })
    {
        for (auto i = lower.indexOf (token); i >= 0; i = lower.indexOf (i + 1, token))
        {
            const auto before = (juce::juce_wchar) (i > 0 ? lower[i - 1] : ' ');
            const auto after = (juce::juce_wchar) lower[i + 3];
            if (! juce::CharacterFunctions::isLetter (before) && (! juce::CharacterFunctions::isLetter (after) || lower.substring (i, i + 8) == "infinity"))
                return true;
        }
    }
    // A number printed in exponent form ("1e+300") has run beyond anything a control shows.
    for (int i = 0; i + 3 < lower.length(); ++i)
        if (juce::CharacterFunctions::isDigit ((juce::juce_wchar) lower[i]) && lower[i + 1] == 'e' && (lower[i + 2] == '+' || lower[i + 2] == '-')
            && juce::CharacterFunctions::isDigit ((juce::juce_wchar) lower[i + 3]))
            return true;
    return false;
}

/** What is not sane about an open editor: its scale, size and tab against the window rules, the
    tab keys it wrote back, and every child's text, value and selection. Empty when all is well. */
inline juce::StringArray editorFaults (KorvathAudioProcessorEditor& editor)
{
    juce::StringArray faults;
    const auto fault = [&faults] (const juce::String& text) { faults.add (text); };

    const auto percent = editor.getUiScalePercent();
    if (std::find (std::begin (ui::window::scales), std::end (ui::window::scales), percent) == std::end (ui::window::scales)
        || percent > editor.getMaxUiScaleForDisplay())
        fault ("UI scale " + juce::String (percent));

    const auto s = percent / 100.0;
    const auto w = juce::roundToInt (editor.getWidth() / s), h = juce::roundToInt (editor.getHeight() / s);
    if (w < ui::window::minWidth - 1 || w > ui::window::maxWidth + 1 || h < ui::window::minHeight - 1 || h > ui::window::maxHeight + 1)
        fault ("unscaled size " + juce::String (w) + " x " + juce::String (h));

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // At most 92 % of the user area under the host's scale, unless the minimum window is larger.
        const auto& area = display->userArea;
        const auto transform = editor.getTransform();
        const auto host = std::hypot ((double) transform.mat00, (double) transform.mat10);   // a pure scale
        if (editor.getWidth() * host > juce::jmax (area.getWidth() * 0.92 + 1.0, ui::window::minWidth * s * host + 1.0)
            || editor.getHeight() * host > juce::jmax (area.getHeight() * 0.92 + 1.0, ui::window::minHeight * s * host + 1.0))
            fault ("window " + editor.getBounds().toString() + " beyond the display's " + area.toString());
    }

    const auto& state = editor.korvathProcessor.parameters.state;
    if (! juce::isPositiveAndBelow (editor.getSelectedTab(), 2))
        fault ("tab " + juce::String (editor.getSelectedTab()));
    const auto tabId = state["uiSelectedTabId"].toString();
    if (tabId != (editor.getSelectedTab() == 1 ? "shape" : "monitor") || (int) state["uiSelectedTab"] != editor.getSelectedTab())
        fault ("tab keys " + tabId + " " + state["uiSelectedTab"].toString());

    const auto checkText = [&] (const juce::Component& c, const juce::String& what, const juce::String& text)
    {
        if (isInsaneText (text))
            fault (c.getName() + " " + what + ": " + text);
    };

    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            checkText (c, "label", label->getText());
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            checkText (c, "button", button->getButtonText());
        if (auto* tooltip = dynamic_cast<juce::SettableTooltipClient*> (&c))
            checkText (c, "tooltip", tooltip->getTooltip());
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            checkText (c, "combo box", box->getText());
            auto known = box->getSelectedId() == 0;
            for (int i = 0; i < box->getNumItems(); ++i)
                known = known || box->getItemId (i) == box->getSelectedId();
            if (! known)
                fault (c.getName() + " combo box selects id " + juce::String (box->getSelectedId()));
        }
        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            const auto value = slider->getValue();
            if (! std::isfinite (value) || value < slider->getMinimum() || value > slider->getMaximum())
                fault (c.getName() + " slider at " + juce::String (value));
            checkText (c, "slider text", slider->getTextFromValue (value));
        }
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (editor);
    return faults;
}

/** Paints the whole editor as its window would, through a context that notes every drawing call
    with a value that is not finite. Returns those calls, empty when all were finite. */
inline juce::StringArray paintFaults (juce::Component& component, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    FiniteGraphicsCheck context (image);
    {
        juce::Graphics g (context);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
    }
    return context.getFaults();
}

/** Opens an editor on the processor's current state and runs it as a user would meet it, under the
    host's scale: painted, both tabs shown in turn (the stored one first), each painted after every
    timer has fired. Returns every fault found on the way, each prefixed with the step that found it. */
inline juce::StringArray exerciseEditor (KorvathAudioProcessor& processor, float hostScale = 1.0f)
{
    juce::StringArray faults;
    const auto collect = [&faults] (const juce::String& step, const juce::StringArray& found)
    {
        for (const auto& f : found)
            faults.add (step + ": " + f);
    };

    auto editor = std::make_unique<KorvathAudioProcessorEditor> (processor);
    if (hostScale != 1.0f)
        editor->setScaleFactor (hostScale);
    collect ("opened", editorFaults (*editor));
    collect ("first paint", paintFaults (*editor, hostScale));

    const auto first = editor->getSelectedTab();
    for (const auto tab : { first, 1 - first })
    {
        editor->selectTab (tab);
        runMessageLoop (everyTimerMs);
        const auto step = "tab " + juce::String (tab);
        collect (step, editorFaults (*editor));
        collect (step + " paint", paintFaults (*editor, hostScale));
    }

    editor.reset();
    runMessageLoop (0);
    return faults;
}
} // namespace korvath::test
