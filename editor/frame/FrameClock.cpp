#include "editor/frame/FrameClock.h"

#include <algorithm>
#include <limits>

namespace korvath::ui
{
namespace
{
// While vblanks tick the clock, the timer only checks that they still come, this often.
constexpr int watchPeriodMs = 250;
// Without a vblank for this long, the timer ticks the clock again.
constexpr double vblanksStoppedMs = 200.0;
} // namespace

FramePacer::FramePacer (double ticksPerSecond) noexcept : periodMs (1000.0 / ticksPerSecond) {}

bool FramePacer::ticksAt (double nowMs) noexcept
{
    // A tick may come up to half a vblank early, so that a display at twice the rate ticks on every
    // second vblank although its timer's vblanks jitter by a millisecond.
    const auto vblankMs = started ? nowMs - lastVBlankMs : 0.0;
    lastVBlankMs = nowMs;
    const auto early = std::clamp (vblankMs * 0.5, 0.0, periodMs * 0.25);
    if (started && nowMs < dueMs - early)
        return false;

    // The next tick is due a period after this one was due, so that the ticks keep the rate on
    // average; after a stall, a period from now rather than a burst to catch up.
    dueMs = started && nowMs - dueMs < periodMs ? dueMs + periodMs : nowMs + periodMs;
    started = true;
    return true;
}

double FramePacer::lastVBlank() const noexcept
{
    return started ? lastVBlankMs : -std::numeric_limits<double>::infinity();
}

FrameClock::FrameClock (juce::Component& owner, int ticksPerSecond, std::function<void()> tickToCall)
    : timerPeriodMs (std::max (1, 1000 / ticksPerSecond)),
      tick (std::move (tickToCall)),
      pacer ((double) ticksPerSecond)
     #if JUCE_LINUX
      , vblank (&owner, [this] { onVBlank(); })
     #endif
{
    juce::ignoreUnused (owner);
    startTimer (timerPeriodMs);
}

FrameClock::~FrameClock()
{
    stopTimer();
}

void FrameClock::onVBlank()
{
    if (getTimerInterval() != watchPeriodMs)
        startTimer (watchPeriodMs);
    if (pacer.ticksAt (juce::Time::getMillisecondCounterHiRes()))
        tick();
}

void FrameClock::timerCallback()
{
    if (juce::Time::getMillisecondCounterHiRes() - pacer.lastVBlank() < vblanksStoppedMs)
        return;
    if (getTimerInterval() != timerPeriodMs)
        startTimer (timerPeriodMs);
    tick();
}
} // namespace korvath::ui
