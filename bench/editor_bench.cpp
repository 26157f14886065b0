// The editor pages' cost on the message thread: each page's tick plus a full repaint, at 100 % and
// 200 % UI scale, printed as the share of one core at 30 Hz. Nothing here is asserted.
#include "bench/editor/PageBench.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    korvath::bench::benchMonitorPage();
    korvath::bench::measureSetupPage();
    korvath::bench::measureCapturePage();
    return 0;
}
