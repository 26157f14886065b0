/*
 * Times the capture page over an analysed capture. Three synthesised segments are analysed up
 * front, and the result is written directly into the processor's learn service along with an
 * Analyzed state, with that service's timer stopped beforehand. The page is then built on that
 * state and handed to reportPageCost, whose tick is a refresh at the current millisecond counter.
 */
#include "bench/editor/PageBench.h"

#include "editor/capture/PresenceRebuildPanel.h"
#include "editor/look/KorvathLookAndFeel.h"
#include "engine/learn/PerNoteAnalysis.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <cmath>

namespace korvath::bench
{
namespace
{
/** A plucked bass line across the range, as recorded. */
learn::CaptureSegment recordedBass (double sampleRate, double seconds, int firstNote)
{
    learn::CaptureSegment segment;
    std::vector<float> samples ((size_t) (sampleRate * seconds));
    const auto noteLength = (size_t) (0.45 * sampleRate);
    double phase = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // (i / noteLength) * 5 % 13 steps through offsets 0, 5, 10, 2, 7, 12, 4, ..., so the notes
        // cover firstNote to firstNote + 12.
        const auto note = firstNote + (int) ((i / noteLength) * 5 % 13);
        phase += juce::MathConstants<double>::twoPi * 440.0 * std::pow (2.0, (note - 69) / 12.0) / sampleRate;
        const auto t = (double) (i % noteLength) / sampleRate;
        samples[i] = (float) (0.4 * std::exp (-t * 3.0) * std::min (1.0, t * 400.0) * (std::sin (phase) + 0.35 * std::sin (2.0 * phase)));
    }
    segment.append (samples.data(), (int) samples.size(), 512);
    return segment;
}
} // namespace

void measureCapturePage()
{
    // The busiest picture: an analysed capture of three segments with its envelope and statistics.
    KorvathAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.learn.stopTimer();
    auto& learn = processor.learn;
    // The three segments total 150 s and start on notes 28, 31 and 33.
    learn.segments = { recordedBass (48000.0, 60.0, 28), recordedBass (48000.0, 40.0, 31), recordedBass (48000.0, 50.0, 33) };
    learn.analysis = learn::analyzeCapture (learn.segments, 48000.0);
    learn.hasAnalysis = true;
    // The flag and the state are set alongside the analysis, just as the analysis itself is
    // assigned.
    learn.state = learn::CaptureState::Analyzed;

    ui::KorvathLookAndFeel lookAndFeel;
    ui::PresenceRebuildPanel page (processor);
    page.setLookAndFeel (&lookAndFeel);
    page.setSize (900, 340);
    page.recomputeTarget();

    // No prepareTick is passed; each tick refreshes the page with the current millisecond counter.
    reportPageCost ("capture", page, {}, [&page] { page.refresh (juce::Time::getMillisecondCounter()); });
    // Detaches the look-and-feel before page and lookAndFeel are destroyed.
    page.setLookAndFeel (nullptr);
}
} // namespace korvath::bench
