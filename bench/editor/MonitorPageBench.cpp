// The monitor page at the size it gets in a 900 x 956 window (900 x 612), over a 15-minute note
// history, while a bass line plays: each tick drains a tick's worth of audio from both queues, runs
// both transforms, recomputes the statistics and rebuilds the views' data.
#include "bench/PerformanceBlocks.h"
#include "bench/editor/PageBench.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "editor/monitor/MonitorPanel.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <cstdio>

namespace korvath::bench
{
void benchMonitorPage()
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 400; // four blocks make one tick's 1600 samples at 30 Hz

    KorvathAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.setHistorySeconds (900.0f);

    PerformanceBlocks performance (sampleRate, 20.0, blockSize);
    const auto playBlock = [&] { performance.playNext (processor); };

    // Fifteen minutes of played bass (on the analysis clock, which stops in the rests) fill the history;
    // the monitor service drains the events as its timer would.
    const auto blocksPerSecond = (int) (sampleRate / blockSize);
    while (processor.monitor.history.getSpanSeconds() < 899.0)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
            playBlock();
        processor.monitor.timerCallback();
    }
    std::printf ("history: %d events over %.0f s\n", (int) processor.monitor.history.getEvents().size(),
                 processor.monitor.history.getSpanSeconds());

    ui::KorvathLookAndFeel lookAndFeel;
    ui::MonitorPanel page (processor);
    page.setLookAndFeel (&lookAndFeel);
    page.setSize (900, 612);

    // While the bass plays, a tick repaints the spectrum, the map and the strip; the labels change with the notes.
    juce::Array<juce::Component*> liveViews;
    for (auto* child : page.getChildren())
        if (dynamic_cast<ui::SpectrumView*> (child) != nullptr || dynamic_cast<ui::NoteMapView*> (child) != nullptr
            || dynamic_cast<ui::NoteWaveformStrip*> (child) != nullptr)
            liveViews.add (child);

    reportPageCost ("monitor", page,
                    [&]
                    {
                        for (int b = 0; b < 4; ++b)
                            playBlock();
                        processor.monitor.timerCallback();
                    },
                    [&page] { page.tick (true); },
                    liveViews);

    page.setLookAndFeel (nullptr);
}
} // namespace korvath::bench
