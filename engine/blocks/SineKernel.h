#pragma once

#include "engine/simd/CpuFeatures.h"
#include "engine/simd/VectorLanes.h"

#include <cstdint>
#include <type_traits>

#if defined (__SSE2__) || defined (_M_X64)
 #define KORVATH_SINE_LANES 1
 #include <emmintrin.h>
#else
 #define KORVATH_SINE_LANES 0
#endif

#if KORVATH_SINE_LANES && KORVATH_HAS_AVX2_PATH
 #define KORVATH_SINE_AVX2 1
 #include <immintrin.h>
#else
 #define KORVATH_SINE_AVX2 0
#endif

namespace korvath::dsp
{
namespace sineKernel
{
constexpr double twoOverPi = 6.36619772367581382433e-01;
constexpr double halfPiHigh = 1.57079632673412561417e+00;
constexpr double halfPiLow = 6.07710050650619224932e-11;

// Adding and removing 1.5 x 2^52 rounds to the nearest integer without a library call.
constexpr double roundingShift = 6755399441055744.0;

constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                 s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                 s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                 c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                 c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
} // namespace sineKernel

/** sin(x) in double precision for the oscillators' phases (|x| up to a few thousand radians): a
    two-part reduction by pi/2 and the classic minimax kernels on [-pi/4, pi/4]. Within an ulp or so
    of std::sin, so a voice rounded to float sounds the same, but inline and free of the library's
    rounding-mode bookkeeping, which made std::sin the most expensive call per sample. */
inline double sineOf (double x) noexcept
{
    using namespace sineKernel;
    const auto k = (x * twoOverPi + roundingShift) - roundingShift;
    const auto r = (x - k * halfPiHigh) - k * halfPiLow;
    const auto z = r * r;
    const auto quadrant = (long long) k & 3;

    double value;
    if ((quadrant & 1) == 0)
    {
        const auto tail = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
        value = r + z * r * (s1 + z * tail);
    }
    else
    {
        const auto poly = z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * c6)))));
        const auto half = 0.5 * z;
        const auto w = 1.0 - half;
        value = w + (((1.0 - w) - half) + z * poly);
    }

    return quadrant >= 2 ? -value : value;
}

#if KORVATH_SINE_LANES
// The lane kernel takes and gives its vectors by reference: a wide vector passed by value between a
// function built for AVX2 and one built without changes the calling convention, which clang refuses
// even where the call is inlined.
namespace sineKernel
{
// Innermost first, as the nested expressions of sineOf are evaluated.
template <typename Doubles>
KORVATH_LANES_INLINE void sinePolynomial (const Doubles& r, const Doubles& z, Doubles& value) noexcept
{
    auto tail = s5 + z * s6;
    tail = s4 + z * tail;
    tail = s3 + z * tail;
    tail = s2 + z * tail;
    value = r + (z * r) * (s1 + z * tail);
}

template <typename Doubles>
KORVATH_LANES_INLINE void cosinePolynomial (const Doubles& z, Doubles& value) noexcept
{
    auto poly = c5 + z * c6;
    poly = c4 + z * poly;
    poly = c3 + z * poly;
    poly = c2 + z * poly;
    poly = z * (c1 + z * poly);
    const auto half = 0.5 * z;
    const auto w = 1.0 - half;
    value = w + (((1.0 - w) - half) + z * poly);
}

/** The sign bits of the lanes. The AVX form is not always inlined: the compiler inlines it into an
    AVX2 loop once the kernel is inlined there, which an always-inlined helper of another target
    cannot be. */
KORVATH_LANES_INLINE int signBits (const __m128d& v) noexcept { return _mm_movemask_pd (v); }
#if KORVATH_SINE_AVX2
inline KORVATH_AVX2_TARGET int signBits (const __m256d& v) noexcept { return _mm256_movemask_pd (v); }
#endif

/** sineOf in every lane of x, in place: each lane does exactly sineOf's operations, so the results
    are identical. A lane takes the kernel its quadrant asks for; when all lanes ask for the same one
    (as neighbouring samples of a voice nearly always do) only that kernel is evaluated. */
template <typename Doubles>
KORVATH_LANES_INLINE void sinesInPlace (Doubles& x) noexcept
{
    static_assert (sizeof (Doubles) == 16 || sizeof (Doubles) == 32);
    using Bits = std::conditional_t<sizeof (Doubles) == 16, std::uint64_t __attribute__ ((vector_size (16))),
                                    std::uint64_t __attribute__ ((vector_size (32)))>;
    constexpr auto allLanes = (1 << (sizeof (Doubles) / sizeof (double))) - 1;

    const auto shifted = x * twoOverPi + roundingShift;
    const auto k = shifted - roundingShift;
    const auto r = (x - k * halfPiHigh) - k * halfPiLow;
    const auto z = r * r;

    // The shifted value's low mantissa bits are k's two's-complement bits, as (long long) k would give.
    const auto bits = (Bits) shifted;
    const auto odd = -(bits & 1);
    const auto negate = (bits >> 1) << 63;

    const auto oddLanes = (Doubles) odd;
    Bits value;
    switch (signBits (oddLanes))
    {
        case 0:
        {
            Doubles sine;
            sinePolynomial (r, z, sine);
            value = (Bits) sine;
            break;
        }
        case allLanes:
        {
            Doubles cosine;
            cosinePolynomial (z, cosine);
            value = (Bits) cosine;
            break;
        }
        default:
        {
            Doubles sine, cosine;
            cosinePolynomial (z, cosine);
            sinePolynomial (r, z, sine);
            value = (odd & (Bits) cosine) | (~odd & (Bits) sine);
            break;
        }
    }
    x = (Doubles) (value ^ negate);
}
} // namespace sineKernel

/** sineOf in both lanes, exactly. */
KORVATH_LANES_INLINE __m128d sineOfLanes (__m128d x) noexcept
{
    sineKernel::sinesInPlace (x);
    return x;
}

#if KORVATH_SINE_AVX2
/** sineOf in four lanes, exactly, for functions built for AVX2 (call them only when cpuHasAvx2()). */
KORVATH_AVX2_TARGET KORVATH_LANES_INLINE __m256d sineOfLanes (__m256d x) noexcept
{
    sineKernel::sinesInPlace (x);
    return x;
}
#endif
#endif
} // namespace korvath::dsp
