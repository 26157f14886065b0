#include "bench/editor/PageBench.h"

#include <chrono>
#include <cstdio>

namespace korvath::bench
{
void reportPageCost (const char* pageName, juce::Component& page, const std::function<void()>& tick)
{
    constexpr double frameRate = 30.0;
    constexpr int frames = 150;

    for (const auto scale : { 1.0f, 2.0f })
    {
        // A first frame off the clock: glyph caches and images.
        tick();
        juce::ignoreUnused (page.createComponentSnapshot (page.getLocalBounds(), true, scale));

        double tickSeconds = 0.0, paintSeconds = 0.0;
        for (int frame = 0; frame < frames; ++frame)
        {
            const auto start = std::chrono::steady_clock::now();
            tick();
            const auto ticked = std::chrono::steady_clock::now();
            const auto image = page.createComponentSnapshot (page.getLocalBounds(), true, scale);
            const auto painted = std::chrono::steady_clock::now();
            juce::ignoreUnused (image);
            tickSeconds += std::chrono::duration<double> (ticked - start).count();
            paintSeconds += std::chrono::duration<double> (painted - ticked).count();
        }

        const auto tickMs = 1000.0 * tickSeconds / frames, paintMs = 1000.0 * paintSeconds / frames;
        std::printf ("%-14s %3d %%  %dx%d: tick %.3f ms, full repaint %.3f ms, %.2f %% of a core at %.0f Hz\n", pageName,
                     (int) (scale * 100.0f), page.getWidth(), page.getHeight(), tickMs, paintMs,
                     (tickMs + paintMs) * frameRate / 10.0, frameRate);
    }
}
} // namespace korvath::bench
