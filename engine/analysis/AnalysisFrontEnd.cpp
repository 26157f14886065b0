#include "engine/analysis/AnalysisFrontEnd.h"

#include "engine/analysis/AnalysisLanes.h"
#include "engine/records/SampleLimits.h"

#include <array>
#include <cfloat>
#include <cmath>

#if KORVATH_FRONT_END_AVX2
 #include <immintrin.h>
#endif


namespace korvath::dsp
{
namespace analysis
{
using FrontEndSections = std::array<AnalysisSection*, 4>;

KORVATH_LANES_INLINE Floats4 frontEndResonators (const std::array<float, 3>& values) noexcept
{
    return Floats4 { values[0], values[1], values[2], 0.0f };
}

KORVATH_LANES_INLINE void storeFrontEndResonators (Floats4 lanes, std::array<float, 3>& values) noexcept
{
    values = { lanes[0], lanes[1], lanes[2] };
}

/** mono[i] = (0 + channel 0 + channel 1 + ...) / max (channels, 1), summed in channel order. With
    fixedChannels 1 or 2 the channel loop is unrolled and the division is a multiplication by 1 or
    0.5: both give the same correctly rounded quotient. */
template <typename Wide, int fixedChannels>
KORVATH_LANES_INLINE void mixDown (const float* const* channelData, int channels, int n, float* mono) noexcept
{
    constexpr auto width = (int) (sizeof (Wide) / sizeof (float));
    const auto count = fixedChannels > 0 ? fixedChannels : channels;
    const auto divisor = (float) std::max (count, 1);
    const auto scale = splat<Wide> (fixedChannels > 0 ? 1.0f / divisor : 1.0f);
    const auto divisors = splat<Wide> (divisor);
    int i = 0;

    for (; i + width <= n; i += width)
    {
        Wide sum {};

        for (int ch = 0; ch < count; ++ch)
            sum += loadLanes<Wide> (channelData[ch] + i);

        storeLanes (mono + i, fixedChannels > 0 ? sum * scale : sum / divisors);
    }

    for (; i < n; ++i)
    {
        auto sum = 0.0f;

        for (int ch = 0; ch < count; ++ch)
            sum += channelData[ch][i];

        mono[i] = fixedChannels > 0 ? sum * scale[0] : sum / divisor;
    }
}

/** Lane 0 of the cascade is the tracker's anti-alias pair, lanes 1 to 3 the analyser's bands
    (high-pass first, then low-pass). The second sections take the first's output of the sample
    before: step feeds sample i to the first and returns what the second made of sample i - 1. */
struct BaselineFrontEnd
{
    using Wide = Floats4;

    struct Cascade
    {
        lanes::TransposedSections<Floats4> first, second;
        Floats4 pending; // the first sections' output that the second have yet to take

        KORVATH_LANES_INLINE Cascade (const FrontEndSections& firstSections, const FrontEndSections& secondSections) noexcept
            : first (lanes::packSections<Floats4> (firstSections)), second (lanes::packSections<Floats4> (secondSections))
        {
        }

        KORVATH_LANES_INLINE void save (const FrontEndSections& firstSections, const FrontEndSections& secondSections) const noexcept
        {
            lanes::unpackSections (first, firstSections);
            lanes::unpackSections (second, secondSections);
        }

        KORVATH_LANES_INLINE void start (Floats4 y) noexcept { pending = first.process (y); }

        KORVATH_LANES_INLINE Floats4 step (Floats4 y) noexcept
        {
            const auto bands = second.process (pending);
            pending = first.process (y);
            return bands;
        }

        KORVATH_LANES_INLINE Floats4 drain() noexcept { return second.process (pending); }
    };

    /** Four powers widened to double, in the lanes the power sums keep them in. */
    static KORVATH_LANES_INLINE std::array<Doubles2, 2> toDoubles (Floats4 powers) noexcept
    {
        return { lowToDoubles (powers), highToDoubles (powers) };
    }
};

#if KORVATH_FRONT_END_AVX2
/** The same cascade in one vector of eight lanes: the first sections in lanes 0 to 3, the second in
    4 to 7. Starting and draining run the whole vector and put back the state of the half that had
    nothing to take. */
struct Avx2FrontEnd
{
    using Wide = Floats8;

