/*
 * Turns a cutoff and Q into low-pass or high-pass section coefficients using the cookbook
 * formulas, dividing each by a0 so the section runs with a0 = 1.
 */
#include "engine/blocks/Biquad.h"

#include <cmath>
#include <initializer_list>

namespace korvath::dsp
{
namespace
{
struct CookbookTerms
{
    float c, alpha, a0;
};

CookbookTerms cookbookTerms (double sampleRate, float hz, float q) noexcept
{
    // w is in radians per sample: 250 Hz at 48 kHz gives about 0.0327.
    const auto w = 6.2831855f * hz / (float) sampleRate;
    const auto alpha = std::sin (w) / (2.0f * q);
    return { std::cos (w), alpha, 1.0f + alpha };
}
} // namespace

void makeLowPassBiquad (Biquad& section, double sampleRate, float cutoffHz, float q) noexcept
{
    const auto t = cookbookTerms (sampleRate, cutoffHz, q);
    // These give unity gain at DC, because b0 + b1 + b2 and 1 + a1 + a2 both come to 2(1 − c)/a0.
    section.b0 = (1.0f - t.c) / 2.0f / t.a0;
    section.b1 = (1.0f - t.c) / t.a0;
    section.b2 = section.b0;
    section.a1 = -2.0f * t.c / t.a0;
    section.a2 = (1.0f - t.alpha) / t.a0;
}

void makeHighPassBiquad (Biquad& section, double sampleRate, float cutoffHz, float q) noexcept
{
    const auto t = cookbookTerms (sampleRate, cutoffHz, q);
    section.b0 = (1.0f + t.c) / 2.0f / t.a0;
    section.b1 = -(1.0f + t.c) / t.a0;
    section.b2 = section.b0;
    section.a1 = -2.0f * t.c / t.a0;
    section.a2 = (1.0f - t.alpha) / t.a0;
}
} // namespace korvath::dsp
