/*
 * A four-lane form of the band-split saturator that processes a stereo or mono block in place,
 * with left and right side by side in each vector. For each sample, SplitPass runs four paired
 * biquad sections to separate the band from the rest. It then up-samples the band through allpass
 * stages whose coefficients the constructor takes from the JUCE half-band design. The curve shapes
 * whole chunks, and MixPass then down-samples, removes DC and cross-fades with the dry input. All
 * filter state sits in state, which is copied into locals for each block and written back. reset
 * overwrites the split coefficients, so setSplit must follow it.
 */
#include "engine/dsp/SaturatorKernel.h"

#include "engine/dsp/CpuFeatures.h"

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

// Lanes 0 and 1 (left, right) get the first value and lanes 2 and 3 the second: low-pass against
// high-pass in the split, and direct against delayed path in the half-band stages.
Floats pairOf (float direct, float delayed) noexcept
{
    return Floats { direct, direct, delayed, delayed };
}

/** The block runs in chunks of lane frames on the stack, in three passes: the recursive split and
    up-sampler, the curve (no recursion, so many frames are in flight at once), and the recursive
    down-sampler, DC blocker and cross-fade. The two recursive passes of neighbouring chunks share
    one loop, so that their independent recursions overlap. */
constexpr int chunkFrames = 64;

/** The split and the up-sampler, frame by frame, on state held in locals. */
struct SplitPass
{
    // Copies the split sections and up-sampler stages into members so the loop works on locals;
    // storeTo writes them back.
    explicit SplitPass (const SaturatorKernel::State& state) noexcept
        : split0 (state.split[0]), split1 (state.split[1]), split2 (state.split[2]), split3 (state.split[3]), up (state.up)
    {
    }

    KORVATH_SATURATOR_INLINE void step (float left, float right, Floats& oversampled, Floats& rest) noexcept
    {
        // Lanes 0 and 1 low-pass left and right at the lower edge while lanes 2 and 3 high-pass
        // them, giving {low L, low R, above L, above R}.
        const auto lowAndAbove = split1.process (split0.process (Lanes::sanitised (Floats { left, right, left, right })));
        // The above-lo pair is copied into both halves. The upper-edge sections then give the band
        // in lanes 0 and 1 and the part above the upper edge in lanes 2 and 3.
        const auto midAndHigh = split3.process (split2.process (__builtin_shufflevector (lowAndAbove, lowAndAbove, 2, 3, 2, 3)));
        // Lanes 0 and 1 of rest are low plus high; only these two lanes reach the output.
        rest = lowAndAbove + __builtin_shufflevector (midAndHigh, midAndHigh, 2, 3, 2, 3);
        oversampled = SaturatorKernel::upSample (up, midAndHigh);
    }

    void storeTo (SaturatorKernel::State& state) const noexcept
    {
        state.split = { split0, split1, split2, split3 };
        state.up = up;
    }

    Lanes::Section split0, split1, split2, split3;
    std::array<Lanes::Allpass, 3> up;
};

/** The down-sampler, DC blocker and cross-fade, frame by frame, on state held in locals. */
struct MixPass
{
    // mix starts at settings.mix and gains settings.mixStep per frame.
    MixPass (const SaturatorKernel::State& state, const SaturatorKernel::Settings& settings) noexcept
        : down (state.down), delay (state.downDelay), dcInput (state.dcInput), dcOutput (state.dcOutput),
          dcCoeff (settings.dcCoeff), step (settings.mixStep), mix (settings.mix)
    {
    }

