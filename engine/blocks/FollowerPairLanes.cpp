#include "engine/blocks/FollowerPairLanes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cfloat>

#include "engine/simd/CpuFeatures.h"

#if defined (__SSE2__) || defined (_M_X64)
 #define KORVATH_FOLLOWER_LANES 1
 #include "engine/simd/SseLanes.h"
#else
 #define KORVATH_FOLLOWER_LANES 0
#endif

#if KORVATH_FOLLOWER_LANES && KORVATH_HAS_AVX2_PATH
 #define KORVATH_FOLLOWER_AVX2 1
 #include <immintrin.h>
#else
 #define KORVATH_FOLLOWER_AVX2 0
#endif

#if defined (_MSC_VER)
 #define KORVATH_OWN_LOOP __declspec (noinline)
 #define KORVATH_RARELY(condition) (condition)
#else
 #define KORVATH_OWN_LOOP __attribute__ ((noinline))
 #define KORVATH_RARELY(condition) __builtin_expect (!! (condition), 0)
#endif

namespace korvath::dsp
{
#if KORVATH_FOLLOWER_LANES
// Named, not anonymous: the engine is compiled as unity batches, where anonymous helpers of several files
// share one namespace.
namespace followerLanes
{
// Steps between neighbouring lanes. A lane's input is the first term of its section's sum, so the
// previous lane's output reaches this lane's output only after five operations; a skew of three steps
// keeps that path shorter per step than the section's own recursion.
constexpr int skew = 3;

using Sections = std::array<Biquad*, 4>;

/** Coefficients of up to four sections side by side; an empty lane holds zeros and stays silent. */
struct Coefficients
{
    __m128 b0, b1, b2, a1, a2;
};

/** The direct-form-I state of the lanes, loose so that the block loop keeps it in registers; h1 to h3
    are the outputs of the last three steps (h3 is the next lane's input), even while a lane waits. */
struct LaneState
{
    __m128 x1, x2, y1, y2, h1, h2, h3;
};

using lanes::finiteLanes;
using lanes::gather;
using lanes::lanesWithSample;
using lanes::magnitudes;
using lanes::scatter;
using lanes::select;

inline Coefficients coefficientsOf (const Sections& sections) noexcept
{
    return { gather (sections, &Biquad::b0), gather (sections, &Biquad::b1), gather (sections, &Biquad::b2),
             gather (sections, &Biquad::a1), gather (sections, &Biquad::a2) };
}

inline LaneState stateOf (const Sections& sections) noexcept
{
    return { gather (sections, &Biquad::x1), gather (sections, &Biquad::x2), gather (sections, &Biquad::y1),
             gather (sections, &Biquad::y2), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
}

inline void storeState (const Sections& sections, const LaneState& state) noexcept
{
    scatter (sections, &Biquad::x1, state.x1);
    scatter (sections, &Biquad::x2, state.x2);
    scatter (sections, &Biquad::y1, state.y1);
    scatter (sections, &Biquad::y2, state.y2);
}

/** Each lane takes the previous lane's output of skew steps ago; lane 0 takes the input sample. */
inline __m128 inputs (__m128 earlier, float sample) noexcept { return lanes::shiftedUp (earlier, _mm_set_ss (sample)); }

/** Biquad::processSample in every lane: a non-finite result clears that lane's state and yields 0. Only
    the active lanes keep what they computed; h1 to h3 take the step's outputs. Returns the outputs. */
forcedinline __m128 advance (const Coefficients& c, __m128& x1, __m128& x2, __m128& y1, __m128& y2,
                             __m128& h1, __m128& h2, __m128& h3, __m128 x, __m128 active) noexcept
{
    const auto sum = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c.b0, x), _mm_mul_ps (c.b1, x1)), _mm_mul_ps (c.b2, x2));
    auto y = _mm_sub_ps (_mm_sub_ps (sum, _mm_mul_ps (c.a1, y1)), _mm_mul_ps (c.a2, y2));

    auto newX1 = x, newX2 = x1, newY2 = y1;
    const auto finite = finiteLanes (y);
    if (_mm_movemask_ps (finite) != 0xf)
    {
        y = _mm_and_ps (y, finite);
        newX1 = _mm_and_ps (newX1, finite);
        newX2 = _mm_and_ps (newX2, finite);
        newY2 = _mm_and_ps (newY2, finite);
    }

