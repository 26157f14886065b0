#pragma once

#include <cmath>

namespace korvath::dsp
{
/** A number that is not finite reads as the fallback: decoded records and drawn values never carry
    NaN or an infinity on. */
template <typename Number>
Number finiteOr (Number value, Number fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace korvath::dsp
