#include "engine/stages/SaturatorKernel.h"

#include <juce_dsp/juce_dsp.h>

namespace korvath::dsp
{
namespace
{
using Lanes = SaturatorLanes;
using Floats = Lanes::Floats;

/** The allpass coefficients of one direction: the direct path's, then the delayed path's after its
    leading pure delay, as juce::dsp::Oversampling2TimesPolyphaseIIR collects them. */
std::vector<float> halfBandCoefficients (float transitionWidth, float stopbandDb)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> coefficients;
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return coefficients;
}

Floats pairOf (float direct, float delayed) noexcept
{
    return Floats { direct, direct, delayed, delayed };
}

/** The block runs in chunks of lane frames on the stack, in three passes: the recursive split and
    up-sampler, the curve (no recursion, so many frames are in flight at once), and the recursive
    down-sampler, DC blocker and cross-fade. The two recursive passes of neighbouring chunks share
    one loop, so that their independent recursions overlap. */
constexpr int chunkFrames = 64;

/** The split and the up-sampler, frame by frame, on state held in locals. With withSplitSum, the
    unused lanes 2 and 3 of rest carry the split's whole sum, low + mid + high, of the two channels. */
template <bool withSplitSum>
struct SplitPass
{
    explicit SplitPass (const SaturatorKernel::State& state) noexcept
        : split0 (state.split[0]), split1 (state.split[1]), split2 (state.split[2]), split3 (state.split[3]), up (state.up)
    {
    }

    /** A chunk of count frames is split in three parts: fill, steady (frames 0 to steadyFrames (count)
        - 1, one per call, in the caller's loop) and drain. This pass has no pipeline to fill. */
    KORVATH_LANES_INLINE void fill (const float*, const float*, int, Floats*, Floats*) noexcept {}
    static constexpr int steadyFrames (int count) noexcept { return count; }
    KORVATH_LANES_INLINE void drain (const float*, const float*, int, Floats*, Floats*) noexcept {}

    KORVATH_LANES_INLINE void steady (int i, const float* left, const float* right, Floats* oversampled, Floats* rest) noexcept
    {
        const auto lowAndAbove = split1.process (split0.process (Lanes::splitInput (Floats { left[i], right[i], left[i], right[i] })));
        const auto midAndHigh = split3.process (split2.process (__builtin_shufflevector (lowAndAbove, lowAndAbove, 2, 3, 2, 3)));
        rest[i] = lowAndAbove + __builtin_shufflevector (midAndHigh, midAndHigh, 2, 3, 2, 3);
        if constexpr (withSplitSum)
        {
            const auto sum = rest[i] + __builtin_shufflevector (midAndHigh, midAndHigh, 0, 1, 0, 1);
            rest[i] = __builtin_shufflevector (rest[i], sum, 0, 1, 4, 5);
        }
        oversampled[i] = SaturatorKernel::upSample (up, midAndHigh);
    }

    void storeTo (SaturatorKernel::State& state) const noexcept
    {
        state.split = { split0, split1, split2, split3 };
        state.up = up;
    }

    Lanes::Section split0, split1, split2, split3;
    std::array<Lanes::Allpass, 3> up;
};

/** The split and the up-sampler for AVX-512, skewed in time. The split's four cascaded section
    pairs fill one vector of sixteen lanes, the up-sampler's three allpass stages another: at step t
    split pair k works on frame t - k and up-sampler stage j on frame t - 3 - j, each fed by the
    output of the stage before it at the previous step (the split's second pair's upper half, the
    part above the lower edge, into both halves of the third). Each lane still does exactly its
    scalar stage's operations on the same values. The pipeline fills and drains within each chunk;
    in those steps the lanes of stages with no frame keep their state. */
struct SkewedSplitPass
{
    using Wide = float __attribute__ ((vector_size (64)));
    using WideBits = std::int32_t __attribute__ ((vector_size (64)));
    static constexpr int splitDepth = 3;
    static constexpr int depth = splitDepth + 2;

    explicit SkewedSplitPass (const SaturatorKernel::State& state) noexcept
    {
        const auto& q = state.split;
        const auto& u = state.up;
        const auto join = [] (Wide& wide, const Floats (&parts)[4])
        {
            for (int lane = 0; lane < 16; ++lane)
                wide[lane] = parts[lane / 4][lane % 4];
        };
        join (b0, { q[0].b0, q[1].b0, q[2].b0, q[3].b0 });
        join (b1, { q[0].b1, q[1].b1, q[2].b1, q[3].b1 });
        join (b2, { q[0].b2, q[1].b2, q[2].b2, q[3].b2 });
        join (a1, { q[0].a1, q[1].a1, q[2].a1, q[3].a1 });
        join (a2, { q[0].a2, q[1].a2, q[2].a2, q[3].a2 });
        join (s1, { q[0].s1, q[1].s1, q[2].s1, q[3].s1 });
        join (s2, { q[0].s2, q[1].s2, q[2].s2, q[3].s2 });
        join (upAlpha, { u[0].alpha, u[1].alpha, u[2].alpha, Floats {} });
        join (upState, { u[0].state, u[1].state, u[2].state, Floats {} });
    }

