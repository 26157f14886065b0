#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own single-message dispatch; test programs have no modal loops to run the queue with.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace korvath::test
{
/** Delivers the messages already posted (asynchronous clicks, attachment updates). */
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

/** Runs the message loop for a while: posted messages and due timers, as an application's loop would. */
inline void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        juce::Timer::callPendingTimersSynchronously();
        juce::Thread::sleep (2);
    } while (juce::Time::getMillisecondCounter() < end);
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
} // namespace korvath::test
