#include "editor/look/FixedText.h"

#include <charconv>
#include <cmath>

namespace korvath::ui
{
juce::String fixedText (double value, int decimalPlaces)
{
    // Values that JUCE spells otherwise (not finite, or so large that its buffer cuts them short) and
    // place counts outside the usual ones take its own way.
    if (decimalPlaces < 1 || decimalPlaces > 9 || ! std::isfinite (value) || std::abs (value) >= 1.0e15)
        return juce::String (value, decimalPlaces);

    char digits[32];
    const auto written = std::to_chars (std::begin (digits), std::end (digits), value, std::chars_format::fixed, decimalPlaces);
    return written.ec == std::errc() ? juce::String (digits, (size_t) (written.ptr - digits)) : juce::String (value, decimalPlaces);
}
} // namespace korvath::ui