    /** Filling: stage k takes part from step k on. */
    KORVATH_LANES_INLINE void fill (const float* left, const float* right, int count, Floats* oversampled, Floats* rest) noexcept
    {
        for (int t = 0; t < depth; ++t)
            maskedStep (left, right, count, t, oversampled, rest);
    }

    static constexpr int steadyFrames (int count) noexcept { return count > depth ? count - depth : 0; }

    /** Step i + depth takes frame i + depth in and gives frame i out. */
    KORVATH_LANES_INLINE void steady (int i, const float* left, const float* right, Floats* oversampled, Floats* rest) noexcept
    {
        const auto t = i + depth;
        step (Floats { left[t], right[t], left[t], right[t] });
        emitRest (t - splitDepth, rest);
        emitOversampled (i, oversampled);
    }

    /** Draining: stage k takes part until the chunk's last frame has passed it. */
    KORVATH_LANES_INLINE void drain (const float* left, const float* right, int count, Floats* oversampled, Floats* rest) noexcept
    {
        for (int t = std::max (depth, count); t < count + depth; ++t)
            maskedStep (left, right, count, t, oversampled, rest);
    }

    void storeTo (SaturatorKernel::State& state) const noexcept
    {
        for (size_t k = 0; k < 4; ++k)
            for (size_t lane = 0; lane < 4; ++lane)
            {
                state.split[k].s1[lane] = s1[4 * k + lane];
                state.split[k].s2[lane] = s2[4 * k + lane];
                if (k < 3)
                    state.up[k].state[lane] = upState[4 * k + lane];
            }
    }

private:
    KORVATH_LANES_INLINE void step (Floats x) noexcept
    {
        lowDelayed2 = lowDelayed1;
        lowDelayed1 = __builtin_shufflevector (outputs, outputs, 4, 5, 6, 7);
        const auto clean = Lanes::splitInput (x);
        const auto in = __builtin_shufflevector (Wide { clean[0], clean[1], clean[2], clean[3] }, outputs,
                                                 0, 1, 2, 3, 16, 17, 18, 19, 22, 23, 22, 23, 24, 25, 26, 27);
        outputs = b0 * in + s1;
        s1 = b1 * in - a1 * outputs + s2;
        s2 = b2 * in - a2 * outputs;

        // The band (lanes 0, 1 of the last pair) into both paths of the first stage.
        previousUpOutputs = upOutputs;
        const auto upIn = __builtin_shufflevector (outputs, upOutputs, 12, 13, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 28, 29, 30, 31);
        upOutputs = upAlpha * upIn + upState;
        upState = upIn - upAlpha * upOutputs;
    }

    /** A filling or draining step: stages with no frame at step t keep their state; the outputs
        that belong to frames of the chunk are given out. */
    KORVATH_LANES_INLINE void maskedStep (const float* left, const float* right, int count, int t, Floats* oversampled, Floats* rest) noexcept
    {
        const auto takesPart = [count] (int frame) { return frame >= 0 && frame < count ? -1 : 0; };
        WideBits splitActive {}, upActive {};
        for (int lane = 0; lane < 16; ++lane)
        {
            splitActive[lane] = takesPart (t - lane / 4);
            upActive[lane] = takesPart (t - splitDepth - lane / 4);
        }

        const auto keptS1 = s1, keptS2 = s2, keptUpState = upState;
        step (t < count ? Floats { left[t], right[t], left[t], right[t] } : Floats {});
        s1 = (Wide) ((splitActive & (WideBits) s1) | (~splitActive & (WideBits) keptS1));
        s2 = (Wide) ((splitActive & (WideBits) s2) | (~splitActive & (WideBits) keptS2));
        upState = (Wide) ((upActive & (WideBits) upState) | (~upActive & (WideBits) keptUpState));

        if (takesPart (t - splitDepth) != 0)
            emitRest (t - splitDepth, rest);
        if (takesPart (t - depth) != 0)
            emitOversampled (t - depth, oversampled);
    }

