/*
 * Band-limited waveshaping for one or two channels. Each process call clamps and smooths the band
 * edges and the drive, and it redesigns the eight biquad sections when an edge moves. It then
 * splits the input into the band and the rest, with both channels in SIMD lanes, and runs the band
 * through a 2x oversampler and the chosen curve with make-up gain. Finally it removes DC and
 * cross-fades band plus rest against the dry input. mix ramps towards 1 while enabled and towards
 * 0 while disabled, and a disabled call leaves the buffer alone only once mix is nearly 0. prepare
 * must come before process.
 */
#include "engine/dsp/Saturator.h"

#include "engine/dsp/SectionLanes.h"

#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace korvath::dsp
{
namespace
{
enum class SectionKind { lowPass, highPass };

// A biquad with Q = 1 / sqrt 2 (alpha = sin w / sqrt 2), normalised by a0; two in series give a
// fourth-order Linkwitz-Riley slope. At hz = fs / 4, w = pi / 2 and the low-pass gets b0 = 0.293,
// b1 = 0.586, a1 = 0 and a2 = 0.172.
void designSection (TransposedSection& s, SectionKind kind, double hz, double fs) noexcept
{
    const auto w = juce::MathConstants<double>::twoPi * hz / fs;
    const auto c = std::cos (w);
    const auto alpha = std::sin (w) / std::sqrt (2.0);
    const auto a0 = 1.0 + alpha;
    // The low-pass and the high-pass share a0 and the poles. They differ only in the numerator: (1
    // - cos w) with a positive b1 against (1 + cos w) with a negative b1.
    const auto edge = kind == SectionKind::lowPass ? (1.0 - c) : (1.0 + c);
    s.b0 = (float) (edge / 2.0 / a0);
    s.b1 = (float) ((kind == SectionKind::lowPass ? edge : -edge) / a0);
    s.b2 = s.b0;
    s.a1 = (float) (-2.0 * c / a0);
    s.a2 = (float) ((1.0 - alpha) / a0);
}

// Non-finite input becomes 0, so a NaN or an infinity cannot latch the recursive sections.
float sanitised (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** tanh for the block loops: the exponential reduced by ln 2 and summed in double precision, so the
    float result is never further from the true tanh than the library's tanhf (they differ by an ulp
    in about one sample in twenty), at half its cost. Odd by construction. */
float blockTanh (float x) noexcept
{
    constexpr double log2e = 1.4426950408889634, ln2High = 6.93147180369123816490e-01, ln2Low = 1.90821492927058770002e-10;
    constexpr double roundingShift = 6755399441055744.0; // adding and removing 1.5 x 2^52 rounds to an integer
    // Beyond 20 the float result is 1; a NaN counts as beyond, so no NaN reaches the integer conversion.
    const auto magnitude = std::abs ((double) x);
    // Works on 2|x|, because tanh |x| = E / (E + 2) with E = e^(2|x|) - 1; the sign is restored at
    // the end. k is 2|x| / ln 2 rounded, and r is the remainder.
    const auto y = 2.0 * (magnitude < 20.0 ? magnitude : 20.0);
    const auto k = (y * log2e + roundingShift) - roundingShift;
    // Splitting ln 2 into two parts keeps k x ln 2 exact enough that r loses no precision to
    // cancellation.
    const auto r = (y - k * ln2High) - k * ln2Low;

    // e^r - 1 for |r| <= ln 2 / 2, to r^11 / 11!
    const auto p = r * (1.0 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720 + r * (1.0 / 5040
                 + r * (1.0 / 40320 + r * (1.0 / 362880 + r * (1.0 / 3628800 + r * (1.0 / 39916800)))))))))));

    // 2^k from its exponent bits; k lies in 0..58.
    auto scaleBits = (std::uint64_t) (1023 + (std::int64_t) k) << 52;
    double scale;
    // memcpy reinterprets the bits as a double without breaking aliasing rules.
    std::memcpy (&scale, &scaleBits, sizeof (scale));

    // Uses e^y - 1 = (2^k - 1) + 2^k (e^r - 1). For x = 1: y = 2, k = 3 and r = -0.079, giving 7 +
    // 8 x (-0.0763) = 6.39 and tanh = 6.39 / 8.39 = 0.7616.
    const auto expm1 = (scale - 1.0) + scale * p;
    // copysign makes the result odd, including -0 for -0.
    return (float) std::copysign (expm1 / (expm1 + 2.0), (double) x);
}

// shapeSample works one sample at a time with the library tanh; the block loop uses BlockTanh.
struct LibraryTanh
{
    float operator() (float x) const noexcept { return std::tanh (x); }
};

struct BlockTanh
{
    float operator() (float x) const noexcept { return blockTanh (x); }
};

