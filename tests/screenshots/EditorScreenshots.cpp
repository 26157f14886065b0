// korvath_screenshots <output folder> [seconds]
//
// The program as a user meets it, for the pictures in README.md: the processor and its editor in a
// window, as the standalone shows them, with a synthesised bass performance played through the
// processor in real time, block by block on an audio thread of its own (a display server alone has
// no sound card to drive the standalone with). After the given seconds of playing (40 by default,
// enough for the automatic recorder's first analysis), each tab is shown at 100 % and the window's
// pixels are written as PNG files: monitor.png (the monitor page with the capture page below it)
// and setup.png.

#include "bench/RealTimePlayer.h"
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/frame/WindowSizing.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XErrorReport.h"

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** The stages a user would have on to hear and see what the effect does. */
void switchStagesOn (KorvathAudioProcessor& processor)
{
    namespace ids = korvath::params::ids;
    for (const auto& id : { ids::subEnabled(), ids::harmEnabled(), ids::presenceEnabled(), ids::compEnabled(), ids::wideEnabled() })
        if (auto* parameter = processor.parameters.getParameter (id.getParamID()))
            parameter->setValueNotifyingHost (1.0f);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: " << argv[0] << " <output folder> [seconds [UI scale in % [min]]]\n";
        return 2;
    }
    XSetErrorHandler (korvath::test::reportXError);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto seconds = argc > 2 ? juce::String (argv[2]).getIntValue() : 40;
    // Other scales and the smallest window are looked at by eye; README's pictures are at 100 %.
    const auto scalePercent = argc > 3 ? juce::String (argv[3]).getIntValue() : 100;
    const auto smallest = argc > 4 && juce::String (argv[4]) == "min";
    const auto suffix = juce::String (scalePercent == 100 ? "" : "-" + juce::String (scalePercent)) + (smallest ? "-min" : "");
    if (! folder.createDirectory())
        return 1;

    KorvathAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    switchStagesOn (processor);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editorOwner (processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<KorvathAudioProcessorEditor*> (editorOwner.get());
        if (editor == nullptr)
            return 1;
        editor->setUiScale (scalePercent);

        juce::DocumentWindow window ("Korvath", juce::Colours::black, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor, true);
        window.setVisible (true);
        if (smallest)
            editor->setSize (korvath::ui::window::minWidth * scalePercent / 100, korvath::ui::window::minHeight * scalePercent / 100);

        korvath::bench::RealTimePlayer player (processor, sampleRate, blockSize, 60.0);
        std::cout << "playing for " << seconds << " s" << std::endl;
        korvath::test::runMessageLoop (seconds * 1000);

        for (const auto& [tab, name] : { std::pair { 0, "monitor" }, { 1, "setup" } })
        {
            editor->selectTab (tab);
            korvath::test::runMessageLoop (2000);
            const auto file = folder.getChildFile (juce::String (name) + suffix + ".png");
            if (! writePng (editor->createComponentSnapshot (editor->getLocalBounds()), file))
                return 1;
            std::cout << "wrote " << file.getFullPathName() << std::endl;
        }
        window.clearContentComponent();
    }
    processor.releaseResources();
    return 0;
}
