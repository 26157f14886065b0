/*
 * Checks FramePacer, which is given each vblank's time in milliseconds through ticksAt and decides
 * whether a 30 Hz frame falls on it, and FrameClock, which calls its callback for a component
 * whether or not that component is on the desktop. The pacer tests feed vblank times directly; the
 * clock test runs the message loop and counts the callback's calls.
 */
#include "editor/frame/FrameClock.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using korvath::ui::FrameClock;
using korvath::ui::FramePacer;

TEST (FramePacer, TicksAtThirtyHertzOnAverageOnTheVBlanksOfAnyDisplay)
{
    // expectedTicks counts ticks over ten seconds; the gaps are the shortest and longest between
    // consecutive ticks, in milliseconds.
    struct Case { const char* display; double vblankMs, jitterMs; int expectedTicks; double shortestGapMs, longestGapMs; };
    // Ten seconds of vblanks: a display at 30 Hz or faster gives 300 ticks, each on the vblank nearest
    // its due time; a slower one ticks on every vblank.
    const auto period = 1000.0 / 30.0;
    // At 144 Hz a 33.3 ms period falls between four and five vblanks, so gaps are 27.8 or 34.7 ms;
    // at 100 Hz they are 30 or 40 ms.
    for (const auto& c : { Case { "60 Hz", 1000.0 / 60.0, 0.0, 300, period, period },
                           Case { "60 Hz in whole milliseconds, as JUCE's timer gives it", 16.0, 1.0, 300, 32.0, 49.0 },
                           Case { "100 Hz, JUCE's fallback", 10.0, 0.0, 300, 30.0, 40.0 },
                           Case { "144 Hz", 1000.0 / 144.0, 0.0, 300, 4000.0 / 144.0, 5000.0 / 144.0 },
                           Case { "30 Hz", period, 0.0, 300, period, period },
                           Case { "24 Hz", 1000.0 / 24.0, 0.0, 240, 1000.0 / 24.0, 1000.0 / 24.0 } })
    {
        FramePacer pacer (30.0);
        std::vector<double> ticks;
        // The bound stops before the vblank at 10000 ms even where rounding puts i * vblankMs a
        // hair below it, so 60 Hz gives exactly 600 vblanks.
        for (int i = 0; i * c.vblankMs < 10000.0 - 1.0e-6; ++i)
        {
            // Alternate early and late by the jitter, as a millisecond timer's vblanks come.
            const auto now = 5000.0 + i * c.vblankMs + (i % 2 == 0 ? 0.0 : c.jitterMs);
            if (pacer.ticksAt (now))
                ticks.push_back (now);
        }
        EXPECT_NEAR ((double) ticks.size(), c.expectedTicks, 1.0) << c.display;
        double longest = 0.0, shortest = 1.0e9;
        for (size_t i = 1; i < ticks.size(); ++i)
        {
            longest = std::max (longest, ticks[i] - ticks[i - 1]);
            shortest = std::min (shortest, ticks[i] - ticks[i - 1]);
        }
        EXPECT_NEAR (shortest, c.shortestGapMs, 1.0e-6) << c.display;
        EXPECT_NEAR (longest, c.longestGapMs, 1.0e-6) << c.display;
    }
}

TEST (FramePacer, AfterAStallTicksAgainWithoutABurst)
{
    FramePacer pacer (30.0);
    double t = 0.0;
    for (; t < 1000.0; t += 10.0)
        pacer.ticksAt (t);
    // Half a second without vblanks (a busy message thread), then 100 Hz again.
    t += 500.0;
    std::vector<double> ticks;
    for (const auto end = t + 1000.0; t < end; t += 10.0)
        if (pacer.ticksAt (t))
            ticks.push_back (t);
    ASSERT_FALSE (ticks.empty());
    EXPECT_EQ (ticks.front(), 1500.0) << "the first vblank after the stall ticks";
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE (ticks[i] - ticks[i - 1], 30.0) << "no catching up on missed frames";
    EXPECT_NEAR ((double) ticks.size(), 30.0, 1.0);
}

TEST (FrameClock, TicksWithoutAWindowInOneAndAgainOnceItsWindowHasGone)
{
    int ticks = 0;
    // Runs the message loop in 20 ms slices until atLeast more ticks arrive or withinMs passes,
    // and returns whether they arrived.
    const auto ticksWithin = [&ticks] (int atLeast, int withinMs)
    {
        const auto start = ticks;
        for (int waited = 0; ticks - start < atLeast && waited < withinMs; waited += 20)
            korvath::test::runMessageLoop (20);
        return ticks - start >= atLeast;
    };

    juce::Component owner;
    owner.setSize (100, 80);
    FrameClock clock (owner, 30, [&ticks] { ++ticks; });
    EXPECT_TRUE (ticksWithin (3, 5000)) << "without a window, its timer ticks it";

    owner.addToDesktop (0);
    owner.setVisible (true);
    EXPECT_TRUE (ticksWithin (10, 5000)) << "in a window";

    owner.removeFromDesktop();
    EXPECT_TRUE (ticksWithin (3, 5000)) << "its window gone, the timer ticks it again";
}