    KORVATH_SATURATOR_INLINE void process (float& left, float& right, Floats shaped, Floats rest) noexcept
    {
        const auto band = SaturatorKernel::downSample (down, delay, shaped);
        // A one-pole DC blocker for each lane: y = x - x1 + dcCoeff x y1.
        const auto y = band - dcInput + dcCoeff * dcOutput;
        dcInput = band;
        dcOutput = y;

        // mix is incremented before use, so the first frame already gets mix + step and the last
        // gets mix + n x step.
        mix += step;
        const Floats dry { left, right, left, right };
        // A linear cross-fade from dry to band + rest; only lanes 0 and 1 are written out.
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

// Applies drive, curve and make-up to one group. The frames are shaped together, framesPerPart at
// a time, so independent frames fill the vector units.
template <int curve, size_t framesPerPart, size_t frames>
KORVATH_SATURATOR_INLINE void shapeGroup (Floats* group, float drive, float makeUp, const SaturatorCurves<BlockTanh>& curves) noexcept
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

// Whole groups run first, then single frames: with groupFrames 4 and n = 10 that is two groups and
// two single frames.
template <int curve, typename Grouping>
KORVATH_SATURATOR_INLINE void shapeFrames (Floats* frames, int n, const SaturatorKernel::Settings& settings) noexcept
{
    // The curve constants are built once per chunk.
    const SaturatorCurves<BlockTanh> curves (settings.drive);
    int i = 0;
    for (; i + (int) Grouping::groupFrames <= n; i += (int) Grouping::groupFrames)
        shapeGroup<curve, Grouping::framesPerPart, Grouping::groupFrames> (frames + i, settings.drive, settings.makeUp, curves);
    for (; i < n; ++i)
        shapeGroup<curve, 1, 1> (frames + i, settings.drive, settings.makeUp, curves);
}

template <int curve, typename Grouping>
KORVATH_SATURATOR_INLINE float runFrames (SaturatorKernel::State& state, float* left, float* right, int n,
                                          const SaturatorKernel::Settings& settings) noexcept
{
    // Two chunk slots, chosen by c: the split fills one while the other, already shaped, is mixed.
    Floats oversampled[2][chunkFrames], rest[2][chunkFrames];
    SplitPass split (state);
    MixPass mix (state, settings);

    // Chunk c is split while chunk c - 1, already shaped, is mixed.
    int previous = -1;
    for (int start = 0, c = 0; start < n; start += chunkFrames, c ^= 1)
    {
        const auto count = std::min (chunkFrames, n - start);
        auto* up = oversampled[c];
        auto* low = rest[c];
        // The first chunk has nothing shaped before it, so it is only split.
        if (previous < 0)
        {
            for (int i = 0; i < count; ++i)
                split.step (left[start + i], right[start + i], up[i], low[i]);
        }
        else
        {
            // The previous chunk is always full; this one may be shorter.
            const auto* shaped = oversampled[c ^ 1];
            const auto* shapedRest = rest[c ^ 1];
            for (int i = 0; i < count; ++i)
            {
                split.step (left[start + i], right[start + i], up[i], low[i]);
                mix.process (left[previous + i], right[previous + i], shaped[i], shapedRest[i]);
            }
            // When this chunk is short, the rest of the previous full chunk is mixed here. With n
            // = 150, chunks start at 0, 64 and 128; at 128, frames 64 .. 85 are mixed alongside
            // the split of 128 .. 149, then frames 86 .. 127 are mixed alone.
            for (int i = count; i < chunkFrames; ++i)
                mix.process (left[previous + i], right[previous + i], shaped[i], shapedRest[i]);
        }
        // Shaping needs the whole chunk split, so it runs after the loop; the next iteration, or
        // the final loop, mixes the result.
        shapeFrames<curve, Grouping> (up, count, settings);
        previous = start;
    }

    // The slot of the last chunk is the parity of its index: n = 150 ends in chunk 2, which is
    // slot 0.
    const auto* shaped = oversampled[((n - 1) / chunkFrames) & 1];
    const auto* shapedRest = rest[((n - 1) / chunkFrames) & 1];
    for (int i = 0; previous + i < n; ++i)
        mix.process (left[previous + i], right[previous + i], shaped[i], shapedRest[i]);

    // Writes the locals back; the returned mix is the value at which the cross-fade ended.
    split.storeTo (state);
    mix.storeTo (state);
    return mix.mix;
}

using Build = SaturatorKernel::Build;

// Baseline grouping: two frames per group, one frame per part.
template <int curve>
float runBaseline (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings) noexcept
{
    return runFrames<curve, Grouping<2, 1>> (state, left, right, n, settings);
}

#if KORVATH_HAS_AVX2_PATH
// AVX2 grouping: four frames per group, one frame per part.
template <int curve>
KORVATH_AVX2_TARGET float runAvx2 (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings) noexcept
{
    return runFrames<curve, Grouping<4, 1>> (state, left, right, n, settings);
}
#endif

#if KORVATH_SATURATOR_HAS_AVX512_PATH
// AVX-512 grouping: four frames per group, two frames per part.
template <int curve>
KORVATH_SATURATOR_AVX512_TARGET float runAvx512 (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings) noexcept
{
    return runFrames<curve, Grouping<4, 2>> (state, left, right, n, settings);
}
#endif

// Takes the widest build that is both requested and available: AVX-512 only when asked for, AVX2
// for any build other than baseline, and baseline otherwise.
template <int curve>
float run (SaturatorKernel::State& state, float* left, float* right, int n, const SaturatorKernel::Settings& settings, Build build) noexcept
{
   #if KORVATH_SATURATOR_HAS_AVX512_PATH
    if (build == Build::avx512 && SaturatorKernel::canRun (Build::avx512))
        return runAvx512<curve> (state, left, right, n, settings);
   #endif
   #if KORVATH_HAS_AVX2_PATH
    if (build != Build::baseline && SaturatorKernel::canRun (Build::avx2))
        return runAvx2<curve> (state, left, right, n, settings);
   #endif
    // build goes unused when neither wide path is compiled in.
    juce::ignoreUnused (build);
    return runBaseline<curve> (state, left, right, n, settings);
}

/** Lane values of b in channel 0's lanes, of a in channel 1's. */
Floats channelZeroFrom (Floats a, Floats b) noexcept
{
    // Indices 0 and 2 take lanes 0 and 2 of b, and indices 5 and 7 take lanes 1 and 3 of a, giving
    // {b0, a1, b2, a3}.
    return __builtin_shufflevector (b, a, 0, 5, 2, 7);
}
} // namespace

SaturatorKernel::SaturatorKernel()
{
    // The same transition widths and stopband levels as juce::dsp::Oversampling's first 2x stage.
    const auto upCoefficients = halfBandCoefficients (0.12f * 0.5f, -70.0f);
    const auto downCoefficients = halfBandCoefficients (0.15f * 0.5f, -60.0f);
    // The lane layout below needs exactly five up-sampler coefficients, three direct and two
    // delayed, and four down-sampler coefficients, two of each.
    jassert (upCoefficients.size() == 5 && downCoefficients.size() == 4);

    // Direct path stages first, as JUCE splits them: the direct path gets the odd one.
    state.up[0].alpha = pairOf (upCoefficients[0], upCoefficients[3]);
    state.up[1].alpha = pairOf (upCoefficients[1], upCoefficients[4]);
    // The third up stage has a direct coefficient only; its delayed lanes get 0.
    state.up[2].alpha = pairOf (upCoefficients[2], 0.0f);
    state.down[0].alpha = pairOf (downCoefficients[0], downCoefficients[2]);
    state.down[1].alpha = pairOf (downCoefficients[1], downCoefficients[3]);
    // Clears the states; reset leaves the half-band coefficients set above untouched.
    reset();
}

// Zeroes every state. The split sections are rebuilt whole, so their coefficients are lost until
// setSplit runs again, while the half-band stages keep their alpha.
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

// Each edge gets two identical sections, low-pass in lanes 0 and 1 and high-pass in lanes 2 and 3.
// Only the coefficients change, so the running states carry on.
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

// Runs after every block, on the half-band stages only.
void SaturatorKernel::snapHalfBandStates (State& s) noexcept
{
    for (auto& stage : s.up)
        stage.state = Lanes::snappedToZero (stage.state);
    for (auto& stage : s.down)
        stage.state = Lanes::snappedToZero (stage.state);
}

// Baseline always runs and AVX2 asks cpuHasAvx2. Any other build needs AVX-512F and AVX-512VL at
// run time, and it is refused when that path is not compiled in.
bool SaturatorKernel::canRun (Build build) noexcept
{
    if (build == Build::baseline)
        return true;
    if (build == Build::avx2)
        return cpuHasAvx2();
   #if KORVATH_SATURATOR_HAS_AVX512_PATH
    // __builtin_cpu_init prepares the CPU data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0;
   #else
    return false;
   #endif
}

// channels[0] must be valid. With one channel, right aliases left, so the block is processed as
// identical left and right signals.
float SaturatorKernel::process (float* const* channels, int numChannels, int numSamples, const Settings& settings, Build build) noexcept
{
    // A copy of the state before the block, used to restore the lanes of channel 1 after a mono
    // block.
    const auto before = state;
    auto* left = channels[0];
    auto* right = numChannels > 1 ? channels[1] : channels[0];

    float mix;
    // A curve outside 1 .. 4 uses curve 0.
    switch (settings.curve)
    {
        case 1: mix = run<1> (state, left, right, numSamples, settings, build); break;
        case 2: mix = run<2> (state, left, right, numSamples, settings, build); break;
        case 3: mix = run<3> (state, left, right, numSamples, settings, build); break;
        case 4: mix = run<4> (state, left, right, numSamples, settings, build); break;
        default: mix = run<0> (state, left, right, numSamples, settings, build); break;
    }

    // A mono block leaves the other channel's states as they were.
    if (numChannels < 2)
    {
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
    }

    // Snapping comes after the mono restore, so the restored lanes are snapped too.
    snapHalfBandStates (state);
    return mix;
}
} // namespace korvath::dsp