    x1 = select (active, newX1, x1);
    x2 = select (active, newX2, x2);
    y1 = select (active, y, y1);
    y2 = select (active, newY2, y2);
    h3 = h2;
    h2 = h1;
    h1 = y;
    return y;
}

/** The peak follower of BandLevelFollower::process in every lane. While every lane rises, or every lane
    falls, a branch picks the coefficient, which keeps the comparison off the level's serial chain; the
    levels rise and fall in long runs, so the branch is well predicted. */
template <bool partial>
forcedinline void followPeaks (__m128& level, __m128 v, __m128 attack, __m128 release, __m128 active) noexcept
{
    const auto rising = _mm_cmpgt_ps (v, level);
    const auto pattern = _mm_movemask_ps (rising);
    const auto coefficient = pattern == 0 ? release : pattern == 0xf ? attack : select (rising, attack, release);
    const auto moved = _mm_add_ps (level, _mm_mul_ps (_mm_sub_ps (v, level), coefficient));
    level = partial ? select (active, moved, level) : moved;
}


/** The step's last sections' outputs (narrow lane 2, wide lane 1) into the peak followers, whose levels
    go to the two outputs. */
forcedinline void followOutputs (__m128& peaks, __m128 narrowOut, __m128 wideOut, __m128 attack, __m128 release,
                                 float* narrowLevel, float* wideLevel) noexcept
{
    followPeaks<false> (peaks, magnitudes (_mm_shuffle_ps (narrowOut, wideOut, _MM_SHUFFLE (1, 1, 2, 2))),
                        attack, release, __m128 {});
    _mm_store_ss (narrowLevel, peaks);
    _mm_store_ss (wideLevel, _mm_movehl_ps (peaks, peaks));
}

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

    /** Steps from to to (exclusive) that keep the last two outputs apart from the state: the steps at
        either end of the block, where some lanes have no sample yet or any more, and the steps after a
        lane was cleared. Each loop is a function of its own, so that its state stays in registers. */
    KORVATH_OWN_LOOP void runTracking (int from, int to) noexcept
    {
        const auto cascadeOffsets = _mm_setr_epi32 (0, skew, 2 * skew, 3 * skew);
        const auto peakOffsets = _mm_setr_epi32 (narrowDelay, narrowDelay, wideDelay, wideDelay);

        auto nx1 = narrow.x1, nx2 = narrow.x2, ny1 = narrow.y1, ny2 = narrow.y2;
        auto nh1 = narrow.h1, nh2 = narrow.h2, nh3 = narrow.h3;
        auto wx1 = wide.x1, wx2 = wide.x2, wy1 = wide.y1, wy2 = wide.y2;
        auto wh1 = wide.h1, wh2 = wide.h2, wh3 = wide.h3;
        auto peaks = level;
        const auto up = attack, down = release;

        for (int s = from; s < to; ++s)
        {
            const auto sample = s < n ? input[s] : 0.0f;
            const auto cascadeActive = lanesWithSample (s, n, cascadeOffsets);

            const auto narrowOut = advance (narrowCoefficients, nx1, nx2, ny1, ny2, nh1, nh2, nh3,
                                            inputs (nh3, sample), cascadeActive);
            const auto wideOut = advance (wideCoefficients, wx1, wx2, wy1, wy2, wh1, wh2, wh3,
                                          inputs (wh3, sample), cascadeActive);
            const auto levels = magnitudes (_mm_shuffle_ps (narrowOut, wideOut, _MM_SHUFFLE (1, 1, 2, 2)));
            followPeaks<true> (peaks, levels, up, down, lanesWithSample (s, n, peakOffsets));

            const auto narrowIndex = s - narrowDelay, wideIndex = s - wideDelay;
            if (narrowIndex >= 0 && narrowIndex < n)
                _mm_store_ss (narrowOutput + narrowIndex, peaks);
            if (wideIndex >= 0 && wideIndex < n)
                _mm_store_ss (wideOutput + wideIndex, _mm_movehl_ps (peaks, peaks));
        }

        narrow = { nx1, nx2, ny1, ny2, nh1, nh2, nh3 };
        wide = { wx1, wx2, wy1, wy2, wh1, wh2, wh3 };
        level = peaks;
    }

    /** Whether the state's y1 and y2 hold the last two outputs of every lane whose output feeds a
        section: narrow lanes 0 and 1, wide lane 0. */
    bool outputsInState() const noexcept
    {
        auto same = [] (__m128 a, __m128 b) { return _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (a), _mm_castps_si128 (b)))); };
        return (same (narrow.h1, narrow.y1) & same (narrow.h2, narrow.y2) & 3) == 3
            && (same (wide.h1, wide.y1) & same (wide.h2, wide.y2) & 1) == 1;
    }

    /** Steps in which every lane has a sample and the last two outputs are the state's y1 and y2; h3
        is carried alongside and feeds the next lanes. A step that clears a lane (as advance does) ends
        the loop with the last three outputs in h1 to h3; returns the next step. */
    KORVATH_OWN_LOOP int runFull (int from, int to) noexcept
    {
        auto nx1 = narrow.x1, nx2 = narrow.x2, ny1 = narrow.y1, ny2 = narrow.y2, nh3 = narrow.h3;
        auto wx1 = wide.x1, wx2 = wide.x2, wy1 = wide.y1, wy2 = wide.y2, wh3 = wide.h3;
        auto peaks = level;
        const auto up = attack, down = release;
        const auto nc = narrowCoefficients, wc = wideCoefficients;
        const auto* const in = input;
        auto* const narrowOut = narrowOutput - narrowDelay;
        auto* const wideOut = wideOutput - wideDelay;

        auto response = [] (const Coefficients& c, __m128 x, __m128 x1, __m128 x2, __m128 y1, __m128 y2)
        {
            const auto sum = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c.b0, x), _mm_mul_ps (c.b1, x1)), _mm_mul_ps (c.b2, x2));
            return _mm_sub_ps (_mm_sub_ps (sum, _mm_mul_ps (c.a1, y1)), _mm_mul_ps (c.a2, y2));
        };

        for (auto s = from; s < to; ++s)
        {
            const auto sample = in[s];
            const auto nx = inputs (nh3, sample), wx = inputs (wh3, sample);
            auto ny = response (nc, nx, nx1, nx2, ny1, ny2);
            auto wy = response (wc, wx, wx1, wx2, wy1, wy2);

            const auto narrowFinite = finiteLanes (ny);
            const auto wideFinite = finiteLanes (wy);
            const auto clean = _mm_movemask_ps (_mm_and_ps (narrowFinite, wideFinite)) == 0xf;
            if (KORVATH_RARELY (! clean))
            {
                ny = _mm_and_ps (ny, narrowFinite);
                wy = _mm_and_ps (wy, wideFinite);
                narrow = { _mm_and_ps (nx, narrowFinite), _mm_and_ps (nx1, narrowFinite), ny,
                           _mm_and_ps (ny1, narrowFinite), ny, ny1, ny2 };
                wide = { _mm_and_ps (wx, wideFinite), _mm_and_ps (wx1, wideFinite), wy,
                         _mm_and_ps (wy1, wideFinite), wy, wy1, wy2 };
            }
            else
            {
                nh3 = ny2, nx2 = nx1, nx1 = nx, ny2 = ny1, ny1 = ny;
                wh3 = wy2, wx2 = wx1, wx1 = wx, wy2 = wy1, wy1 = wy;
            }

            followOutputs (peaks, ny, wy, up, down, narrowOut + s, wideOut + s);

            if (KORVATH_RARELY (! clean))
            {
                level = peaks;
                return s + 1;
            }
        }

        narrow = { nx1, nx2, ny1, ny2, ny1, ny2, nh3 };
        wide = { wx1, wx2, wy1, wy2, wy1, wy2, wh3 };
        level = peaks;
        return to;
    }

