#pragma once

#include "engine/records/SampleLimits.h"
#include "engine/simd/SseLanes.h"
#include "engine/simd/VectorLanes.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>

/** The loops over a group's frames are unrolled, so that the frames' steps interleave. */
#define KORVATH_SATURATOR_UNROLL _Pragma ("GCC unroll 16")

namespace korvath::dsp
{
/** tanh for the block loops: the exponential reduced by ln 2 and summed in double precision, so the
    float result is never further from the true tanh than the library's tanhf (they differ by an ulp
    in about one sample in twenty), at half its cost. Odd by construction. */
KORVATH_LANES_INLINE float blockTanh (float x) noexcept
{
    constexpr double log2e = 1.4426950408889634, ln2High = 6.93147180369123816490e-01, ln2Low = 1.90821492927058770002e-10;
    constexpr double roundingShift = 6755399441055744.0; // adding and removing 1.5 x 2^52 rounds to an integer
    // Beyond 20 the float result is 1; a NaN counts as beyond, so no NaN reaches the integer conversion.
    const auto magnitude = std::abs ((double) x);
    const auto y = 2.0 * (magnitude < 20.0 ? magnitude : 20.0);
    const auto k = (y * log2e + roundingShift) - roundingShift;
    const auto r = (y - k * ln2High) - k * ln2Low;

    // e^r - 1 for |r| <= ln 2 / 2, to r^11 / 11!
    const auto p = r * (1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720 + r * (1.0 / 5040
                 + r * (1.0 / 40320 + r * (1.0 / 362880 + r * (1.0 / 3628800 + r * (1.0 / 39916800)))))))))));

    // 2^k from its exponent bits; k lies in 0..58.
    auto scaleBits = (std::uint64_t) (1023 + (std::int64_t) k) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));

    const auto expm1 = (scale - 1.0) + scale * p;
    return (float) std::copysign (expm1 / (expm1 + 2.0), (double) x);
}

/** The five curves, each with its per-block constants worked out once: the tube's bias and the
    fuzz curve's offset do not depend on the sample. Tanh is the tanh the curves use. */
template <typename Tanh>
struct SaturatorCurves
{
    /** The tube curve's bias grows with the drive, and so does the make-up gain, which the slope
        at the bias sets: the negative half-wave of a full-scale band (x = -drive) then peaks at
        tanh D / (D (1 - tanh b tanh D)) of its input. The bias is max(D, 1) x 0.22 while that stays
        within 2 dB (up to an amount of about 72 %); beyond it, the bias that holds the peak there,
        which joins it without a step and still rises with the drive. */
    static constexpr double tubeFullScalePeak = 1.2589254117941673; // 2 dB

    static float tubeBiasFor (float curveDrive) noexcept
    {
        const auto drive = juce::jmax (curveDrive, 1.0f);
        const auto bias = drive * 0.22f;
        const auto tanhAtLimit = 1.0 / std::tanh ((double) drive) - 1.0 / (tubeFullScalePeak * drive);
        return tanhAtLimit < 1.0 ? juce::jmin (bias, (float) std::atanh (tanhAtLimit)) : bias;
    }

    float tubeBias;
    float tubeOffset;
    float fuzzOffset;

    explicit SaturatorCurves (float curveDrive) noexcept
        : tubeBias (tubeBiasFor (curveDrive)),
          tubeOffset (Tanh() (tubeBias)),
          fuzzOffset (1.0f - std::exp (-0.3f))
    {
    }

    template <int curve>
    KORVATH_LANES_INLINE float shape (float x) const noexcept
    {
        if constexpr (curve == 1)
        {
            return Tanh() (x + tubeBias) - tubeOffset;
        }
        else if constexpr (curve == 2)
        {
            return x / (std::abs (x) + 1.0f);
        }
        else if constexpr (curve == 3)
        {
            const auto c = juce::jlimit (-1.5f, 1.5f, x);
            return c - c * c * c * 0.14814815f;
        }
        else if constexpr (curve == 4)
        {
            const auto u = 1.6f * x + 0.3f;
            const auto magnitude = 1.0f - std::exp (-std::abs (u));
            return (u < 0.0f ? -magnitude : magnitude) - fuzzOffset;
        }
        else
        {
            return Tanh() (x);
        }
    }
};