/** The five curves, each with its per-block constants worked out once: the tube's bias and the
    fuzz curve's offset do not depend on the sample. */
template <typename Tanh>
struct CurveConstants
{
    float tubeBias;
    float tubeOffset;
    float fuzzOffset;

    // The tube bias is 0.22 x drive, with drive held at 1 or more, capped at tubeMaxBias: drive 2
    // gives 0.44, and drive 4.5 gives 0.99, which is capped to 0.5. Subtracting tanh (bias) and 1
    // - e^(-0.3) makes the tube and fuzz curves pass through 0 at x = 0.
    explicit CurveConstants (float curveDrive) noexcept
        : tubeBias (juce::jmin (juce::jmax (curveDrive, 1.0f) * 0.22f, Saturator::tubeMaxBias)),
          tubeOffset (Tanh() (tubeBias)),
          fuzzOffset (1.0f - std::exp (-0.3f))
    {
    }
};

template <int curve, typename Tanh>
float shapeWith (float x, const CurveConstants<Tanh>& k) noexcept
{
    if constexpr (curve == 1)
    {
        // Tube: tanh shifted by the bias, so the curve is asymmetric about zero.
        return Tanh() (x + k.tubeBias) - k.tubeOffset;
    }
    else if constexpr (curve == 2)
    {
        // Tape: x / (|x| + 1), which approaches plus or minus 1 slowly.
        return x / (std::abs (x) + 1.0f);
    }
    else if constexpr (curve == 3)
    {
        // Transistor: a cubic on the input clamped to plus or minus 1.5. At 1.5 it reaches 1.5 -
        // 3.375 x 0.148 = 1 with zero slope, so the clamp joins without a corner.
        const auto c = juce::jlimit (-1.5f, 1.5f, x);
        return c - c * c * c * 0.14814815f;
    }
    else if constexpr (curve == 4)
    {
        // Fuzz: the input is scaled and offset by 0.3 before a signed exponential saturation, so
        // the two half-waves clip differently.
        const auto u = 1.6f * x + 0.3f;
        const auto magnitude = 1.0f - std::exp (-std::abs (u));
        return (u < 0.0f ? -magnitude : magnitude) - k.fuzzOffset;
    }
    else
    {
        return Tanh() (x);
    }
}

/** The oversampled band through a curve; the two tanh curves use the block tanh. */
template <int curve>
void shapeBlock (float* samples, size_t n, float curveDrive, float makeUp) noexcept
{
    // Drive is applied before the curve and makeUp after it; the curve constants are computed once
    // per call.
    const CurveConstants<BlockTanh> k (curveDrive);
    for (size_t i = 0; i < n; ++i)
        samples[i] = shapeWith<curve> (curveDrive * samples[i], k) * makeUp;
}
} // namespace

Saturator::Saturator() = default;
Saturator::~Saturator() = default;

// Unlike in shapeBlock, x is not multiplied by the drive here; the drive only sets the curve
// constants. process uses this to measure the small-signal slope.
float Saturator::shapeSample (int curve, float x, float curveDrive) noexcept
{
    const CurveConstants<LibraryTanh> k (curveDrive);
    switch (curve)
    {
        case 1: return shapeWith<1> (x, k);
        case 2: return shapeWith<2> (x, k);
        case 3: return shapeWith<3> (x, k);
        case 4: return shapeWith<4> (x, k);
        default: return shapeWith<0> (x, k);
    }
}

void Saturator::prepare (double newSampleRate, int blockSize, int numChannels)
{
    // A non-positive rate falls back to 48 kHz, so the section design and the DC coefficient stay
    // finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // At most two channels, matching channelStates and the lane layout.
    channels = juce::jlimit (1, 2, numChannels);
    preparedBlockSize = juce::jmax (0, blockSize);

    // Both scratch buffers get two channels whatever the channel count; process only touches the
    // first numChannels.
    bandBuffer.setSize (2, preparedBlockSize, false, false, true);
    restBuffer.setSize (2, preparedBlockSize, false, false, true);
    bandBuffer.clear();
    restBuffer.clear();
    for (auto* frames : { &laneInput, &laneBand, &laneRest })
        frames->assign ((size_t) preparedBlockSize * SectionLanes::width, 0.0f);

    // Two channels, factor 1 (a single 2x stage), with polyphase IIR half-band filters.
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    // Prepared for at least one sample, so a zero block size still leaves a usable oversampler.
    oversampler->initProcessing ((size_t) juce::jmax (1, preparedBlockSize));

    // The pole of the one-pole DC blocker; at 48 kHz it is about 0.99869.
    dcCoeff = (float) (1.0 - 62.831856 / sampleRate);
    // -1 can never match a clamped edge, so the first process call always designs the sections.
    currentLoHz = currentHiHz = -1.0f;
    resetState();
}

