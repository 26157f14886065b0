#pragma once

#include "engine/simd/CpuFeatures.h"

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
/** sineOf in both lanes: each lane does exactly sineOf's operations, so the results are identical. A lane
    takes the kernel its quadrant asks for; when the two lanes ask for the same one (as neighbouring
    samples of a voice nearly always do) only that kernel is evaluated. */
#if defined (__GNUC__)
__attribute__ ((always_inline))
#endif
inline __m128d sineOfLanes (__m128d x) noexcept
{
    using namespace sineKernel;
    const auto set = [] (double v) { return _mm_set1_pd (v); };
    const auto mul = [] (__m128d a, __m128d b) { return _mm_mul_pd (a, b); };
    const auto add = [] (__m128d a, __m128d b) { return _mm_add_pd (a, b); };
    const auto sub = [] (__m128d a, __m128d b) { return _mm_sub_pd (a, b); };

    const auto shifted = add (mul (x, set (twoOverPi)), set (roundingShift));
    const auto k = sub (shifted, set (roundingShift));
    const auto r = sub (sub (x, mul (k, set (halfPiHigh))), mul (k, set (halfPiLow)));
    const auto z = mul (r, r);

    // The shifted value's low mantissa bits are k's two's-complement bits, as (long long) k would give.
    const auto bits = _mm_castpd_si128 (shifted);
    const auto odd = _mm_castsi128_pd (_mm_sub_epi64 (_mm_setzero_si128(), _mm_and_si128 (bits, _mm_set_epi32 (0, 1, 0, 1))));
    const auto negate = _mm_castsi128_pd (_mm_slli_epi64 (_mm_srli_epi64 (bits, 1), 63));

    // Innermost first, as the nested expressions of sineOf are evaluated.
    const auto sine = [&]
    {
        auto tail = add (set (s5), mul (z, set (s6)));
        tail = add (set (s4), mul (z, tail));
        tail = add (set (s3), mul (z, tail));
        tail = add (set (s2), mul (z, tail));
        return add (r, mul (mul (z, r), add (set (s1), mul (z, tail))));
    };
    const auto cosine = [&]
    {
        auto poly = add (set (c5), mul (z, set (c6)));
        poly = add (set (c4), mul (z, poly));
        poly = add (set (c3), mul (z, poly));
        poly = add (set (c2), mul (z, poly));
        poly = mul (z, add (set (c1), mul (z, poly)));
        const auto half = mul (set (0.5), z);
        const auto w = sub (set (1.0), half);
        return add (w, add (sub (sub (set (1.0), w), half), mul (z, poly)));
    };

    __m128d value;
    switch (_mm_movemask_pd (odd))
    {
        case 0: value = sine(); break;
        case 3: value = cosine(); break;
        default: value = _mm_or_pd (_mm_and_pd (odd, cosine()), _mm_andnot_pd (odd, sine())); break;
    }
    return _mm_xor_pd (value, negate);
}
#endif

#if KORVATH_SINE_AVX2
/** sineOfLanes in four lanes, for functions built for AVX2 (call them only when cpuHasAvx2()). */
KORVATH_AVX2_TARGET __attribute__ ((always_inline)) inline __m256d sineOfFourLanes (__m256d x) noexcept
{
    using namespace sineKernel;
    const auto shifted = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (twoOverPi)), _mm256_set1_pd (roundingShift));
    const auto k = _mm256_sub_pd (shifted, _mm256_set1_pd (roundingShift));
    const auto r = _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, _mm256_set1_pd (halfPiHigh))),
                                  _mm256_mul_pd (k, _mm256_set1_pd (halfPiLow)));
    const auto z = _mm256_mul_pd (r, r);

    const auto bits = _mm256_castpd_si256 (shifted);
    const auto odd = _mm256_castsi256_pd (_mm256_sub_epi64 (_mm256_setzero_si256(), _mm256_and_si256 (bits, _mm256_set1_epi64x (1))));
    const auto negate = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_srli_epi64 (bits, 1), 63));

    const auto step = [z] (double c, __m256d v) KORVATH_AVX2_TARGET { return _mm256_add_pd (_mm256_set1_pd (c), _mm256_mul_pd (z, v)); };
    const auto sine = [&] () KORVATH_AVX2_TARGET
    {
        const auto tail = step (s2, step (s3, step (s4, step (s5, _mm256_set1_pd (s6)))));
        return _mm256_add_pd (r, _mm256_mul_pd (_mm256_mul_pd (z, r), step (s1, tail)));
    };
    const auto cosine = [&] () KORVATH_AVX2_TARGET
    {
        const auto poly = _mm256_mul_pd (z, step (c1, step (c2, step (c3, step (c4, step (c5, _mm256_set1_pd (c6)))))));
        const auto half = _mm256_mul_pd (_mm256_set1_pd (0.5), z);
        const auto w = _mm256_sub_pd (_mm256_set1_pd (1.0), half);
        return _mm256_add_pd (w, _mm256_add_pd (_mm256_sub_pd (_mm256_sub_pd (_mm256_set1_pd (1.0), w), half), _mm256_mul_pd (z, poly)));
    };

    __m256d value;
    switch (_mm256_movemask_pd (odd))
    {
        case 0: value = sine(); break;
        case 15: value = cosine(); break;
        default: value = _mm256_or_pd (_mm256_and_pd (odd, cosine()), _mm256_andnot_pd (odd, sine())); break;
    }
    return _mm256_xor_pd (value, negate);
}
#endif
} // namespace korvath::dsp
