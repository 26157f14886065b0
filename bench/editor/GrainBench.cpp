#include "bench/editor/PageBench.h"

#include "editor/look/GrainOverlay.h"

#include <chrono>
#include <cstdio>

namespace korvath::bench
{
void measureGrain()
{
    using Clock = std::chrono::steady_clock;
    const auto msSince = [] (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); };

    // The default window at 100 % and 200 %, and the largest window at 200 %.
    for (const auto& [width, height] : { std::pair { 900, 993 }, { 1800, 1986 }, { 3200, 2400 } })
    {
        // Resize steps: the grain for a size a few pixels larger or smaller than the last.
        ui::GrainOverlay grain;
        grain.update (width, height);
        constexpr int steps = 6;
        auto start = Clock::now();
        for (int step = 1; step <= steps; ++step)
            grain.update (width - 8 * (step % 2), height - 8 * (step % 2));
        const auto updateMs = msSince (start) / steps;

        juce::Image window (juce::Image::RGB, width, height, true);
        constexpr int runs = 20;
        start = Clock::now();
        for (int i = 0; i < runs; ++i)
            grain.applyTo (juce::Image::BitmapData (window, juce::Image::BitmapData::readWrite), {});
        const auto applyMs = msSince (start) / runs;

        // The overlay image blended over a window's pixels, as a window that draws it over every repaint does.
        juce::Image screen (juce::Image::ARGB, width, height, true);
        grain.getImage();
        start = Clock::now();
        for (int i = 0; i < runs; ++i)
        {
            juce::Graphics g (screen);
            grain.draw (g);
        }
        const auto blendMs = msSince (start) / runs;
        std::printf ("grain for a %d x %d window: computed in %.2f ms after a resize step; laid over the whole window in %.2f ms"
                     " (%.2f ns a pixel), where blending the overlay image takes %.2f ms\n",
                     width, height, updateMs, applyMs, applyMs * 1.0e6 / ((double) width * height), blendMs);
    }
}
} // namespace korvath::bench
