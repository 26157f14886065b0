#include "editor/look/FixedText.h"

#include <gtest/gtest.h>

#include <limits>

TEST (FixedText, SpellsNumbersAsJuceDoes)
{
    // Halves that binary fractions round either way, signs and zeros, large and tiny values, and
    // values JUCE spells its own way.
    const double values[] { 0.0, -0.0, 0.05, 0.15, 0.25, 2.675, -0.04, -0.05, 41.2, 82.40000001, -21.45, 99.95, 999.95,
                            123456.789, 1.0e-9, -1.0e-9, 9.999999e14, 1.0e15, -3.0e20, 1.0e300,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min() };
    for (const auto places : { 1, 2, 3, 0, 12 })
        for (const auto value : values)
            EXPECT_EQ (korvath::ui::fixedText (value, places), juce::String (value, places)) << value << " to " << places << " places";
}
