#pragma once

#include <juce_core/juce_core.h>

namespace korvath::ui
{
/** The text juce::String (value, decimalPlaces) makes, for 1 to 9 decimal places: the value rounded
    to that many places, a dot as the separator, whatever the locale. The readouts format numbers on
    every tick, and JUCE's formatting builds a stream for each. */
juce::String fixedText (double value, int decimalPlaces);
} // namespace korvath::ui
