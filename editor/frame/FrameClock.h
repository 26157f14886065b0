#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvath::ui
{
/** Which of a display's vblanks tick a clock of a lower rate: on average the clock's rate, each tick
    on the vblank nearest its due time, whatever the display's rate. */
class FramePacer
{
public:
    explicit FramePacer (double ticksPerSecond) noexcept;

    /** Whether the vblank at nowMs ticks the clock. */
    bool ticksAt (double nowMs) noexcept;
    /** When the last vblank came; long ago before the first. */
    double lastVBlank() const noexcept;

private:
    const double periodMs;
    double dueMs = 0.0, lastVBlankMs = 0.0;
    bool started = false;
};

/** The editor's frame clock: calls tick about ticksPerSecond times a second on the message thread.

    On Linux, JUCE paints a window from its vblank callback, right after telling the window's vblank
    listeners. A clock of its own would wake the message thread once more for every frame, and its
    changes would wait for the next vblank to be painted. There the clock ticks on vblanks, chosen by
    a FramePacer, and each frame is painted in the same wake as the tick that made it. Until the
    component is in a window, or when vblanks stop coming, a timer ticks it instead. */
class FrameClock : private juce::Timer
{
public:
    FrameClock (juce::Component& owner, int ticksPerSecond, std::function<void()> tick);
    ~FrameClock() override;

private:
    void timerCallback() override;
    void onVBlank();

    const int timerPeriodMs;
    const std::function<void()> tick;
    FramePacer pacer;
   #if JUCE_LINUX
    juce::VBlankAttachment vblank;
   #endif
};
} // namespace korvath::ui
