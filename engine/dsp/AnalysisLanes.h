#pragma once

#include <cstddef>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

/** Helpers of the analysis loops are always inlined, so that a loop's AVX2 build compiles them
    for AVX2 too. */
#define KORVATH_ANALYSIS_INLINE inline __attribute__ ((always_inline))

// The helpers are always inlined, so passing wide vectors by value changes no call's ABI.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace korvath::dsp::analysis
{
// Each lane does exactly the IEEE operations of the scalar code it replaces, in the same order.
using Floats4 = float __attribute__ ((vector_size (16)));
using Floats8 = float __attribute__ ((vector_size (32)));
using Floats16 = float __attribute__ ((vector_size (64)));
using Doubles2 = double __attribute__ ((vector_size (16)));
using Doubles4 = double __attribute__ ((vector_size (32)));

template <typename Vector>
KORVATH_ANALYSIS_INLINE Vector loadLanes (const float* source) noexcept
{
    Vector lanes;
    std::memcpy (&lanes, source, sizeof (lanes));
    return lanes;
}

template <typename Vector>
KORVATH_ANALYSIS_INLINE void storeLanes (float* destination, Vector lanes) noexcept
{
    std::memcpy (destination, &lanes, sizeof (lanes));
}

template <typename Vector>
KORVATH_ANALYSIS_INLINE Vector splat (float v) noexcept
{
    static_assert (sizeof (Vector) == sizeof (Floats4) || sizeof (Vector) == sizeof (Floats8));

    if constexpr (sizeof (Vector) == sizeof (Floats4))
        return Vector { v, v, v, v };
    else
        return Vector { v, v, v, v, v, v, v, v };
}

/** The float at source in every lane: a broadcast load at every width. */
template <typename Vector>
KORVATH_ANALYSIS_INLINE Vector broadcastFrom (const float* source) noexcept
{
    Vector lanes;
    std::memcpy (&lanes, source, sizeof (float));

    if constexpr (sizeof (Vector) == sizeof (Floats4))
        return __builtin_shufflevector (lanes, lanes, 0, 0, 0, 0);
    else if constexpr (sizeof (Vector) == sizeof (Floats8))
        return __builtin_shufflevector (lanes, lanes, 0, 0, 0, 0, 0, 0, 0, 0);
    else
        return __builtin_shufflevector (lanes, lanes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

/** Lanes 0 and 1, and lanes 2 and 3, widened to double (exactly). */
KORVATH_ANALYSIS_INLINE Doubles2 lowToDoubles (Floats4 v) noexcept
{
#if defined (__SSE2__)
    return (Doubles2) _mm_cvtps_pd ((__m128) v);
#else
    return Doubles2 { (double) v[0], (double) v[1] };
#endif
}

KORVATH_ANALYSIS_INLINE Doubles2 highToDoubles (Floats4 v) noexcept
{
#if defined (__SSE2__)
    return (Doubles2) _mm_cvtps_pd (_mm_movehl_ps ((__m128) v, (__m128) v));
#else
    return Doubles2 { (double) v[2], (double) v[3] };
#endif
}

/** Transposed-direct-form-II sections side by side, each lane the operations of
    AnalysisSection::processSample. */
template <typename Vector>
struct SectionVector
{
    Vector b0, b1, b2, a1, a2, s1, s2;

    KORVATH_ANALYSIS_INLINE Vector process (Vector x) noexcept
    {
        const auto output = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * output) + s2;
        s2 = (b2 * x) - (a2 * output);
        return output;
    }
};

/** Goertzel recursions side by side: s = c x newest - previous + x. */
template <typename Vector>
struct ResonatorVector
{
    Vector coeff, newest, previous;

    KORVATH_ANALYSIS_INLINE void process (Vector x) noexcept
    {
        const auto s = coeff * newest - previous + x;
        previous = newest;
        newest = s;
    }
};
} // namespace korvath::dsp::analysis

#pragma GCC diagnostic pop
