#include "bench/PerformanceBlocks.h"
#include "bench/editor/PageBench.h"

#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "editor/look/WindowPixels.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace korvath::bench
{
namespace
{
double threadMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

/** Stands in for the window: gathers what the editor asks to have repainted, as a window's peer would. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& owner) : editor (owner) {}

    void paint (juce::Graphics& g) override { editor.paintEntireComponent (g, false); }
    bool invalidateAll() override { region.add (editor.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { region.add (area.getIntersection (editor.getLocalBounds())); return true; }
    void releaseResources() override {}

    juce::RectangleList<int> region;

private:
    juce::Component& editor;
};

/** One frame: the pages tick and what they ask to repaint is painted as a window's peer paints it.
    Returns the pixels and the rectangles repainted. */
std::pair<double, int> editorFrame (KorvathAudioProcessorEditor& editor, RepaintRecorder& recorder, juce::Image& screen,
                                               int tab, int frame)
{
    const auto now = juce::Time::getMillisecondCounter();
    if (tab == 0)
    {
        editor.monitorPanel.tick (true);
        if (frame % 2 == 0)
            editor.presenceRebuildPanel.refresh (now);
    }
    else
    {
        editor.subSupportPanel.refresh (true);
    }
    if (frame % 3 == 0)
        editor.statusBar.tick (now);

    double pixels = 0.0;
    const auto region = std::exchange (recorder.region, {});
    for (const auto& r : region)
    {
        screen.clear (r);
        pixels += (double) r.getWidth() * r.getHeight();
    }
    // Through the kind of context a window paints with, so that the picture is copied as it is there.
    if (! region.isEmpty())
    {
        const auto context = korvath::ui::window_pixels::createContext (screen, {}, region);
        juce::Graphics g (*context);
        editor.paintEntireComponent (g, false);
    }
    return { pixels, region.getNumRectangles() };
}
/** A frame that counts, kept apart so that an instruction count can be taken of the counted frames
    alone: valgrind --tool=callgrind --toggle-collect='*measuredFrame*'. */
__attribute__ ((noinline)) std::pair<double, int> measuredFrame (KorvathAudioProcessorEditor& editor, RepaintRecorder& recorder, juce::Image& screen,
                                                 int tab, int frame)
{
    return editorFrame (editor, recorder, screen, tab, frame);
}
} // namespace

void measureEditorFrames (int frames, int onlyScale, int onlyTab)
{
    // The whole editor as a window shows it, frame by frame, without the display server: a tick's
    // worth of the performance is played, every page ticks, and what the editor asked to have
    // repainted is painted into an image as a window's peer paints it (cleared, then the editor).
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 400; // four blocks make one tick's 1600 samples at 30 Hz

    KorvathAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    for (auto* id : { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
        processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    PerformanceBlocks performance (sampleRate, 60.0, blockSize, 0.5f);
    const auto playTick = [&]
    {
        for (int b = 0; b < 4; ++b)
            performance.playNext (processor);
        processor.monitor.timerCallback();
    };
    for (int i = 0; i < 30 * 60; ++i)
        playTick();

    for (const auto scale : { 100, 200 })
    {
        if (onlyScale != 0 && scale != onlyScale)
            continue;
        processor.parameters.state.setProperty ("uiScalePct", scale, nullptr);
        processor.parameters.state.setProperty ("uiWindowW", 900, nullptr);
        processor.parameters.state.setProperty ("uiWindowH", 993, nullptr);
        KorvathAudioProcessorEditor editor (processor);
        editor.setUiScale (scale);
        editor.setVisible (true);
        if (editor.getUiScalePercent() != scale)
        {
            std::printf ("editor frames at %d %%: the display does not allow it\n", scale);
            continue;
        }
        auto* recorder = new RepaintRecorder (editor);
        editor.setCachedComponentImage (recorder);
        juce::Image screen (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

        for (const auto tab : { 0, 1 })
        {
            if (onlyTab != 0 && tab + 1 != onlyTab)
                continue;
            editor.selectTab (tab);
            std::vector<double> frameMs;
            double pixels = 0.0, rectangles = 0.0;
            for (int frame = -10; frame < frames; ++frame)
            {
                playTick();
                const auto start = threadMilliseconds();
                const auto repainted = frame >= 0 ? measuredFrame (editor, *recorder, screen, tab, frame)
                                                  : editorFrame (editor, *recorder, screen, tab, frame);
                if (frame >= 0)
                {
                    frameMs.push_back (threadMilliseconds() - start);
                    pixels += repainted.first;
                    rectangles += repainted.second;
                }
            }
            std::sort (frameMs.begin(), frameMs.end());
            const auto median = frameMs[frameMs.size() / 2];
            double mean = 0.0;
            for (const auto ms : frameMs)
                mean += ms / (double) frameMs.size();
            std::printf ("editor at %d %% (%d x %d), tab %d: a frame's ticks and repaint %.3f ms median, %.3f ms mean "
                         "(%.1f %% of one core at 30 Hz); %.0f pixels in %.1f rectangles repainted a frame\n",
                         scale, editor.getWidth(), editor.getHeight(), tab + 1, median, mean, mean * 3.0, pixels / frames, rectangles / frames);
        }
    }
}
} // namespace korvath::bench
