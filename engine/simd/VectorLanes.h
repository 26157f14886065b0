#pragma once

#include <array>
#include <cstddef>

/** Helpers of the wide loops are always inlined, so that a loop's AVX2 or AVX-512 build compiles
    them for that instruction set too (and passing wide vectors by value changes no call's ABI). */
#define KORVATH_LANES_INLINE inline __attribute__ ((always_inline))

namespace korvath::dsp::lanes
{
// Each lane does exactly the IEEE operations of the scalar code it replaces, in the same order.
using Floats4 = float __attribute__ ((vector_size (16)));
using Floats8 = float __attribute__ ((vector_size (32)));
using Floats16 = float __attribute__ ((vector_size (64)));
using Doubles2 = double __attribute__ ((vector_size (16)));
using Doubles4 = double __attribute__ ((vector_size (32)));

/** Second-order sections in transposed direct form II side by side, each lane the operations of
    AnalysisSection::processSample and TransposedSection::process. */
template <typename Vector>
struct TransposedSections
{
    Vector b0, b1, b2, a1, a2, s1, s2;

    KORVATH_LANES_INLINE Vector process (Vector x) noexcept
    {
        const auto y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }
};

/** Packs sections (b0..a2 with their state in state1 and state2) into the first lanes; the lanes
    past them hold a silent section (all zeros). */
template <typename Vector, typename Section, size_t count>
KORVATH_LANES_INLINE TransposedSections<Vector> packSections (const std::array<Section*, count>& sections) noexcept
{
    static_assert (count * sizeof (float) <= sizeof (Vector));
    TransposedSections<Vector> lanes {};

    for (size_t lane = 0; lane < count; ++lane)
    {
        const auto& s = *sections[lane];
        lanes.b0[lane] = s.b0;
        lanes.b1[lane] = s.b1;
        lanes.b2[lane] = s.b2;
        lanes.a1[lane] = s.a1;
        lanes.a2[lane] = s.a2;
        lanes.s1[lane] = s.state1;
        lanes.s2[lane] = s.state2;
    }

    return lanes;
}

/** Writes the lanes' state back into the sections they were packed from. */
template <typename Vector, typename Section, size_t count>
KORVATH_LANES_INLINE void unpackSections (const TransposedSections<Vector>& lanes, const std::array<Section*, count>& sections) noexcept
{
    for (size_t lane = 0; lane < count; ++lane)
    {
        sections[lane]->state1 = lanes.s1[lane];
        sections[lane]->state2 = lanes.s2[lane];
    }
}
} // namespace korvath::dsp::lanes
