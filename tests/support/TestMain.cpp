#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include "tests/support/XErrorReport.h"
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The services start JUCE timers, which need the message manager.
    juce::ScopedJuceInitialiser_GUI juce;
   #if JUCE_LINUX
    // The few tests that put the editor on the desktop do so under a bare X server.
    XSetErrorHandler (korvath::test::reportXError);
   #endif
    return RUN_ALL_TESTS();
}