    struct Cascade
    {
        lanes::TransposedSections<Floats8> sections;
        Floats4 pending;

        KORVATH_LANES_INLINE Cascade (const FrontEndSections& firstSections, const FrontEndSections& secondSections) noexcept
            : sections (lanes::packSections<Floats8> (joined (firstSections, secondSections)))
        {
        }

        KORVATH_LANES_INLINE void save (const FrontEndSections& firstSections, const FrontEndSections& secondSections) const noexcept
        {
            lanes::unpackSections (sections, joined (firstSections, secondSections));
        }

        KORVATH_LANES_INLINE void start (Floats4 y) noexcept
        {
            const auto s1 = sections.s1, s2 = sections.s2;
            pending = low (sections.process (join (y, y)));
            sections.s1 = __builtin_shufflevector (sections.s1, s1, 0, 1, 2, 3, 12, 13, 14, 15);
            sections.s2 = __builtin_shufflevector (sections.s2, s2, 0, 1, 2, 3, 12, 13, 14, 15);
        }

        KORVATH_LANES_INLINE Floats4 step (Floats4 y) noexcept
        {
            const auto output = sections.process (join (y, pending));
            pending = low (output);
            return high (output);
        }

        KORVATH_LANES_INLINE Floats4 drain() noexcept
        {
            const auto s1 = sections.s1, s2 = sections.s2;
            const auto bands = high (sections.process (join (pending, pending)));
            sections.s1 = __builtin_shufflevector (s1, sections.s1, 0, 1, 2, 3, 12, 13, 14, 15);
            sections.s2 = __builtin_shufflevector (s2, sections.s2, 0, 1, 2, 3, 12, 13, 14, 15);
            return bands;
        }

        static KORVATH_LANES_INLINE std::array<AnalysisSection*, 8> joined (const FrontEndSections& a, const FrontEndSections& b) noexcept
        {
            return { a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3] };
        }

        static KORVATH_LANES_INLINE Floats8 join (Floats4 a, Floats4 b) noexcept
        {
            return __builtin_shufflevector (a, b, 0, 1, 2, 3, 4, 5, 6, 7);
        }

        static KORVATH_LANES_INLINE Floats4 low (Floats8 v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
        static KORVATH_LANES_INLINE Floats4 high (Floats8 v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }
    };

    /** Not always inlined: the compiler inlines it into the AVX2 loop once the loop is inlined
        there, which an always-inlined helper of another target cannot be. */
    static inline KORVATH_AVX2_TARGET std::array<Doubles4, 1> toDoubles (Floats4 powers) noexcept
    {
        return { (Doubles4) _mm256_cvtps_pd ((__m128) powers) };
    }
};
#endif

/** The four power sums [full, low, mid, high] in double, in the vectors of Lanes::toDoubles: two
    of two lanes, or one of four. */
template <typename Lanes>
struct PowerSums
{
    using Parts = decltype (Lanes::toDoubles (Floats4 {}));
    static constexpr size_t width = sizeof (typename Parts::value_type) / sizeof (double);

    Parts parts;

    KORVATH_LANES_INLINE void add (Floats4 powers) noexcept
    {
        const auto widened = Lanes::toDoubles (powers);
        for (size_t k = 0; k < parts.size(); ++k)
            parts[k] += widened[k] * widened[k];
    }

    template <typename Window>
    KORVATH_LANES_INLINE void load (const Window& window) noexcept
    {
        const double sums[] { window.fullSum, window.lowSum, window.midSum, window.highSum };
        for (size_t lane = 0; lane < 4; ++lane)
            parts[lane / width][lane % width] = sums[lane];
    }

    template <typename Window>
    KORVATH_LANES_INLINE void store (Window& window) const noexcept
    {
        window.fullSum = parts[0][0];
        window.lowSum = parts[1 / width][1 % width];
        window.midSum = parts[2 / width][2 % width];
        window.highSum = parts[3 / width][3 % width];
    }
};

/** The rest of the fused loop's state, kept in registers while it runs. */
template <typename Lanes>
struct FrontEndLoop
{
    float previousInput, previousOutput;
    Floats4 previousMono; // in every lane: the sample whose bands the cascade returns next
    PowerSums<Lanes> sums;
    ResonatorVector<Floats4> resonators;

