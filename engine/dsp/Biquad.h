#pragma once

namespace korvath::dsp
{
/** One second-order section in direct form I, coefficients normalised so that a0 = 1. A wire by default. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    /** A non-finite result clears the state and yields 0, so a NaN or Inf input cannot latch the
        section: the next finite input is filtered normally. */
    float processSample (float x) noexcept;

    void resetState() noexcept;

    /** Sets state values too small to matter to 0, so a decaying tail never runs into denormals. */
    void flushDenormals() noexcept;
};

/** Audio EQ Cookbook low-pass; the section's state is left alone. */
void makeLowPassBiquad (Biquad& section, double sampleRate, float cutoffHz, float q) noexcept;

/** Audio EQ Cookbook high-pass; the section's state is left alone. */
void makeHighPassBiquad (Biquad& section, double sampleRate, float cutoffHz, float q) noexcept;
} // namespace korvath::dsp
