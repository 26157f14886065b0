// The setup page in the editor, every stage on, a bass performance playing: each frame the
// processor renders 33 ms of audio (not timed), then the page ticks and repaints in full.

#include "bench/editor/PageBench.h"
#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "engine/processor/KorvathAudioProcessor.h"

namespace korvath::bench
{
void benchSetupPage (const BenchOptions& options)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto frames = options ("--frames", "300").getIntValue();

    KorvathAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    for (auto* id : { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
        processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    const auto performance = synthesisePerformance (sampleRate, 20.0);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    const auto renderOneFrame = [&]
    {
        for (int rendered = 0; rendered < (int) (sampleRate / 30.0); rendered += blockSize)
        {
            if (position + blockSize > performance.getNumSamples())
                position = 0;
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, performance, ch, position, blockSize);
            processor.processBlock (block, midi);
            position += blockSize;
        }
    };

    KorvathAudioProcessorEditor editor (processor);
    editor.selectTab (1);
    editor.setSize (920, 784);
    auto& page = editor.subSupportPanel;

    for (const auto scalePercent : { 100, 200 })
    {
        const auto scale = (float) scalePercent / 100.0f;
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) page.getWidth() * scale),
                           juce::roundToInt ((float) page.getHeight() * scale), true);
        const auto paint = [&] (const juce::RectangleList<int>* region)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            if (region != nullptr)
                g.reduceClipRegion (*region);
            page.paintEntireComponent (g, false);
        };
        printPageCost ("setup", scalePercent, frames, renderOneFrame, [&page] { page.refresh (true); }, [&] { paint (nullptr); });

        // What a tick really invalidates: the spectrum view, the two sub lines and the five graphs.
        juce::RectangleList<int> refreshed;
        for (auto* component : { (juce::Component*) &page.spectrumView, (juce::Component*) &page.subDetectionLabel,
                                 (juce::Component*) &page.subStatusLabel })
            refreshed.add (page.getLocalArea (component->getParentComponent(), component->getBounds()));
        for (const auto& graph : page.graphRects)
            refreshed.add (page.getLocalArea (&page.sectionsContent, graph));
        refreshed.clipTo (page.viewport.getBounds());
        printPageCost ("setup (as refreshed)", scalePercent, frames, renderOneFrame, [&page] { page.refresh (true); },
                       [&] { paint (&refreshed); });
    }
}
} // namespace korvath::bench
