#pragma once

#include <cmath>

namespace korvath::ui
{
/** A number that is not finite reads as the fallback: display values never carry NaN into a path or a text. */
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace korvath::ui
