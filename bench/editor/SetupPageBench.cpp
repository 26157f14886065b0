#include "bench/BenchPerformance.h"
#include "bench/editor/PageBench.h"

#include "editor/look/KorvathLookAndFeel.h"
#include "editor/setup/SubSupportPanel.h"
#include "engine/processor/KorvathAudioProcessor.h"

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

    // A window repaints only what a tick invalidated.
    reportPageCost ("setup", page, {}, [&page] { page.refresh (true); }, {}, regionRepaintedEachTick (page));
    page.setLookAndFeel (nullptr);
}
} // namespace korvath::bench
