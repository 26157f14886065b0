/*
 * Reads a state tree's root properties as finite numbers, giving the caller's fallback when a
 * property is missing or unusable. readNumber and readSwitch go through finiteFloatOr. readInt
 * picks a path by the stored value's kind: text is parsed by intFromText, and int64 or double
 * values pass through saturatedInt.
 */
#include "engine/state/StateProperties.h"

#include <cmath>
#include <limits>

namespace korvath::state
{
float finiteFloatOr (double number, float fallback) noexcept
{
    return std::isfinite (number) && std::abs (number) <= (double) std::numeric_limits<float>::max()
               ? (float) number
               : fallback;
}

float readNumber (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    return tree.hasProperty (key) ? finiteFloatOr ((double) tree.getProperty (key), fallback) : fallback;
}

double readDouble (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto number = tree.hasProperty (key) ? (double) tree.getProperty (key) : fallback;
    return std::isnan (number) ? fallback : number;
}

namespace
{
int saturatedInt (double number) noexcept
{
    // Truncating and clamping in double before the cast keeps the conversion in range: 3e10 gives
    // INT_MAX and -2.7 gives -2.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), std::trunc (number));
}

int intFromText (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';
    if (negative)
        ++p;

    // Past ten digits the value is beyond the int range whatever follows: stop counting there.
    juce::int64 magnitude = 0;
    // Capping at INT_MAX + 1 lets "-2147483648" read exactly as INT_MIN, while "2147483648" is
    // clamped to INT_MAX by the jlimit below.
    for (auto c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
        magnitude = juce::jmin ((juce::int64) std::numeric_limits<int>::max() + 1, magnitude * 10 + (c - '0'));

    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               negative ? -magnitude : magnitude);
}
} // namespace

int readInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    if (! tree.hasProperty (key))
        return fallback;

    const auto& value = tree.getProperty (key);
    if (value.isString())
        return intFromText (value.toString());
    if (value.isInt() || value.isBool())
        return (int) value;
    if (value.isInt64() || value.isDouble())
        return std::isfinite ((double) value) ? saturatedInt ((double) value) : fallback;
    return fallback;
}

bool readSwitch (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    // The fallback enters as 1 or 0, so a missing property comes back unchanged; "-0.9" truncates
    // to zero and reads as off.
    return std::trunc (readNumber (tree, key, fallback ? 1.0f : 0.0f)) != 0.0f;
}
} // namespace korvath::state
