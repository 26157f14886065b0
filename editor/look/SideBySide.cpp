/*
 * Shares pixel work among threads: partsFor picks a count, rowParts cuts each rectangle into that
 * many strips of rows, and run calls work once per part index, joining every thread it started.
 */
#include "editor/look/SideBySide.h"

#include <system_error>
#include <thread>

namespace korvath::ui::side_by_side
{
int partsFor (std::size_t pixels)
{
    constexpr std::size_t pixelsForParts = 1000000;
    constexpr int maxParts = 4;
    // hardware_concurrency may give 0, which jlimit lifts to 1.
    return pixels < pixelsForParts ? 1 : juce::jlimit (1, maxParts, (int) std::thread::hardware_concurrency());
}

std::vector<std::vector<juce::Rectangle<int>>> rowParts (const juce::RectangleList<int>& area, int parts)
{
    std::vector<std::vector<juce::Rectangle<int>>> result ((size_t) parts);
    for (const auto& r : area)
        for (int part = 0; part < parts; ++part)
            if (const auto top = r.getY() + r.getHeight() * part / parts, bottom = r.getY() + r.getHeight() * (part + 1) / parts; bottom > top)
                result[(size_t) part].push_back (r.withTop (top).withBottom (bottom));
    return result;
}

void run (int parts, const std::function<void (int)>& work)
{
    std::vector<std::thread> threads;
    for (int part = 1; part < parts; ++part)
    {
        try
        {
            threads.emplace_back (work, part);
        }
        catch (const std::system_error&)
        {
            work (part);
        }
    }
    work (0);
    for (auto& t : threads)
        t.join();
}
} // namespace korvath::ui::side_by_side