    KORVATH_LANES_INLINE float blockDc (float x) noexcept
    {
        // A finite sample louder than any real over is measured as the loudest one, so that every level
        // taken from the mono signal comes back from a burst of any amplitude as it does after an over.
        if (std::abs (x) > loudestMeasuredSample && std::abs (x) <= FLT_MAX)
            x = std::copysign (loudestMeasuredSample, x);

        auto y = x - previousInput + 0.9993f * previousOutput;

        // A non-finite sample (a channel sum that overflowed among them) restarts the blocker instead of
        // latching it. So the mono signal is always finite and within twice the loudest measured sample,
        // and the tracker and analyser need no check of their own.
        if (! std::isfinite (y))
            x = y = 0.0f;

        previousInput = x;
        previousOutput = y;
        return y;
    }

    /** Takes the cascade's [anti-aliased, low, mid, high] of previousMono. */
    template <bool withResonators>
    KORVATH_LANES_INLINE void take (Floats4 bands, float& filtered) noexcept
    {
        filtered = bands[0];
        sums.add (__builtin_shufflevector (bands, previousMono, 4, 1, 2, 3));

        if constexpr (withResonators)
            resonators.process (previousMono);
    }
};
} // namespace analysis

using namespace analysis;

void AnalysisFrontEnd::prepare (int blockSize, const EnergyAnalyzer& analyser)
{
    const auto size = (size_t) std::max (blockSize, 1);
    filtered.assign (size, 0.0f);

    // A window ends at most once per window length, plus once at the very start.
    const auto windows = size / (size_t) std::max (analyser.windowLength, 1) + 2;
    completed.assign (windows, {});
    completedEnds.assign (windows, 0);
    completedCount = 0;
    blockMono = nullptr;
    blockLength = 0;
}

void AnalysisFrontEnd::process (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker,
                                PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept
{
    const auto n = buffer.getNumSamples();
    jassert (n > 0 && (size_t) n <= filtered.size() && ! tracker.frame.empty());
    const auto resonating = analyser.fundamentalHz > 0.0f;

#if KORVATH_FRONT_END_AVX2
    if (widestSimdBuild (highestBuild) != SimdBuild::baseline)
    {
        if (resonating)
            runAvx2<true> (buffer, mono, blocker, tracker, analyser);
        else
            runAvx2<false> (buffer, mono, blocker, tracker, analyser);
    }
    else
#endif
    {
        if (resonating)
            runBaseline<true> (buffer, mono, blocker, tracker, analyser);
        else
            runBaseline<false> (buffer, mono, blocker, tracker, analyser);
    }

    tracker.takeFiltered (filtered.data(), n);
}

template <typename Lanes, bool withResonators>
KORVATH_LANES_INLINE void AnalysisFrontEnd::run (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker,
                                                    PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept
{
    using Wide = typename Lanes::Wide;
    const auto n = buffer.getNumSamples();

    const auto channels = buffer.getNumChannels();
    const auto* const* channelData = buffer.getArrayOfReadPointers();

    if (channels == 2)
        mixDown<Wide, 2> (channelData, channels, n, mono);
    else if (channels == 1)
        mixDown<Wide, 1> (channelData, channels, n, mono);
    else
        mixDown<Wide, 0> (channelData, channels, n, mono);

    // Then the recursions.
    auto& bands = analyser.sections;
    const FrontEndSections firstSections { &tracker.antiAlias1, &bands[0], &bands[2], &bands[4] };
    const FrontEndSections secondSections { &tracker.antiAlias2, &bands[1], &bands[3], &bands[5] };
    typename Lanes::Cascade cascade (firstSections, secondSections);
    auto window = analyser.window;

    FrontEndLoop<Lanes> loop;
    loop.previousInput = blocker.previousInput;
    loop.previousOutput = blocker.previousOutput;
    loop.sums.load (window);
    loop.resonators = { frontEndResonators (analyser.resonatorCoeff), frontEndResonators (window.resonatorNewest),
                        frontEndResonators (window.resonatorPrevious) };

    const auto windowLength = analyser.windowLength;
    auto* out = filtered.data();
    completedCount = 0;

    const auto first = loop.blockDc (mono[0]);
    mono[0] = first;
    loop.previousMono = splat<Floats4> (first);
    cascade.start (loop.previousMono);

    // Sample j's bands are taken while sample j + 1 enters the cascade; the last sample's bands on
    // their own at the end.
    for (int j = 0; j < n;)
    {
        const auto begin = j;
        const auto end = std::min (n, j + (windowLength - window.count));

        for (const auto stop = std::min (end, n - 1); j < stop; ++j)
        {
            const auto y = loop.blockDc (mono[j + 1]);
            mono[j + 1] = y;
            const auto next = splat<Floats4> (y);
            loop.template take<withResonators> (cascade.step (next), out[j]);
            loop.previousMono = next;
        }

        if (end == n)
        {
            loop.template take<withResonators> (cascade.drain(), out[n - 1]);
            j = n;
        }

        window.count += end - begin;

        if constexpr (withResonators)
            window.resonatorCount += end - begin;

        if (window.count >= windowLength)
        {
            loop.sums.store (window);

            if constexpr (withResonators)
            {
                storeFrontEndResonators (loop.resonators.newest, window.resonatorNewest);
                storeFrontEndResonators (loop.resonators.previous, window.resonatorPrevious);
                loop.resonators.newest = loop.resonators.previous = Floats4 {};
            }

            completed[(size_t) completedCount] = window;
            completedEnds[(size_t) completedCount] = end;
            ++completedCount;

            window = {};
            loop.sums.load (window);
        }
    }

    loop.sums.store (window);

    if constexpr (withResonators)
    {
        storeFrontEndResonators (loop.resonators.newest, window.resonatorNewest);
        storeFrontEndResonators (loop.resonators.previous, window.resonatorPrevious);
    }

    open = window;
    blockMono = mono;
    blockLength = n;
    blocker.previousInput = loop.previousInput;
    blocker.previousOutput = loop.previousOutput;
    cascade.save (firstSections, secondSections);
}

template <bool withResonators>
void AnalysisFrontEnd::runBaseline (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker,
                                    PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept
{
    run<BaselineFrontEnd, withResonators> (buffer, mono, blocker, tracker, analyser);
}

#if KORVATH_FRONT_END_AVX2
template <bool withResonators>
KORVATH_AVX2_TARGET void AnalysisFrontEnd::runAvx2 (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker,
                                                    PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept
{
    run<Avx2FrontEnd, withResonators> (buffer, mono, blocker, tracker, analyser);
}
#endif

void AnalysisFrontEnd::finish (EnergyAnalyzer& analyser, float fundamentalHz) noexcept
{
    // Kept tuning: what the pass resonated stands. Stopped: the resonators are read again only
    // after the next tuning, which clears them.
    if (analyser.tune (fundamentalHz))
        rerunResonators (analyser);

    for (int k = 0; k < completedCount; ++k)
    {
        analyser.window = completed[(size_t) k];
        analyser.emit();
    }

    analyser.window = open;
    completedCount = 0;
}

void AnalysisFrontEnd::rerunResonators (const EnergyAnalyzer& analyser) noexcept
{
    // Retuned before the block: the resonators start from silence with the new tuning.
    ResonatorVector<Floats4> resonators { frontEndResonators (analyser.resonatorCoeff), Floats4 {}, Floats4 {} };
    auto start = 0;

    for (int k = 0; k <= completedCount; ++k)
    {
        auto& window = k < completedCount ? completed[(size_t) k] : open;
        const auto end = k < completedCount ? completedEnds[(size_t) k] : blockLength;

        for (auto j = start; j < end; ++j)
            resonators.process (splat<Floats4> (blockMono[j]));

        storeFrontEndResonators (resonators.newest, window.resonatorNewest);
        storeFrontEndResonators (resonators.previous, window.resonatorPrevious);
        window.resonatorCount = end - start;
        resonators.newest = resonators.previous = Floats4 {};
        start = end;
    }
}
} // namespace korvath::dsp