#if KORVATH_FOLLOWER_AVX2
    KORVATH_AVX2_TARGET static __m256 join (__m128 low, __m128 high) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    KORVATH_AVX2_TARGET static LaneState half (__m256 x1, __m256 x2, __m256 y1, __m256 y2, __m256 h1, __m256 h2,
                                               __m256 h3, bool high) noexcept
    {
        const auto pick = [high] (__m256 v) KORVATH_AVX2_TARGET
        {
            return high ? _mm256_extractf128_ps (v, 1) : _mm256_castps256_ps128 (v);
        };
        return { pick (x1), pick (x2), pick (y1), pick (y2), pick (h1), pick (h2), pick (h3) };
    }

    /** runFull with both cascades in one AVX register, narrow in the low half and wide in the high
        half: the same operations per lane, so the same results. */
    KORVATH_AVX2_TARGET KORVATH_OWN_LOOP int runFullAvx2 (int from, int to) noexcept
    {
        const auto b0 = join (narrowCoefficients.b0, wideCoefficients.b0), b1 = join (narrowCoefficients.b1, wideCoefficients.b1);
        const auto b2 = join (narrowCoefficients.b2, wideCoefficients.b2), a1 = join (narrowCoefficients.a1, wideCoefficients.a1);
        const auto a2 = join (narrowCoefficients.a2, wideCoefficients.a2);
        auto x1 = join (narrow.x1, wide.x1), x2 = join (narrow.x2, wide.x2);
        auto y1 = join (narrow.y1, wide.y1), y2 = join (narrow.y2, wide.y2), h3 = join (narrow.h3, wide.h3);
        auto peaks = level;
        const auto up = attack, down = release;
        const auto* const in = input;
        auto* const narrowOut = narrowOutput - narrowDelay;
        auto* const wideOut = wideOutput - wideDelay;
        const auto magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        const auto largest = _mm256_set1_ps (FLT_MAX);

        for (auto s = from; s < to; ++s)
        {
            // Lanes move up within each half; lanes 0 and 4 take the input sample.
            const auto earlier = _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (h3), 4));
            const auto x = _mm256_blend_ps (earlier, _mm256_set1_ps (in[s]), 0x11);
            const auto sum = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (b0, x), _mm256_mul_ps (b1, x1)), _mm256_mul_ps (b2, x2));
            auto y = _mm256_sub_ps (_mm256_sub_ps (sum, _mm256_mul_ps (a1, y1)), _mm256_mul_ps (a2, y2));

            const auto finite = _mm256_cmp_ps (_mm256_and_ps (y, magnitude), largest, _CMP_LE_OQ);
            const auto clean = _mm256_movemask_ps (finite) == 0xff;
            if (KORVATH_RARELY (! clean))
            {
                y = _mm256_and_ps (y, finite);
                const auto newX1 = _mm256_and_ps (x, finite), newX2 = _mm256_and_ps (x1, finite);
                const auto newY2 = _mm256_and_ps (y1, finite);
                narrow = half (newX1, newX2, y, newY2, y, y1, y2, false);
                wide = half (newX1, newX2, y, newY2, y, y1, y2, true);
            }
            else
            {
                h3 = y2, x2 = x1, x1 = x, y2 = y1, y1 = y;
            }

            followOutputs (peaks, _mm256_castps256_ps128 (y), _mm256_extractf128_ps (y, 1), up, down, narrowOut + s, wideOut + s);

            if (KORVATH_RARELY (! clean))
            {
                level = peaks;
                return s + 1;
            }
        }

        narrow = half (x1, x2, y1, y2, y1, y2, h3, false);
        wide = half (x1, x2, y1, y2, y1, y2, h3, true);
        level = peaks;
        return to;
    }