// mix goes back to 0, so the next enabled block fades in. The smoothed values of -1 make the next
// block jump straight to its targets.
void Saturator::resetState() noexcept
{
    for (auto& state : channelStates)
        state = ChannelState {};

    mix = 0.0f;
    smoothedLoHz = smoothedHiHz = smoothedDrive = -1.0f;
    if (oversampler != nullptr)
        oversampler->reset();
}

// Sections 0 and 1 are low-pass at lo, 2 and 3 high-pass at lo, 4 and 5 low-pass at hi, and 6 and
// 7 high-pass at hi. Only the coefficients change; s1 and s2 carry over, so moving an edge does
// not restart the filters.
void Saturator::setBand (float lo, float hi) noexcept
{
    currentLoHz = lo;
    currentHiHz = hi;

    for (auto& state : channelStates)
    {
        for (int i = 0; i < 8; ++i)
        {
            const auto kind = (i / 2) % 2 == 0 ? SectionKind::lowPass : SectionKind::highPass;
            designSection (state.sections[(size_t) i], kind, i < 4 ? lo : hi, sampleRate);
        }
    }
}

void Saturator::splitBands (int numChannels, const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Both channels run side by side, one per SIMD lane: the samples are interleaved into lane
    // frames first and the results taken apart afterwards, so the loop itself only loads and
    // stores whole frames. Each lane does exactly what its channel's scalar sections did.
    constexpr auto width = SectionLanes::width;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            laneInput[(size_t) i * width + (size_t) ch] = sanitised (in[i]);
    }

    // Lanes past numChannels keep zero coefficients and states, so for a mono block the second
    // lane outputs zero.
    std::array<SectionLanes, 8> lanes;
    for (size_t k = 0; k < 8; ++k)
    {
        SectionLanes::Values b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            const auto& section = channelStates[ch].sections[k];
            b0[ch] = section.b0, b1[ch] = section.b1, b2[ch] = section.b2, a1[ch] = section.a1, a2[ch] = section.a2;
            s1[ch] = section.s1, s2[ch] = section.s2;
        }
        lanes[k] = { SectionLanes::load (b0), SectionLanes::load (b1), SectionLanes::load (b2), SectionLanes::load (a1),
                     SectionLanes::load (a2), SectionLanes::load (s1), SectionLanes::load (s2) };
    }

    // Local copies let the per-frame loop keep the section state out of the array.
    auto l0 = lanes[0], l1 = lanes[1], l2 = lanes[2], l3 = lanes[3], l4 = lanes[4], l5 = lanes[5], l6 = lanes[6], l7 = lanes[7];
    for (size_t frame = 0; frame < (size_t) n * width; frame += width)
    {
        const auto x = SectionLanes::loadFrom (laneInput.data() + frame);
        // low is the signal below lo and above is the signal above lo. The band is above passed
        // through the low-pass at hi, and the rest is low plus the high-pass of above at hi, so
        // band + rest covers the whole spectrum.
        const auto low = l1.process (l0.process (x));
        const auto above = l3.process (l2.process (x));
        SectionLanes::storeTo (laneBand.data() + frame, l5.process (l4.process (above)));
        SectionLanes::storeTo (laneRest.data() + frame, low + l7.process (l6.process (above)));
    }
    // Stores the advanced lane states, then spreads them back into the sections of each channel.
    lanes = { l0, l1, l2, l3, l4, l5, l6, l7 };

    for (size_t k = 0; k < 8; ++k)
    {
        const auto s1 = SectionLanes::store (lanes[k].s1), s2 = SectionLanes::store (lanes[k].s2);
        for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
        {
            channelStates[ch].sections[k].s1 = s1[ch];
            channelStates[ch].sections[k].s2 = s2[ch];
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* band = bandBuffer.getWritePointer (ch);
        auto* rest = restBuffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            band[i] = laneBand[(size_t) i * width + (size_t) ch];
            rest[i] = laneRest[(size_t) i * width + (size_t) ch];
        }
    }
}

