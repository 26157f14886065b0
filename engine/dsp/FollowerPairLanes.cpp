#include "engine/dsp/FollowerPairLanes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cfloat>
#include <cstdint>

#if defined (__SSE2__) || defined (_M_X64)
 #define KORVATH_FOLLOWER_LANES 1
 #include <emmintrin.h>
#else
 #define KORVATH_FOLLOWER_LANES 0
#endif

namespace korvath::dsp
{
#if KORVATH_FOLLOWER_LANES
namespace
{
// Steps between neighbouring lanes. With one step, a lane's input would join its own recursion (the
// input term comes first in the section's sum); with two it is ready before the recursion needs it.
constexpr int skew = 2;

using Sections = std::array<Biquad*, 4>;

/** Coefficients of up to four sections side by side; an empty lane holds zeros and stays silent. */
struct Coefficients
{
    __m128 b0, b1, b2, a1, a2;
};

/** The direct-form-I state of the lanes, loose so that the block loop keeps it in registers; h1 and h2
    are the outputs of the last two steps, the next lane's input even while a lane waits. */
struct LaneState
{
    __m128 x1, x2, y1, y2, h1, h2;
};

inline __m128 gather (const Sections& sections, float Biquad::* member) noexcept
{
    alignas (16) float v[4] {};
    for (size_t lane = 0; lane < 4; ++lane)
        if (const auto* s = sections[lane])
            v[lane] = s->*member;
    return _mm_load_ps (v);
}

inline void scatter (const Sections& sections, float Biquad::* member, __m128 lanes) noexcept
{
    alignas (16) float v[4];
    _mm_store_ps (v, lanes);
    for (size_t lane = 0; lane < 4; ++lane)
        if (auto* s = sections[lane])
            s->*member = v[lane];
}

inline Coefficients coefficientsOf (const Sections& sections) noexcept
{
    return { gather (sections, &Biquad::b0), gather (sections, &Biquad::b1), gather (sections, &Biquad::b2),
             gather (sections, &Biquad::a1), gather (sections, &Biquad::a2) };
}

inline LaneState stateOf (const Sections& sections) noexcept
{
    return { gather (sections, &Biquad::x1), gather (sections, &Biquad::x2), gather (sections, &Biquad::y1),
             gather (sections, &Biquad::y2), _mm_setzero_ps(), _mm_setzero_ps() };
}

inline void storeState (const Sections& sections, const LaneState& state) noexcept
{
    scatter (sections, &Biquad::x1, state.x1);
    scatter (sections, &Biquad::x2, state.x2);
    scatter (sections, &Biquad::y1, state.y1);
    scatter (sections, &Biquad::y2, state.y2);
}

inline __m128 absMask() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)); }

inline __m128 select (__m128 mask, __m128 ifSet, __m128 ifClear) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, ifClear));
}

/** Each lane takes the previous lane's output of two steps ago; lane 0 takes the input sample. */
inline __m128 inputs (__m128 h2, float sample) noexcept
{
    const auto up = _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (h2), 4));
    return _mm_move_ss (up, _mm_set_ss (sample));
}

/** Lanes whose sample index (step minus the lane's offset) lies in the block. */
inline __m128 activeLanes (int step, int n, const std::array<int, 4>& offsets) noexcept
{
    alignas (16) std::uint32_t mask[4];
    for (size_t lane = 0; lane < 4; ++lane)
    {
        const auto i = step - offsets[lane];
        mask[lane] = (i >= 0 && i < n) ? 0xffffffffu : 0u;
    }
    return _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (mask)));
}

/** Biquad::processSample in every lane: a non-finite result clears that lane's state and yields 0.
    In a partial step only the active lanes keep what they computed. Returns the lanes' outputs. */
template <bool partial>
forcedinline __m128 advance (const Coefficients& c, __m128& x1, __m128& x2, __m128& y1, __m128& y2,
                             __m128& h1, __m128& h2, __m128 x, __m128 active) noexcept
{
    const auto sum = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c.b0, x), _mm_mul_ps (c.b1, x1)), _mm_mul_ps (c.b2, x2));
    auto y = _mm_sub_ps (_mm_sub_ps (sum, _mm_mul_ps (c.a1, y1)), _mm_mul_ps (c.a2, y2));

    auto newX1 = x, newX2 = x1, newY2 = y1;
    const auto finite = _mm_cmple_ps (_mm_and_ps (y, absMask()), _mm_set1_ps (FLT_MAX));
    if (_mm_movemask_ps (finite) != 0xf)
    {
        y = _mm_and_ps (y, finite);
        newX1 = _mm_and_ps (newX1, finite);
        newX2 = _mm_and_ps (newX2, finite);
        newY2 = _mm_and_ps (newY2, finite);
    }

    if constexpr (partial)
    {
        x1 = select (active, newX1, x1);
        x2 = select (active, newX2, x2);
        y1 = select (active, y, y1);
        y2 = select (active, newY2, y2);
    }
    else
    {
        x1 = newX1, x2 = newX2, y1 = y, y2 = newY2;
    }

    h2 = h1;
    h1 = y;
    return y;
}

/** The peak follower of BandLevelFollower::process in every lane. */
template <bool partial>
forcedinline void followPeaks (__m128& level, __m128 v, __m128 attack, __m128 release, __m128 active) noexcept
{
    const auto coefficient = select (_mm_cmpgt_ps (v, level), attack, release);
    const auto moved = _mm_add_ps (level, _mm_mul_ps (_mm_sub_ps (v, level), coefficient));
    level = partial ? select (active, moved, level) : moved;
}

