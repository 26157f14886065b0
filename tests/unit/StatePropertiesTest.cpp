/*
 * Checks the three readers in korvath::state that take an int, a float or a switch from a
 * ValueTree property, each with a fallback for a missing or unusable value. Every case sets the
 * property on a fresh tree, compares the result and names the value on failure.
 */
#include "engine/state/StateProperties.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
constexpr auto intMax = std::numeric_limits<int>::max();
constexpr auto intMin = std::numeric_limits<int>::min();
} // namespace

TEST (StateProperties, IntsReadAsJuceReadsThemButHeldAtTheRangeEnds)
{
    const juce::Identifier key ("k");
    struct Case { juce::var value; int expected; };
    // Text is read from its leading digits, so "1.5" and "1e300" give 1 and "+5" gives 0.
    // Magnitudes too large for an int hold at the range's ends, and doubles are truncated towards
    // zero. Only NaN, infinity, a binary block or a missing key give the fallback -7.
    const Case cases[] {
        { "125", 125 }, { " 12", 12 }, { "-5", -5 }, { "1.5", 1 }, { "12abc", 12 }, { "1e300", 1 }, { "abc", 0 }, { "", 0 },
        { "+5", 0 }, { "2147483647", intMax }, { "2147483648", intMax }, { "-2147483648", intMin }, { "-2147483649", intMin },
        { "4294967396", intMax }, { "-6442450944", intMin }, { "99999999999999999999999999", intMax },
        { 7, 7 }, { true, 1 }, { (juce::int64) 1 << 40, intMax }, { -1e300, intMin }, { 2.9, 2 }, { -2.9, -2 },
        { std::numeric_limits<double>::quiet_NaN(), -7 }, { std::numeric_limits<double>::infinity(), -7 },
        { juce::var (juce::MemoryBlock (4)), -7 },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("T");
        tree.setProperty (key, c.value, nullptr);
        EXPECT_EQ (korvath::state::readInt (tree, key, -7), c.expected) << c.value.toString();
    }
    EXPECT_EQ (korvath::state::readInt (juce::ValueTree ("T"), key, -7), -7) << "missing";
}

TEST (StateProperties, NumbersThatAreNotFiniteFloatsGiveTheFallback)
{
    const juce::Identifier key ("k");
    struct Case { juce::var value; float expected; };
    // "abc" reads as 0 rather than the fallback. "1e39" lies beyond float range and falls back to
    // 9, while "-1e38" fits and is kept.
    const Case cases[] { { "2.5", 2.5f }, { "abc", 0.0f }, { "nan", 9.0f }, { "-inf", 9.0f }, { "1e39", 9.0f }, { "-1e38", -1e38f }, { 4, 4.0f } };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("T");
        tree.setProperty (key, c.value, nullptr);
        EXPECT_EQ (korvath::state::readNumber (tree, key, 9.0f), c.expected) << c.value.toString();
    }
    EXPECT_EQ (korvath::state::readNumber (juce::ValueTree ("T"), key, 9.0f), 9.0f) << "missing";
}

TEST (StateProperties, SwitchesAreTruncatedNumbersWithTheFallbackForNone)
{
    const juce::Identifier key ("k");
    struct Case { juce::var value; bool whenOn, whenOff; };
    // A switch is on when its number truncates to something other than 0, so "0.9" and "5e-1" are
    // off and "-1.5" is on. Here "+5" counts as on, unlike readInt's 0. NaN and infinity give
    // whichever fallback is passed.
    const Case cases[] {
        { "1", true, true }, { "0", false, false }, { "0.9", false, false }, { "-1.5", true, true }, { "5e-1", false, false },
        { "+5", true, true }, { "abc", false, false }, { "nan", true, false }, { "inf", true, false }, { 0, false, false }, { true, true, true },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree tree ("T");
        tree.setProperty (key, c.value, nullptr);
        EXPECT_EQ (korvath::state::readSwitch (tree, key, true), c.whenOn) << c.value.toString();
        EXPECT_EQ (korvath::state::readSwitch (tree, key, false), c.whenOff) << c.value.toString();
    }
    EXPECT_TRUE (korvath::state::readSwitch (juce::ValueTree ("T"), key, true));
    EXPECT_FALSE (korvath::state::readSwitch (juce::ValueTree ("T"), key, false));
}
