// The editor pages' share of one core at their 30 Hz refresh (tick plus full repaint), at 100 % and
// 200 % UI scale, one page after the other on the message thread.
//
//   editor_bench [--frames 300]

#include "bench/editor/PageBench.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const korvath::bench::BenchOptions options (argc, argv);
    korvath::bench::benchSetupPage (options);
    return 0;
}