    /** The last split pair's output holds frame i's high part; its low part left the second pair
        two steps ago. */
    KORVATH_LANES_INLINE void emitRest (int i, Floats* rest) noexcept
    {
        rest[i] = lowDelayed2 + __builtin_shufflevector (outputs, outputs, 14, 15, 14, 15);
    }

    /** The third stage's direct path has frame i's even sample; the second stage's delayed path
        gave its odd one a step before. */
    KORVATH_LANES_INLINE void emitOversampled (int i, Floats* oversampled) noexcept
    {
        oversampled[i] = __builtin_shufflevector (upOutputs, previousUpOutputs, 8, 9, 22, 23);
    }

    Wide b0, b1, b2, a1, a2, s1, s2, outputs {};
    Wide upAlpha, upState, upOutputs {}, previousUpOutputs {};
    Floats lowDelayed1 {}, lowDelayed2 {};
};

/** The down-sampler, DC blocker and cross-fade, frame by frame, on state held in locals. The dry side
    of the fade is the input, or with fromSplitSum the split's sum that SplitPass<true> leaves in rest. */
template <bool fromSplitSum>
struct MixPass
{
    MixPass (const SaturatorKernel::State& state, const SaturatorKernel::Settings& settings) noexcept
        : down (state.down), delay (state.downDelay), dcInput (state.dcInput), dcOutput (state.dcOutput),
          dcCoeff (settings.dcCoeff), step (settings.mixStep), mix (settings.mix)
    {
    }

    KORVATH_LANES_INLINE void process (float& left, float& right, Floats shaped, Floats rest) noexcept
    {
        const auto band = SaturatorKernel::downSample (down, delay, shaped);
        const auto y = band - dcInput + dcCoeff * dcOutput;
        dcInput = band;
        dcOutput = y;

        mix += step;
        // The input held as the split took it: beyond the split's range, the processed signal would
        // cancel against the input to nothing.
        auto dry = Lanes::held (Floats { left, right, left, right });
        if constexpr (fromSplitSum)
            dry = __builtin_shufflevector (rest, rest, 2, 3, 2, 3);
        const auto out = dry + mix * (y + rest - dry);
        // Right first: a mono block passes the one channel as both, and left must end up right.
        right = out[1];
        left = out[0];
    }

    void storeTo (SaturatorKernel::State& state) const noexcept
    {
        state.down = down;
        state.downDelay = delay;
        state.dcInput = dcInput;
        state.dcOutput = dcOutput;
    }