void Saturator::process (juce::AudioBuffer<float>& buffer, int numSamples, const Params& params) noexcept
{
    // A block longer than prepared would overrun the band buffers and the oversampler.
    if (oversampler == nullptr || numSamples < 0 || numSamples > preparedBlockSize || numSamples > buffer.getNumSamples())
        return;

    auto targetMix = 1.0f;
    if (! params.enabled)
    {
        // Once faded out while disabled, the block passes dry and no filter state advances.
        if (mix < 0.0001f)
        {
            mix = 0.0f;
            active.store (false);
            return;
        }
        targetMix = 0.0f;
    }

    // lo is held to 20 .. 2000 Hz; hi is at least 1.5 x lo and at most 0.45 x fs. With lo 90 at
    // 44.1 kHz, a hi of 20000 becomes 19845 and a hi of 100 becomes 135.
    auto lo = juce::jlimit (20.0f, 2000.0f, params.loHz);
    auto hi = params.hiHz < 1.5f * lo ? 1.5f * lo : juce::jmin (params.hiHz, (float) (0.45 * sampleRate));
    // Per-block smoothing moves 30 percent of the way to the target: going from 100 towards 200
    // Hz, the edge reads 130, 151, then 166.
    if (smoothedLoHz > 0.0f)
        lo = smoothedLoHz + 0.3f * (lo - smoothedLoHz);
    if (smoothedHiHz > 0.0f)
        hi = smoothedHiHz + 0.3f * (hi - smoothedHiHz);
    smoothedLoHz = lo;
    smoothedHiHz = hi;
    // Redesigns only when an edge moved by more than 0.01 Hz, which always holds on the first
    // block after prepare.
    if (std::abs (lo - currentLoHz) > 0.01f || std::abs (hi - currentHiHz) > 0.01f)
        setBand (lo, hi);

    const auto t = juce::jlimit (0, 4, params.type);
    // Drive is 1 + 0.07 x amount, so the default amount of 50 gives 4.5; a negative amount counts
    // as 0.
    auto d = 1.0f + 0.07f * juce::jmax (params.amount, 0.0f);
    if (smoothedDrive > 0.0f)
        d = smoothedDrive + 0.3f * (d - smoothedDrive);
    smoothedDrive = d;

    // Estimates the slope of the curve at 0 with a central difference; makeUp = 1 / (slope x
    // drive) restores unity small-signal gain. For the classic curve the slope is about 1, so
    // drive 4.5 gives a makeUp of 0.222.
    const auto slope = (shapeSample (t, 0.001f, d) - shapeSample (t, -0.001f, d)) / 0.002f;
    const auto makeUp = 1.0f / (juce::jmax (slope, 0.001f) * d);

    const auto numChannels = juce::jmin (channels, buffer.getNumChannels());
    const auto n = numSamples;

    if (numChannels > 0 && n > 0)
    {
        splitBands (numChannels, buffer, n);

        juce::dsp::AudioBlock<float> bandBlock (bandBuffer.getArrayOfWritePointers(), (size_t) numChannels, 0, (size_t) n);
        // The up-sampled block holds twice n samples per channel and is shaped in place.
        auto up = oversampler->processSamplesUp (bandBlock);
        for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
        {
            auto* v = up.getChannelPointer (ch);
            const auto count = up.getNumSamples();
            switch (t)
            {
                case 1: shapeBlock<1> (v, count, d, makeUp); break;
                case 2: shapeBlock<2> (v, count, d, makeUp); break;
                case 3: shapeBlock<3> (v, count, d, makeUp); break;
                case 4: shapeBlock<4> (v, count, d, makeUp); break;
                default: shapeBlock<0> (v, count, d, makeUp); break;
            }
        }
        // Filters the shaped band back down into bandBuffer.
        oversampler->processSamplesDown (bandBlock);
    }

    auto finalMix = mix;
    // mix ramps linearly to targetMix over the block; from 0 over 512 samples it climbs by 1 / 512
    // per sample.
    const auto step = (targetMix - mix) / (float) juce::jmax (n, 1);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& state = channelStates[(size_t) ch];
        auto* band = bandBuffer.getWritePointer (ch);
        auto dcInput = state.dcInput, dcOutput = state.dcOutput;
        for (int i = 0; i < n; ++i)
        {
            // A one-pole DC blocker: y = x - x1 + dcCoeff x y1.
            const auto y = band[i] - dcInput + dcCoeff * dcOutput;
            dcInput = band[i];
            dcOutput = y;
            band[i] = y;
        }
        state.dcInput = dcInput;
        state.dcOutput = dcOutput;

        const auto* rest = restBuffer.getReadPointer (ch);
        auto* out = buffer.getWritePointer (ch);
        // Each channel restarts the ramp from the same block-start mix, so both channels fade
        // alike.
        auto m = mix;
        for (int i = 0; i < n; ++i)
        {
            m += step;
            // out = dry + m x (band + rest - dry), a linear cross-fade from the input to the
            // processed sum.
            out[i] += m * (band[i] + rest[i] - out[i]);
        }
        finalMix = m;
    }
    mix = finalMix;

    // Display values for other threads, stored only after a block has been processed.
    active.store (true);
    type.store (t);
    drive.store (d);
    loHz.store (lo);
    hiHz.store (hi);
}
} // namespace korvath::dsp
