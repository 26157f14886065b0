#pragma once

#include <cstddef>
#include <cstring>

/** Helpers of the analysis loops are always inlined, so that a loop's AVX2 build compiles them
    for AVX2 too. */
#define KORVATH_ANALYSIS_INLINE inline __attribute__ ((always_inline))

// The helpers are always inlined, so passing 32-byte vectors by value changes no call's ABI.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace korvath::dsp::analysis
{
// Each lane does exactly the IEEE operations of the scalar code it replaces, in the same order.
using Floats4 = float __attribute__ ((vector_size (16)));
using Floats8 = float __attribute__ ((vector_size (32)));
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
KORVATH_ANALYSIS_INLINE Vector splat (float value) noexcept
{
    Vector lanes;
    for (size_t lane = 0; lane < sizeof (Vector) / sizeof (float); ++lane)
        lanes[lane] = value;
    return lanes;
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