#if defined (_MSC_VER)
 #define KORVATH_OWN_LOOP __declspec (noinline)
#else
 #define KORVATH_OWN_LOOP __attribute__ ((noinline))
#endif

/** Narrow: high-pass, low-pass, low-pass in lanes 0 to 2; wide: low-pass, low-pass in lanes 0 and 1.
    The peak followers: narrow in lanes 0 and 1, wide in lanes 2 and 3 (each lane pair computes the same). */
struct PairPipeline
{
    static constexpr int narrowDelay = 2 * skew, wideDelay = skew;

    Coefficients narrowCoefficients, wideCoefficients;
    LaneState narrow, wide;
    __m128 level, attack, release;
    const float* input;
    float* narrowOutput;
    float* wideOutput;
    int n;

    /** Steps from to to (exclusive), each its own loop so that the state stays in registers. In the
        partial steps at either end of the block some lanes have no sample yet or any more. */
    template <bool partial>
    KORVATH_OWN_LOOP void run (int from, int to) noexcept
    {
        constexpr std::array<int, 4> cascadeOffsets { 0, skew, 2 * skew, 3 * skew };
        constexpr std::array<int, 4> peakOffsets { narrowDelay, narrowDelay, wideDelay, wideDelay };

        auto nx1 = narrow.x1, nx2 = narrow.x2, ny1 = narrow.y1, ny2 = narrow.y2, nh1 = narrow.h1, nh2 = narrow.h2;
        auto wx1 = wide.x1, wx2 = wide.x2, wy1 = wide.y1, wy2 = wide.y2, wh1 = wide.h1, wh2 = wide.h2;
        auto peaks = level;
        const auto up = attack, down = release;

        for (int s = from; s < to; ++s)
        {
            const auto sample = (partial && s >= n) ? 0.0f : input[s];
            const auto cascadeActive = partial ? activeLanes (s, n, cascadeOffsets) : __m128 {};

            const auto narrowOut = advance<partial> (narrowCoefficients, nx1, nx2, ny1, ny2, nh1, nh2,
                                                     inputs (nh2, sample), cascadeActive);
            const auto wideOut = advance<partial> (wideCoefficients, wx1, wx2, wy1, wy2, wh1, wh2,
                                                   inputs (wh2, sample), cascadeActive);
            const auto magnitudes = _mm_and_ps (_mm_shuffle_ps (narrowOut, wideOut, _MM_SHUFFLE (1, 1, 2, 2)), absMask());
            followPeaks<partial> (peaks, magnitudes, up, down, partial ? activeLanes (s, n, peakOffsets) : __m128 {});

            const auto narrowIndex = s - narrowDelay, wideIndex = s - wideDelay;
            if (! partial || (narrowIndex >= 0 && narrowIndex < n))
                _mm_store_ss (narrowOutput + narrowIndex, peaks);
            if (! partial || (wideIndex >= 0 && wideIndex < n))
                _mm_store_ss (wideOutput + wideIndex, _mm_movehl_ps (peaks, peaks));
        }

        narrow = { nx1, nx2, ny1, ny2, nh1, nh2 };
        wide = { wx1, wx2, wy1, wy2, wh1, wh2 };
        level = peaks;
    }
};
} // namespace

bool followerPairLanesAvailable() noexcept { return true; }

void followPairInLanes (BandLevelFollower& wide, BandLevelFollower& narrow, const float* input,
                        float* wideOutput, float* narrowOutput, int n) noexcept
{
    if (n <= 0)
        return;

    const Sections narrowSections { &narrow.highPass, &narrow.lowPass1, &narrow.lowPass2, nullptr };
    const Sections wideSections { &wide.lowPass1, &wide.lowPass2, nullptr, nullptr };

    PairPipeline pipeline {
        coefficientsOf (narrowSections), coefficientsOf (wideSections),
        stateOf (narrowSections), stateOf (wideSections),
        _mm_setr_ps (narrow.level, narrow.level, wide.level, wide.level),
        _mm_setr_ps (narrow.attackCoeff, narrow.attackCoeff, wide.attackCoeff, wide.attackCoeff),
        _mm_setr_ps (narrow.releaseCoeff, narrow.releaseCoeff, wide.releaseCoeff, wide.releaseCoeff),
        input, narrowOutput, wideOutput, n
    };

    // Every lane has a sample from the step of the narrow follower's delay up to the block length.
    const auto steps = n + PairPipeline::narrowDelay;
    const auto filled = std::min (PairPipeline::narrowDelay, steps);
    pipeline.run<true> (0, filled);
    pipeline.run<false> (filled, std::max (filled, n));
    pipeline.run<true> (std::max (filled, n), steps);

    storeState (narrowSections, pipeline.narrow);
    storeState (wideSections, pipeline.wide);
    alignas (16) float levels[4];
    _mm_store_ps (levels, pipeline.level);
    narrow.level = levels[0];
    wide.level = levels[2];
}
#else
bool followerPairLanesAvailable() noexcept { return false; }

void followPairInLanes (BandLevelFollower&, BandLevelFollower&, const float*, float*, float*, int) noexcept {}
#endif
} // namespace korvath::dsp
