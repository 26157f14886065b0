// Where a page's time goes, without a window: each page's tick and its repaint painted into an
// image at 100 % and 200 % UI scale, printed as the share of one core they would take at 30 Hz. A
// window adds compositing, the frame's fills and the copy to the screen: editor_window_bench measures
// what the user pays. Nothing here is asserted.
#include "bench/editor/PageBench.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // "frames [count [scale [tab]]]" measures only the whole editor frame by frame.
    if (argc > 1 && juce::String (argv[1]) == "frames")
    {
        const auto number = [&] (int index, int fallback) { return argc > index ? juce::String (argv[index]).getIntValue() : fallback; };
        korvath::bench::measureEditorFrames (juce::jmax (1, number (2, 150)), number (3, 0), number (4, 0));
        return 0;
    }
    korvath::bench::benchMonitorPage();
    korvath::bench::measureSetupPage();
    korvath::bench::measureCapturePage();
    korvath::bench::measureGrain();
    korvath::bench::measureEditorFrames();
    return 0;
}
