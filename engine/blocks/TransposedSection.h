#pragma once

namespace korvath::dsp
{
/** One second-order section in transposed direct form II (a0 = 1); a wire by default. The
    coefficients may be rewritten between samples while the state carries on. */
struct TransposedSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace korvath::dsp
