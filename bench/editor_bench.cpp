// The editor pages' cost: each page's tick plus a full repaint, at 30 Hz, at 100 % and 200 % UI
// scale, as a share of one core. Printed, never asserted.
#include "bench/editor/PageBench.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    korvath::bench::measureCapturePage();
    korvath::bench::measureSetupPage();
    return 0;
}
