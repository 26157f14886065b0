#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Reading the root properties of a state tree. A loaded state holds every property as text, which
    may say anything; these readers turn it into a number that is safe to use, as the engine and the
    editor both need. */
namespace korvath::state
{
/** The number, or the fallback when it is not finite or lies beyond single precision. */
float finiteFloatOr (double number, float fallback) noexcept;

/** A property as a number: text reads leniently (no leading number reads as 0); a missing property,
    or one that reads as no finite single-precision number, gives the fallback. */
float readNumber (const juce::ValueTree& tree, const juce::Identifier& key, float fallback);

/** A property as a number in double precision, read leniently as readNumber reads it; a missing
    property, or one that reads as NaN, gives the fallback. Infinities and values beyond single
    precision stay as they are, for a caller that clamps them. */
double readDouble (const juce::ValueTree& tree, const juce::Identifier& key, double fallback);

/** A property as an int, read from text as JUCE reads an int (leading spaces, an optional minus and
    the digits up to the first other character: "1.5" reads as 1, "abc" as 0), but held at the ends
    of the int range where JUCE's own conversion would wrap or overflow. Numbers set in this process
    are truncated and held the same way; a missing property, a number that is not finite, or a value
    of another kind gives the fallback. */
int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback);

/** A property as an on/off switch: on when readNumber's value, truncated, is not 0 ("0.5" and "abc"
    read as off); a missing property, or one that reads as no finite number ("nan"), gives the fallback. */
bool readSwitch (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback);
} // namespace korvath::state
