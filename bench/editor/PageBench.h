#pragma once

#include "bench/BenchPerformance.h"

#include <chrono>
#include <functional>
#include <iostream>

// The editor pages' costs at their 30 Hz refresh. Each page has one measurement, in its own file
// bench/editor/<Page>Bench.cpp, declared here and called by editor_bench's main.
namespace korvath::bench
{
/** Times a tick and a full repaint of a page, frame after frame, and prints the share of one core
    they take at 30 frames a second. prepare runs before each frame, outside the timing (it feeds
    the engine the audio that frame would have seen). */
inline void printPageCost (const char* page, int scalePercent, int frames, const std::function<void()>& prepare,
                           const std::function<void()>& tick, const std::function<void()>& repaint)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration tickTime {}, paintTime {};
    for (int frame = 0; frame < frames; ++frame)
    {
        prepare();
        const auto start = Clock::now();
        tick();
        const auto ticked = Clock::now();
        repaint();
        tickTime += ticked - start;
        paintTime += Clock::now() - ticked;
    }

    const auto share = [frames] (Clock::duration d)
    { return 100.0 * 30.0 * std::chrono::duration<double> (d).count() / (double) frames; };
    std::cout << page << " page at " << scalePercent << " %: " << share (tickTime + paintTime) << " % of one core at 30 Hz (tick "
              << share (tickTime) << " %, repaint " << share (paintTime) << " %)" << std::endl;
}

void benchSetupPage (const BenchOptions& options);
} // namespace korvath::bench