    std::array<Lanes::Allpass, 2> down;
    Floats delay, dcInput, dcOutput;
    float dcCoeff, step, mix;
};

template <int curve, size_t framesPerPart, size_t frames>
KORVATH_LANES_INLINE void shapeGroup (Floats* group, float drive, float makeUp, const SaturatorCurves<BlockTanh>& curves) noexcept
{
    Floats x[frames];
    KORVATH_SATURATOR_UNROLL
    for (size_t f = 0; f < frames; ++f)
        x[f] = drive * group[f];
    Lanes::shape<curve, framesPerPart> (x, curves);
    KORVATH_SATURATOR_UNROLL
    for (size_t f = 0; f < frames; ++f)
        group[f] = x[f] * makeUp;
}

/** How a build steps through the curve: groups of groupFrames frames, framesPerPart per double vector. */
template <size_t groupFramesValue, size_t framesPerPartValue>
struct Grouping
{
    static constexpr auto groupFrames = groupFramesValue;
    static constexpr auto framesPerPart = framesPerPartValue;
};

template <int curve, typename Grouping>
KORVATH_LANES_INLINE void shapeFrames (Floats* frames, int n, const SaturatorKernel::Settings& settings,
                                       const SaturatorCurves<BlockTanh>& curves) noexcept
{
    int i = 0;
    for (; i + (int) Grouping::groupFrames <= n; i += (int) Grouping::groupFrames)
        shapeGroup<curve, Grouping::framesPerPart, Grouping::groupFrames> (frames + i, settings.drive, settings.makeUp, curves);
    for (; i < n; ++i)
        shapeGroup<curve, 1, 1> (frames + i, settings.drive, settings.makeUp, curves);
}

template <int curve, typename Grouping, typename Split, bool fromSplitSum = false>
KORVATH_LANES_INLINE float runFrames (SaturatorKernel::State& state, float* left, float* right, int n,
                                          const SaturatorKernel::Settings& settings) noexcept
{
    Floats oversampled[2][chunkFrames], rest[2][chunkFrames];
    Split split (state);
    MixPass<fromSplitSum> mix (state, settings);
    // The drive holds for the whole run, and the tube curve's bias costs a double tanh and atanh.
    const SaturatorCurves<BlockTanh> curves (settings.drive);

    // Chunk c is split while chunk c - 1, already shaped, is mixed.
    int previous = -1;
    for (int start = 0, c = 0; start < n; start += chunkFrames, c ^= 1)
    {
        const auto count = std::min (chunkFrames, n - start);
        const auto* shaped = oversampled[c ^ 1];
        const auto* shapedRest = rest[c ^ 1];
        auto* chunkLeft = left + start;
        auto* chunkRight = right + start;
        auto* mixedLeft = left + previous;
        auto* mixedRight = right + previous;
        split.fill (chunkLeft, chunkRight, count, oversampled[c], rest[c]);
        const auto steady = Split::steadyFrames (count);
        if (previous < 0)
        {
            for (int i = 0; i < steady; ++i)
                split.steady (i, chunkLeft, chunkRight, oversampled[c], rest[c]);
        }
        else
        {
            for (int i = 0; i < steady; ++i)
            {
                split.steady (i, chunkLeft, chunkRight, oversampled[c], rest[c]);
                mix.process (mixedLeft[i], mixedRight[i], shaped[i], shapedRest[i]);
            }
            // The previous chunk is always full; this one may be shorter.
            for (int i = steady; i < chunkFrames; ++i)
                mix.process (mixedLeft[i], mixedRight[i], shaped[i], shapedRest[i]);
        }
        split.drain (chunkLeft, chunkRight, count, oversampled[c], rest[c]);

        shapeFrames<curve, Grouping> (oversampled[c], count, settings, curves);
        previous = start;
    }

    const auto* shaped = oversampled[((n - 1) / chunkFrames) & 1];
    const auto* shapedRest = rest[((n - 1) / chunkFrames) & 1];
    for (int i = 0; previous + i < n; ++i)
        mix.process (left[previous + i], right[previous + i], shaped[i], shapedRest[i]);

    split.storeTo (state);
    mix.storeTo (state);
    return mix.mix;
}

using Build = SaturatorKernel::Build;

template <int curve>
float runBaseline (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings) noexcept
{
    // Fades against the split's sum are short and rare: they take the baseline build only.
    if (settings.fadeFromSplitSum)
        return runFrames<curve, Grouping<2, 1>, SplitPass<true>, true> (state, left, right, n, settings);
    return runFrames<curve, Grouping<2, 1>, SplitPass<false>> (state, left, right, n, settings);
}

#if KORVATH_HAS_AVX2_PATH
template <int curve>
KORVATH_AVX2_TARGET float runAvx2 (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings) noexcept
{
    return runFrames<curve, Grouping<4, 1>, SplitPass<false>> (state, left, right, n, settings);
}
#endif

#if KORVATH_HAS_AVX512_PATH
template <int curve>
KORVATH_AVX512_TARGET float runAvx512 (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings) noexcept
{
    return runFrames<curve, Grouping<8, 2>, SkewedSplitPass> (state, left, right, n, settings);
}
#endif

template <int curve>
float run (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings, Build build) noexcept
{
   #if KORVATH_HAS_AVX512_PATH
    if (build == Build::avx512 && ! settings.fadeFromSplitSum && SaturatorKernel::canRun (Build::avx512))
        return runAvx512<curve> (state, left, right, n, settings);
   #endif
   #if KORVATH_HAS_AVX2_PATH
    if (build != Build::baseline && ! settings.fadeFromSplitSum && SaturatorKernel::canRun (Build::avx2))
        return runAvx2<curve> (state, left, right, n, settings);
   #endif
    juce::ignoreUnused (build);
    return runBaseline<curve> (state, left, right, n, settings);
}

/** Lane values of b in channel 0's lanes, of a in channel 1's. */
Floats channelZeroFrom (Floats a, Floats b) noexcept
{
    return __builtin_shufflevector (b, a, 0, 5, 2, 7);
}
} // namespace

SaturatorKernel::SaturatorKernel()
{
    // The same transition widths and stopband levels as juce::dsp::Oversampling's first 2x stage.
    const auto upCoefficients = halfBandCoefficients (0.12f * 0.5f, -70.0f);
    const auto downCoefficients = halfBandCoefficients (0.15f * 0.5f, -60.0f);
    jassert (upCoefficients.size() == 5 && downCoefficients.size() == 4);

    // Direct path stages first, as JUCE splits them: the direct path gets the odd one.
    state.up[0].alpha = pairOf (upCoefficients[0], upCoefficients[3]);
    state.up[1].alpha = pairOf (upCoefficients[1], upCoefficients[4]);
    state.up[2].alpha = pairOf (upCoefficients[2], 0.0f);
    state.down[0].alpha = pairOf (downCoefficients[0], downCoefficients[2]);
    state.down[1].alpha = pairOf (downCoefficients[1], downCoefficients[3]);
    reset();
}

