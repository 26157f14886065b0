#pragma once

#include <cmath>
#include <initializer_list>

namespace korvath::dsp
{
/** One second-order section in direct form I, coefficients normalised so that a0 = 1. A wire by default. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    /** A non-finite result clears the state and yields 0, so a NaN or Inf input cannot latch the
        section: the next finite input is filtered normally. Inline: it runs per sample in every
        follower, and block loops keep a local copy in registers. */
    float processSample (float x) noexcept
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (! std::isfinite (y))
        {
            resetState();
            return 0.0f;
        }

        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void resetState() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    /** Sets state values too small to matter to 0, so a decaying tail never runs into denormals.
        Inline too: a block loop's local copy stays in registers only if no call takes its address,
        wherever the build puts this file. */
    void flushDenormals() noexcept
    {
        constexpr float tiny = 1.0e-15f;
        for (auto* value : { &x1, &x2, &y1, &y2 })
            if (std::abs (*value) < tiny)
                *value = 0.0f;
    }
};

/** Audio EQ Cookbook low-pass; the section's state is left alone. */
void makeLowPassBiquad (Biquad& section, double sampleRate, float cutoffHz, float q) noexcept;

/** Audio EQ Cookbook high-pass; the section's state is left alone. */
void makeHighPassBiquad (Biquad& section, double sampleRate, float cutoffHz, float q) noexcept;
} // namespace korvath::dsp
