#pragma once

#include "engine/simd/VectorLanes.h"

#include <cfloat>
#include <cstddef>
#include <emmintrin.h>
#include <type_traits>

/** Helpers of the loops written with SSE intrinsics on four float lanes, among them the skewed
    pipelines that run a cascade's sections side by side: lane k runs section k on the sample that
    lane k - 1 finished some steps earlier, so no lane waits on another within a step. */
namespace korvath::dsp::lanes
{
/** The lanes of mask take ifSet, the others ifClear. */
KORVATH_LANES_INLINE __m128 select (__m128 mask, __m128 ifSet, __m128 ifClear) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, ifClear));
}

/** |x| in every lane. */
KORVATH_LANES_INLINE __m128 magnitudes (__m128 x) noexcept
{
    return _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
}

/** All ones in the lanes whose value is finite, zeros where it is infinite or NaN. */
KORVATH_LANES_INLINE __m128 finiteLanes (__m128 x) noexcept { return _mm_cmple_ps (magnitudes (x), _mm_set1_ps (FLT_MAX)); }

/** x, with the lanes that are infinite or NaN set to 0. */
KORVATH_LANES_INLINE __m128 finiteOrZero (__m128 x) noexcept { return _mm_and_ps (finiteLanes (x), x); }

/** x held within -limit..limit. A NaN lane stays NaN: MINPS and MAXPS return their second operand
    when either is NaN. */
KORVATH_LANES_INLINE __m128 heldWithin (__m128 x, float limit) noexcept
{
    return _mm_max_ps (_mm_set1_ps (-limit), _mm_min_ps (_mm_set1_ps (limit), x));
}

/** A pipeline step's inputs: every lane takes the output of the lane below, from earlier; lane 0
    takes lane 0 of first. The shuffle stays in the float domain. */
KORVATH_LANES_INLINE __m128 shiftedUp (__m128 earlier, __m128 first) noexcept
{
    return _mm_move_ss (_mm_shuffle_ps (earlier, earlier, _MM_SHUFFLE (2, 1, 0, 0)), first);
}

/** All ones in the lanes k that have a sample at step, when lane k works on sample step - offsets[k]
    of a block of count samples. */
KORVATH_LANES_INLINE __m128 lanesWithSample (int step, int count, __m128i offsets) noexcept
{
    const auto index = _mm_sub_epi32 (_mm_set1_epi32 (step), offsets);
    return _mm_castsi128_ps (_mm_and_si128 (_mm_cmpgt_epi32 (index, _mm_set1_epi32 (-1)),
                                            _mm_cmpgt_epi32 (_mm_set1_epi32 (count), index)));
}

/** The section in a lane of sections (four sections, or four pointers to sections, null where a lane
    has none). */
template <typename Sections>
KORVATH_LANES_INLINE auto* sectionAt (Sections& sections, size_t lane) noexcept
{
    if constexpr (std::is_pointer_v<std::remove_reference_t<decltype (sections[lane])>>)
        return sections[lane];
    else
        return &sections[lane];
}

/** One field of four sections side by side; a lane without a section holds 0. */
template <typename Sections, typename Section>
KORVATH_LANES_INLINE __m128 gather (const Sections& sections, float Section::* field) noexcept
{
    const auto at = [&] (size_t lane) noexcept
    {
        const auto* section = sectionAt (sections, lane);
        return section != nullptr ? section->*field : 0.0f;
    };
    return _mm_setr_ps (at (0), at (1), at (2), at (3));
}

/** Writes the lanes back into the field of the sections they were gathered from. */
template <typename Sections, typename Section>
KORVATH_LANES_INLINE void scatter (Sections& sections, float Section::* field, __m128 lanes) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, lanes);
    for (size_t lane = 0; lane < 4; ++lane)
        if (auto* section = sectionAt (sections, lane))
            section->*field = values[lane];
}
} // namespace korvath::dsp::lanes