void SaturatorKernel::reset() noexcept
{
    const auto zero = Floats {};
    for (auto& section : state.split)
        section = { Lanes::splat (1.0f), zero, zero, zero, zero, zero, zero };
    for (auto& stage : state.up)
        stage.state = zero;
    for (auto& stage : state.down)
        stage.state = zero;
    state.downDelay = state.dcInput = state.dcOutput = zero;
}

void SaturatorKernel::primeSplit (float left, float right) noexcept
{
    // Each section's state for a constant input x: its output is x times its gain at 0 Hz (taken as 0
    // where float coefficients leave no usable gain).
    const auto prime = [] (Lanes::Section& section, Floats x)
    {
        const auto dcGain = Lanes::sanitised ((section.b0 + section.b1 + section.b2) / (1.0f + section.a1 + section.a2));
        const auto y = dcGain * x;
        section.s2 = section.b2 * x - section.a2 * y;
        section.s1 = section.b1 * x - section.a1 * y + section.s2;
        return y;
    };
    const auto input = Lanes::splitInput (Floats { left, right, left, right });
    const auto lowAndAbove = prime (state.split[1], prime (state.split[0], input));
    prime (state.split[3], prime (state.split[2], __builtin_shufflevector (lowAndAbove, lowAndAbove, 2, 3, 2, 3)));
}

void SaturatorKernel::setSplit (const TransposedSection& lowPassLo, const TransposedSection& highPassLo,
                                const TransposedSection& lowPassHi, const TransposedSection& highPassHi) noexcept
{
    const auto design = [] (Lanes::Section& lanes, const TransposedSection& low, const TransposedSection& high)
    {
        lanes.b0 = pairOf (low.b0, high.b0);
        lanes.b1 = pairOf (low.b1, high.b1);
        lanes.b2 = pairOf (low.b2, high.b2);
        lanes.a1 = pairOf (low.a1, high.a1);
        lanes.a2 = pairOf (low.a2, high.a2);
    };
    design (state.split[0], lowPassLo, highPassLo);
    design (state.split[1], lowPassLo, highPassLo);
    design (state.split[2], lowPassHi, highPassHi);
    design (state.split[3], lowPassHi, highPassHi);
}

void SaturatorKernel::snapHalfBandStates (State& s) noexcept
{
    for (auto& stage : s.up)
        stage.state = Lanes::snappedToZero (stage.state);
    for (auto& stage : s.down)
        stage.state = Lanes::snappedToZero (stage.state);
}

float SaturatorKernel::process (float* const* channels, int numChannels, int numSamples, const Settings& settings, Build build) noexcept
{
    auto* left = channels[0];
    auto* right = numChannels > 1 ? channels[1] : channels[0];
    const auto runCurve = [&]
    {
        switch (settings.curve)
        {
            case 1: return run<1> (state, left, right, numSamples, settings, build);
            case 2: return run<2> (state, left, right, numSamples, settings, build);
            case 3: return run<3> (state, left, right, numSamples, settings, build);
            case 4: return run<4> (state, left, right, numSamples, settings, build);
            default: return run<0> (state, left, right, numSamples, settings, build);
        }
    };

    if (numChannels > 1)
    {
        const auto mix = runCurve();
        snapHalfBandStates (state);
        return mix;
    }

    // A mono block leaves the other channel's states as they were: only it needs a copy of them.
    const auto before = state;
    const auto mix = runCurve();
    for (size_t k = 0; k < state.split.size(); ++k)
    {
        state.split[k].s1 = channelZeroFrom (before.split[k].s1, state.split[k].s1);
        state.split[k].s2 = channelZeroFrom (before.split[k].s2, state.split[k].s2);
    }
    for (size_t k = 0; k < state.up.size(); ++k)
        state.up[k].state = channelZeroFrom (before.up[k].state, state.up[k].state);
    for (size_t k = 0; k < state.down.size(); ++k)
        state.down[k].state = channelZeroFrom (before.down[k].state, state.down[k].state);
    state.downDelay = channelZeroFrom (before.downDelay, state.downDelay);
    state.dcInput = channelZeroFrom (before.dcInput, state.dcInput);
    state.dcOutput = channelZeroFrom (before.dcOutput, state.dcOutput);

    snapHalfBandStates (state);
    return mix;
}
} // namespace korvath::dsp