#endif
};
} // namespace followerLanes

bool followerPairLanesAvailable() noexcept { return true; }

void followPairInLanes (BandLevelFollower& wide, BandLevelFollower& narrow, const float* input,
                        float* wideOutput, float* narrowOutput, int n, SimdBuild build) noexcept
{
    using namespace followerLanes;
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
    const auto full = std::max (filled, n);
    pipeline.runTracking (0, filled);
    auto s = filled;
    if (s < full && pipeline.outputsInState())
    {
       #if KORVATH_FOLLOWER_AVX2
        s = (build >= SimdBuild::avx2 && cpuHasAvx2()) ? pipeline.runFullAvx2 (s, full) : pipeline.runFull (s, full);
       #else
        juce::ignoreUnused (build);
        s = pipeline.runFull (s, full);
       #endif
    }
    pipeline.runTracking (s, full);
    pipeline.runTracking (full, steps);

    storeState (narrowSections, pipeline.narrow);
    storeState (wideSections, pipeline.wide);
    alignas (16) float levels[4];
    _mm_store_ps (levels, pipeline.level);
    narrow.level = levels[0];
    wide.level = levels[2];
}
#else
bool followerPairLanesAvailable() noexcept { return false; }

void followPairInLanes (BandLevelFollower&, BandLevelFollower&, const float*, float*, float*, int, SimdBuild) noexcept {}
#endif
} // namespace korvath::dsp