struct BlockTanh
{
    KORVATH_LANES_INLINE float operator() (float x) const noexcept { return blockTanh (x); }
};

/** Independent float values side by side, and the saturator's building blocks on them. Every lane
    does exactly the scalar operations, in the same order, so it computes the same value as the
    scalar code; the compiler maps the vectors onto SSE2 registers, or onto AVX2 ones in a function
    compiled for it (four doubles are then one register instead of two). The curve takes groups of
    frames and steps through them side by side, so their long dependency chains interleave. */
struct SaturatorLanes
{
    using Floats = lanes::Floats4;
    using FloatBits = std::int32_t __attribute__ ((vector_size (16)));
    using Doubles = lanes::Doubles4;
    using DoubleBits = std::int64_t __attribute__ ((vector_size (32)));

    static KORVATH_LANES_INLINE Floats splat (float x) noexcept { return Floats { x, x, x, x }; }

    /** Lanes whose value is NaN or infinite become 0. */
    static KORVATH_LANES_INLINE Floats sanitised (Floats x) noexcept
    {
        return (Floats) ((FloatBits) x & ((x - x) == 0.0f));
    }

    /** An input frame held within what the split's sections can take without overflowing; a NaN lane
        stays NaN. */
    static KORVATH_LANES_INLINE Floats held (Floats x) noexcept { return lanes::heldWithin (x, largestFilteredSample); }

    /** An input frame as the split takes it: sanitised and held. */
    static KORVATH_LANES_INLINE Floats splitInput (Floats x) noexcept { return held (sanitised (x)); }

    /** JUCE's snap of a filter state: values within 1e-8 of 0 (and NaN) become 0. */
    static KORVATH_LANES_INLINE Floats snappedToZero (Floats x) noexcept
    {
        return (Floats) ((FloatBits) x & ((x < -1.0e-8f) | (x > 1.0e-8f)));
    }

    /** A second-order section in transposed direct form II per lane, as TransposedSection::process. */
    using Section = lanes::TransposedSections<Floats>;

    /** One first-order allpass stage of JUCE's polyphase half-band filter per lane. */
    struct Allpass
    {
        Floats alpha, state;

        KORVATH_LANES_INLINE Floats process (Floats input) noexcept
        {
            const auto output = alpha * input + state;
            state = input - alpha * output;
            return output;
        }
    };

    /** The double lanes the tanh works in: one frame's worth, or two frames' (one AVX-512 register). */
    template <size_t framesPerPart>
    struct Part;

    /** blockTanh per lane, in place, on parts of framesPerPart frames each. */
    template <size_t framesPerPart, size_t frames>
    static KORVATH_LANES_INLINE void tanh (Floats (&x)[frames]) noexcept
    {
        static_assert (frames % framesPerPart == 0);
        constexpr auto parts = frames / framesPerPart;
        using PartDoubles = typename Part<framesPerPart>::Doubles;
        using PartBits = typename Part<framesPerPart>::DoubleBits;
        constexpr double log2e = 1.4426950408889634, ln2High = 6.93147180369123816490e-01, ln2Low = 1.90821492927058770002e-10;
        constexpr double roundingShift = 6755399441055744.0;
        constexpr std::int64_t signBit = std::numeric_limits<std::int64_t>::min();
        // The series' coefficients from the innermost out: p = c + r p, starting from 1 / 11!.
        constexpr double series[] { 1.0 / 3628800, 1.0 / 362880, 1.0 / 40320, 1.0 / 5040, 1.0 / 720, 1.0 / 120,
                                    1.0 / 24, 1.0 / 6, 1.0 / 2, 1.0 };
        const auto shift = PartDoubles {} + roundingShift;
        const auto limit = PartDoubles {} + 20.0;

        PartDoubles xd[parts], shifted[parts], r[parts], p[parts];
        KORVATH_SATURATOR_UNROLL
        for (size_t i = 0; i < parts; ++i)
        {
            Part<framesPerPart>::load (xd[i], x + i * framesPerPart);
            const auto magnitude = (PartDoubles) ((PartBits) xd[i] & ~signBit);
            const auto y = 2.0 * (magnitude < limit ? magnitude : limit);
            shifted[i] = y * log2e + shift;
            const auto k = shifted[i] - shift;
            r[i] = (y - k * ln2High) - k * ln2Low;
            p[i] = PartDoubles {} + 1.0 / 39916800;
        }

        KORVATH_SATURATOR_UNROLL
        for (const auto c : series)
        {
            KORVATH_SATURATOR_UNROLL
            for (size_t i = 0; i < parts; ++i)
                p[i] = c + r[i] * p[i];
        }

        KORVATH_SATURATOR_UNROLL
        for (size_t i = 0; i < parts; ++i)
        {
            // k sits in the low mantissa bits of the shifted value, both in the same binade.
            const auto scale = (PartDoubles) (((PartBits) shifted[i] - (PartBits) shift + 1023) << 52);
            const auto expm1 = (scale - 1.0) + scale * (r[i] * p[i]);
            const auto t = expm1 / (expm1 + 2.0);
            Part<framesPerPart>::store (x + i * framesPerPart, (PartDoubles) (((PartBits) t & ~signBit) | ((PartBits) xd[i] & signBit)));
        }
    }

