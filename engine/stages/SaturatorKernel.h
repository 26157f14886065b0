#pragma once

#include "engine/simd/CpuFeatures.h"
#include "engine/stages/SaturatorLanes.h"
#include "engine/blocks/TransposedSection.h"

#include <array>

namespace korvath::dsp
{
/** The saturator's per-sample work for both channels at once: band split, 2x up-sampling, the
    curve, down-sampling, DC blocker and cross-fade in one pass over the block.

    Every stage keeps four lanes. The split runs as four sections of [left, right, left, right]:
    the low-pass and high-pass at the lower edge side by side, then the two at the upper edge on the
    part above it. The up-sampler's direct and delayed allpass paths run side by side as well, so
    its output is the frame [even left, even right, odd left, odd right], which the curve shapes in
    one go and the down-sampler takes in the same layout. The AVX-512 build also stacks the split's
    four sections, and the up-sampler's three stages, into one register each, skewed in time. Each
    lane does exactly the operations of the scalar sections, curves and juce::dsp::Oversampling's
    2x polyphase IIR (half-band, normal quality), so every build gives the same output to the bit. */
class SaturatorKernel
{
public:
    using Floats = SaturatorLanes::Floats;

    /** Lane states; the lanes of channel 0 are 0 and 2, those of channel 1 are 1 and 3. */
    struct State
    {
        std::array<SaturatorLanes::Section, 4> split;
        std::array<SaturatorLanes::Allpass, 3> up;
        std::array<SaturatorLanes::Allpass, 2> down;
        Floats downDelay, dcInput, dcOutput;
    };

    /** What one block needs besides the samples. The output is dry + mix x (processed - dry), with
        mix stepping by mixStep before each sample; dry is the input, or with fadeFromSplitSum the
        split's own unshaped sum (low + mid + high), which shares the processed signal's phase. */
    struct Settings
    {
        int curve = 0;
        float drive = 1.0f;
        float makeUp = 1.0f;
        float dcCoeff = 0.999f;
        float mix = 0.0f;
        float mixStep = 0.0f;
        bool fadeFromSplitSum = false;
    };

    /** Designs the half-band filters as juce::dsp::Oversampling does for 2x polyphase IIR at
        normal quality (allocates: not on the audio thread). */
    SaturatorKernel();

    /** Every section back to a wire, every state to 0. */
    void reset() noexcept;

    /** Sets the split's states to where a constant input of these values leaves them, so that a split
        starting on a running signal does not ring. */
    void primeSplit (float left, float right) noexcept;

    /** New split coefficients for both channels; the states carry on. */
    void setSplit (const TransposedSection& lowPassLo, const TransposedSection& highPassLo,
                   const TransposedSection& lowPassHi, const TransposedSection& highPassHi) noexcept;

    /** Builds of the block loop: each computes the same samples. */
    using Build = SimdBuild;

    /** Whether this CPU runs a build. */
    static bool canRun (Build build) noexcept { return canRunSimdBuild (build); }

    /** Processes channels[0..numChannels) (1 or 2) in place for numSamples > 0 samples and returns
        the mix reached at the end, with the widest build up to the one asked for that the CPU runs. */
    float process (float* const* channels, int numChannels, int numSamples, const Settings& settings, Build build) noexcept;

    /** The 2x up-sampler on the band in lanes 0 and 1: returns [even left, even right, odd left,
        odd right]. Its third direct-path stage has no delayed-path partner and runs in lanes 0, 1. */
    static KORVATH_LANES_INLINE Floats upSample (std::array<SaturatorLanes::Allpass, 3>& up, Floats band) noexcept
    {
        const auto paired = up[1].process (up[0].process (__builtin_shufflevector (band, band, 0, 1, 0, 1)));
        return __builtin_shufflevector (up[2].process (paired), paired, 0, 1, 6, 7);
    }

    /** The 2x down-sampler on a frame laid out as upSample returns it: the band in lanes 0 and 1. */
    static KORVATH_LANES_INLINE Floats downSample (std::array<SaturatorLanes::Allpass, 2>& down, Floats& delay, Floats frame) noexcept
    {
        const auto paths = down[1].process (down[0].process (frame));
        const auto band = (delay + paths) * 0.5f;
        delay = __builtin_shufflevector (paths, paths, 2, 3, 2, 3);
        return band;
    }

    /** JUCE snaps the half-band states after every up- and down-sampled block. */
    static void snapHalfBandStates (State& s) noexcept;

    /** Open so that the half-band filters can be driven on their own. */
    State state;
};
} // namespace korvath::dsp
