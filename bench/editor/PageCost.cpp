/*
 * Times an editor page's work on the message thread and prints it both in milliseconds and as a
 * share of one core at 30 ticks a second. reportPageCost first takes the median of 120 tick calls.
 * Then, at 1x and 2x scale, it paints the whole page into an offscreen image, then the live views
 * if any are given, then a refresh loop clipped to the given region. Both the tick loop and the
 * refresh loop call tick and prepareTick, so the page's state keeps moving on from one measurement
 * to the next.
 */
#include "bench/editor/PageBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace korvath::bench
{
namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// The vector is taken by value, so sorting leaves the caller's samples as they were. For an even
// count the upper of the two middle values is returned, e.g. index 30 of 60 runs.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Median milliseconds of painting the components, each where it lies in the page, into an image of
    the page drawn at the given scale. */
double repaintMilliseconds (juce::Component& page, const juce::Array<juce::Component*>& components, float scale, int runs)
{
    // The image is made once and reused by every run, so only the Graphics set-up and the painting
    // fall inside the timing. Its size follows the scale, e.g. a 920 x 700 page at 2.0 gives 1840
    // x 1400 pixels.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) page.getWidth() * scale),
                       juce::roundToInt ((float) page.getHeight() * scale), true);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = Clock::now();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        for (auto* component : components)
        {
            // The saved state puts the origin back after each component, so the offsets from
            // setOrigin do not add up across components.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (component->getPosition());
            component->paintEntireComponent (g, true);
        }
        times.push_back (millisecondsSince (start));
    }
    return median (times);
}

/** Mean milliseconds of a tick and the repaint of the region (page coordinates) that follows it, as a
    window refreshes while the page runs. prepareTick stays outside the timing. */
double refreshMilliseconds (juce::Component& page, const std::function<void()>& prepareTick, const std::function<void()>& tick,
                            const juce::RectangleList<int>& region, float scale, int frames)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) page.getWidth() * scale),
                       juce::roundToInt ((float) page.getHeight() * scale), true);
    double total = 0.0;
    for (int frame = 0; frame < frames; ++frame)
    {
        if (prepareTick)
            prepareTick();
        const auto start = Clock::now();
        tick();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // Only the region is painted, as a window would repaint after the tick. The region stays
        // in unscaled page coordinates because the scale transform is added first.
        g.reduceClipRegion (region);
        page.paintEntireComponent (g, false);
        total += millisecondsSince (start);
    }
    return total / frames;
}

double shareOfOneCore (double milliseconds)
{
    constexpr double ticksPerSecond = 30.0;
    // Milliseconds per tick times 30 ticks a second, as a percentage of one second: 2 ms gives 2 ×
    // 30 / 1000 × 100 = 6 %.
    return milliseconds * ticksPerSecond / 1000.0 * 100.0;
}
} // namespace

void reportPageCost (const char* pageName, juce::Component& page, const std::function<void()>& prepareTick,
                     const std::function<void()>& tick, const juce::Array<juce::Component*>& liveViews,
                     const juce::RectangleList<int>& refreshedRegion)
{
    constexpr int runs = 120;
    constexpr int refreshedFrames = 150;

    std::vector<double> tickTimes;
    for (int i = 0; i < runs; ++i)
    {
        if (prepareTick)
            prepareTick();
        const auto start = Clock::now();
        tick();
        tickTimes.push_back (millisecondsSince (start));
    }
    const auto tickMs = median (tickTimes);

    std::printf ("%s page at %d x %d: tick %.3f ms\n", pageName, page.getWidth(), page.getHeight(), tickMs);
    for (const auto scale : { 1.0f, 2.0f })
    {
        // Each repaint figure uses half the runs, 60, with the page itself as the only component
        // painted.
        const auto paintMs = repaintMilliseconds (page, { &page }, scale, runs / 2);
        std::printf ("  %3d %% scale: full repaint %.3f ms, tick + full repaint at 30 Hz = %.2f %% of one core\n",
                     (int) (scale * 100.0f), paintMs, shareOfOneCore (tickMs + paintMs));

        if (! liveViews.isEmpty())
        {
            const auto liveMs = repaintMilliseconds (page, liveViews, scale, runs / 2);
            std::printf ("               repaint of the live views %.3f ms, tick + that repaint = %.2f %% of one core\n",
                         liveMs, shareOfOneCore (tickMs + liveMs));
        }

        // The refresh figure already holds the tick, so it goes to shareOfOneCore without adding
        // tickMs.
        if (! refreshedRegion.isEmpty())
        {
            const auto refreshMs = refreshMilliseconds (page, prepareTick, tick, refreshedRegion, scale, refreshedFrames);
            std::printf ("               as refreshed: tick + repaint of what it invalidates %.3f ms, %.2f %% of one core\n",
                         refreshMs, shareOfOneCore (refreshMs));
        }
    }
}
} // namespace korvath::bench