    /** SaturatorCurves<BlockTanh>::shape per lane, in place. */
    template <int curve, size_t framesPerPart, size_t frames>
    static KORVATH_LANES_INLINE void shape (Floats (&x)[frames], const SaturatorCurves<BlockTanh>& curves) noexcept
    {
        if constexpr (curve == 0)
        {
            tanh<framesPerPart> (x);
        }
        else if constexpr (curve == 1)
        {
            KORVATH_SATURATOR_UNROLL
            for (auto& v : x)
                v = v + curves.tubeBias;
            tanh<framesPerPart> (x);
            KORVATH_SATURATOR_UNROLL
            for (auto& v : x)
                v = v - curves.tubeOffset;
        }
        else
        {
            KORVATH_SATURATOR_UNROLL
            for (auto& v : x)
                v = shape<curve> (v, curves);
        }
    }

    /** The curves without tanh on one frame. */
    template <int curve>
    static KORVATH_LANES_INLINE Floats shape (Floats x, const SaturatorCurves<BlockTanh>& curves) noexcept
    {
        if constexpr (curve == 2)
        {
            const auto magnitude = (Floats) ((FloatBits) x & std::numeric_limits<std::int32_t>::max());
            return x / (magnitude + 1.0f);
        }
        else if constexpr (curve == 3)
        {
            const auto c = x < -1.5f ? splat (-1.5f) : (1.5f < x ? splat (1.5f) : x);
            return c - c * c * c * 0.14814815f;
        }
        else
        {
            static_assert (curve == 4);
            // The library exp has no lane form that rounds alike: one lane at a time.
            return Floats { curves.shape<4> (x[0]), curves.shape<4> (x[1]), curves.shape<4> (x[2]), curves.shape<4> (x[3]) };
        }
    }
};

template <>
struct SaturatorLanes::Part<1>
{
    using Doubles = SaturatorLanes::Doubles;
    using DoubleBits = SaturatorLanes::DoubleBits;

    static KORVATH_LANES_INLINE void load (Doubles& x, const Floats* frame) noexcept { x = __builtin_convertvector (frame[0], Doubles); }
    static KORVATH_LANES_INLINE void store (Floats* frame, const Doubles& x) noexcept { frame[0] = __builtin_convertvector (x, Floats); }
};

template <>
struct SaturatorLanes::Part<2>
{
    using Doubles = double __attribute__ ((vector_size (64)));
    using DoubleBits = std::int64_t __attribute__ ((vector_size (64)));
    using Pair = float __attribute__ ((vector_size (32)));

    static KORVATH_LANES_INLINE void load (Doubles& x, const Floats* frames) noexcept
    {
        x = __builtin_convertvector (__builtin_shufflevector (frames[0], frames[1], 0, 1, 2, 3, 4, 5, 6, 7), Doubles);
    }

    static KORVATH_LANES_INLINE void store (Floats* frames, const Doubles& x) noexcept
    {
        const auto pair = __builtin_convertvector (x, Pair);
        frames[0] = __builtin_shufflevector (pair, pair, 0, 1, 2, 3);
        frames[1] = __builtin_shufflevector (pair, pair, 4, 5, 6, 7);
    }
};
} // namespace korvath::dsp
