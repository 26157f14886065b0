/*
 * Lane helpers for the analysis loops. They move floats between memory and the lane types by
 * memcpy, so no alignment is assumed. They can broadcast one float into every lane and widen a
 * Floats4's halves to doubles. ResonatorVector runs one Goertzel recursion per lane, with its
 * state held in vectors. The broadcasts use the compiler's vector shuffle builtin.
 */
#pragma once

#include "engine/simd/VectorLanes.h"

#include <cstddef>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace korvath::dsp::analysis
{
using lanes::Doubles2;
using lanes::Doubles4;
using lanes::Floats16;
using lanes::Floats4;
using lanes::Floats8;

template <typename Vector>
KORVATH_LANES_INLINE Vector loadLanes (const float* source) noexcept
{
    Vector lanes;
    std::memcpy (&lanes, source, sizeof (lanes));
    return lanes;
}

template <typename Vector>
KORVATH_LANES_INLINE void storeLanes (float* destination, Vector lanes) noexcept
{
    std::memcpy (destination, &lanes, sizeof (lanes));
}

template <typename Vector>
KORVATH_LANES_INLINE Vector splat (float v) noexcept
{
    // Only the 4- and 8-float widths are accepted. The static_assert rejects Floats16 at compile
    // time rather than building a vector with lanes left unset.
    static_assert (sizeof (Vector) == sizeof (Floats4) || sizeof (Vector) == sizeof (Floats8));

    if constexpr (sizeof (Vector) == sizeof (Floats4))
        return Vector { v, v, v, v };
    else
        return Vector { v, v, v, v, v, v, v, v };
}

/** The float at source in every lane: a broadcast load at every width. */
template <typename Vector>
KORVATH_LANES_INLINE Vector broadcastFrom (const float* source) noexcept
{
    Vector lanes;
    // Only lane 0 is written, and the shuffle below reads only lane 0. The other lanes' contents
    // never reach the result.
    std::memcpy (&lanes, source, sizeof (float));

    if constexpr (sizeof (Vector) == sizeof (Floats4))
        return __builtin_shufflevector (lanes, lanes, 0, 0, 0, 0);
    else if constexpr (sizeof (Vector) == sizeof (Floats8))
        return __builtin_shufflevector (lanes, lanes, 0, 0, 0, 0, 0, 0, 0, 0);
    else
        return __builtin_shufflevector (lanes, lanes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

/** Lanes 0 and 1, and lanes 2 and 3, widened to double (exactly). */
KORVATH_LANES_INLINE Doubles2 lowToDoubles (Floats4 v) noexcept
{
#if defined (__SSE2__)
    // The conversion takes the two low lanes, so this yields lanes 0 and 1.
    return (Doubles2) _mm_cvtps_pd ((__m128) v);
#else
    return Doubles2 { (double) v[0], (double) v[1] };
#endif
}

KORVATH_LANES_INLINE Doubles2 highToDoubles (Floats4 v) noexcept
{
#if defined (__SSE2__)
    // movehl first moves lanes 2 and 3 into the low positions, so the same low-lanes conversion
    // widens them.
    return (Doubles2) _mm_cvtps_pd (_mm_movehl_ps ((__m128) v, (__m128) v));
#else
    return Doubles2 { (double) v[2], (double) v[3] };
#endif
}

/** Goertzel recursions side by side: s = c x newest - previous + x. */
template <typename Vector>
struct ResonatorVector
{
    Vector coeff, newest, previous;

    KORVATH_LANES_INLINE void process (Vector x) noexcept
    {
        // coeff is 2cos(w) for each lane's frequency. After n inputs, newest and previous are the
        // last two states, from which a caller computes the power at w.
        const auto s = coeff * newest - previous + x;
        previous = newest;
        newest = s;
    }
};
} // namespace korvath::dsp::analysis
