// Where a page's time goes, without a window: each page's tick and its repaint painted into an
// image at 100 % and 200 % UI scale, printed as the share of one core they would take at 30 Hz. A
// window adds compositing, the frame's fills and the copy to the screen: editor_window_bench measures
// what the user pays. Nothing here is asserted.
#include "bench/editor/PageBench.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    korvath::bench::benchMonitorPage();
    korvath::bench::measureSetupPage();
    korvath::bench::measureCapturePage();
    korvath::bench::measureGrain();
    return 0;
}
