#include "bench/BenchPerformance.h"
#include "bench/editor/PageBench.h"

#include "editor/look/KorvathLookAndFeel.h"
#include "editor/setup/SubSupportPanel.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <chrono>
#include <cstdio>

namespace korvath::bench
{
namespace
{
/** What a tick really invalidates, in page coordinates: the spectrum view, the two sub lines and
    the five graphs, as far as the viewport shows them. */
juce::RectangleList<int> regionRepaintedEachTick (ui::SubSupportPanel& page)
{
    juce::RectangleList<int> region;
    for (auto* component : { (juce::Component*) &page.spectrumView, (juce::Component*) &page.subDetectionLabel,
                             (juce::Component*) &page.subStatusLabel })
        region.add (page.getLocalArea (component->getParentComponent(), component->getBounds()));
    for (const auto& graph : page.graphRects)
        region.add (page.getLocalArea (&page.sectionsContent, graph));
    region.clipTo (page.viewport.getBounds());
    return region;
}
} // namespace

void measureSetupPage()
{
    // The busiest picture: every stage on while a bass line plays. Two seconds are rendered first;
    // the ticks then analyse what the queues delivered (draining an empty queue costs next to nothing).
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    KorvathAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    for (auto* id : { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
        processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    ui::KorvathLookAndFeel lookAndFeel;
    ui::SubSupportPanel page (processor);
    page.setLookAndFeel (&lookAndFeel);
    page.setSize (920, 700);

    const auto performance = synthesisePerformance (sampleRate, 2.0);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int position = 0; position + blockSize <= performance.getNumSamples(); position += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, performance, ch, position, blockSize);
        processor.processBlock (block, midi);
        page.refresh (true);
    }

    const auto tick = [&page] { page.refresh (true); };
    reportPageCost ("setup", page, {}, tick);

    // A window repaints only what a tick invalidated.
    const auto region = regionRepaintedEachTick (page);
    constexpr int frames = 150;
    for (const auto scale : { 1.0f, 2.0f })
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (920 * scale), juce::roundToInt (700 * scale), true);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame)
        {
            tick();
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (region);
            page.paintEntireComponent (g, false);
        }
        const auto frameMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / frames;
        std::printf ("%-14s %3d %%  as refreshed: tick + repaint of what it invalidates %.3f ms, %.2f %% of a core at 30 Hz\n",
                     "setup page", (int) (scale * 100.0f), frameMs, frameMs * 30.0 / 10.0);
    }
    page.setLookAndFeel (nullptr);
}
} // namespace korvath::bench
