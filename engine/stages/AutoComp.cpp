#include "engine/stages/AutoComp.h"

#include "engine/records/SampleLimits.h"
#include "engine/simd/SseLanes.h"

#include <cfloat>
#include <cmath>
#include <emmintrin.h>

namespace korvath::dsp
{
namespace
{
float smoothingFor (float seconds, float fs) noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * fs));
}

float amplitudeToDb (float amplitude) noexcept
{
    return amplitude > 1.0e-7f ? 20.0f * std::log10 (amplitude) : -140.0f;
}
} // namespace

float AutoComp::gateAmplitude() noexcept
{
    // The level is monotonic in the amplitude; step from the analytic boundary to the exact float one.
    auto x = std::pow (10.0f, gateDb / 20.0f);
    while (amplitudeToDb (x) > gateDb)
        x = std::nextafter (x, 0.0f);
    while (! (amplitudeToDb (x) > gateDb))
        x = std::nextafter (x, 1.0f);
    return x;
}

void AutoComp::prepare (double sampleRate)
{
    const auto fs = (float) (sampleRate > 0.0 ? sampleRate : 48000.0);

    coeffs.lowpass = 1.0f - std::exp (-753.98224f / fs);
    coeffs.meanSquare = smoothingFor (0.025f, fs);
    coeffs.fillAttack = smoothingFor (0.2f, fs);
    coeffs.fillRelease = smoothingFor (2.5f, fs);
    coeffs.gainSmoothing = smoothingFor (0.03f, fs);
    coeffs.loudnessMatch = smoothingFor (4.0f, fs);
    coeffs.levelFollower = coeffs.fillRelease;

    seedHoldLength = (int) std::lround (0.125f * fs);
    seedHoldLeft = 0;

    lowpass = meanSquare = fillFollower = levelFollower = 0.0f;
    gainDelta = inputPower = outputPower = 0.0f;

    ui.active.store (false);
    ui.gainDb.store (0.0f);
    ui.detectorDb.store (0.0f);
}

namespace
{
/** The compressor's seven recurrences are software-pipelined over groups of four samples: while the
    detector runs over one group, the followers run over the group before it and the gain and powers
    over the group before that, so the recurrences overlap in the CPU. The square roots and divisions
    between the stages run four samples at a time in SIMD lanes. Every value is computed by the same
    operations in the same order as one sample at a time. */
using CompLanes = __m128;
using lanes::finiteOrZero;
using lanes::heldWithin;
using lanes::select;

template <int lane>
forcedinline float compLane (CompLanes v) noexcept
{
    return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (lane, lane, lane, lane)));
}

/** What the stages hand on for one group: only the first `lanes` entries are samples. */
struct CompDetected
{
    CompLanes d, rms, openLanes;
    int open; // bit j: the gate is open at sample j
};

struct CompFollowed
{
    CompLanes d, e;
    int open;
};

constexpr int compAllOpen = 0xf;
} // namespace

struct AutoComp::Pipeline
{
    const Coefficients c;
    float* const* channels;
    int numChannels;
    float channelScale, amount, floor, gateRms;
    bool levelMode;
    int seedHoldLength;

    /** The recurrences' state; run works on a local copy, which the channel stores cannot alias, so
        it stays in registers. */
    struct State
    {
        float lowpass, meanSquare, fillFollower, levelFollower, gainDelta, inputPower, outputPower;
        int seedHoldLeft;
        CompLanes activeLanes;
        float lastTotal;
    };
    State state;

    template <int lanes>
    forcedinline CompLanes channelMean (int start) const noexcept
    {
        auto sum = _mm_setzero_ps();
        for (int ch = 0; ch < numChannels; ++ch)
            sum = _mm_add_ps (sum, lanes == 4 ? _mm_loadu_ps (channels[ch] + start) : _mm_load_ss (channels[ch] + start));
        const auto x = _mm_mul_ps (sum, _mm_set1_ps (channelScale));
        // A non-finite sample must not latch the detector: it reads as silence. A finite one louder than
        // any real over reads as the loudest, so the followers and powers come back as after an over.
        return heldWithin (finiteOrZero (x), loudestMeasuredSample);
    }

    forcedinline float detectSample (State& st, float x, float& msOut) const noexcept
    {
        st.lowpass += (x - st.lowpass) * c.lowpass;
        const auto d = x - st.lowpass;
        st.meanSquare += (d * d - st.meanSquare) * c.meanSquare;
        msOut = st.meanSquare;
        return d;
    }

    template <int lanes>
    forcedinline CompDetected detect (State& st, int start) const noexcept
    {
        const auto x = channelMean<lanes> (start);
        float d[4] {}, ms[4] {};
        d[0] = detectSample (st, compLane<0> (x), ms[0]);
        if constexpr (lanes == 4)
        {
            d[1] = detectSample (st, compLane<1> (x), ms[1]);
            d[2] = detectSample (st, compLane<2> (x), ms[2]);
            d[3] = detectSample (st, compLane<3> (x), ms[3]);
        }
        const auto rms = _mm_sqrt_ps (_mm_max_ps (_mm_setzero_ps(), _mm_setr_ps (ms[0], ms[1], ms[2], ms[3])));
        const auto open = _mm_cmpge_ps (rms, _mm_set1_ps (gateRms));
        return { _mm_setr_ps (d[0], d[1], d[2], d[3]), rms, open, _mm_movemask_ps (open) };
    }

    forcedinline float followSample (State& st, bool open, float rms) const noexcept
    {
        if (open)
        {
            if (st.fillFollower <= 0.0f || st.levelFollower <= 0.0f)
                st.seedHoldLeft = seedHoldLength;

            if (st.fillFollower <= 0.0f)
                st.fillFollower = rms;
            else
                st.fillFollower += (rms - st.fillFollower) * (rms > st.fillFollower ? c.fillAttack : c.fillRelease);

            if (st.levelFollower <= 0.0f)
                st.levelFollower = rms;
            else
                st.levelFollower += (rms - st.levelFollower) * c.levelFollower;

            if (st.seedHoldLeft > 0)
            {
                --st.seedHoldLeft;
                st.fillFollower = juce::jmax (st.fillFollower, rms);
                st.levelFollower = juce::jmax (st.levelFollower, rms);
            }
        }
        return levelMode ? st.levelFollower : st.fillFollower;
    }

    /** followSample while the gate is open and both followers are running, as they are nearly always. */
    forcedinline float followRunning (State& st, float rms) const noexcept
    {
        st.fillFollower += (rms - st.fillFollower) * (rms > st.fillFollower ? c.fillAttack : c.fillRelease);
        st.levelFollower += (rms - st.levelFollower) * c.levelFollower;
        return levelMode ? st.levelFollower : st.fillFollower;
    }

    template <int lanes>
    forcedinline CompFollowed follow (State& st, const CompDetected& in) const noexcept
    {
        float t[4] {};
        // Open throughout with both followers above 0 and no seed hold: they stay so for the group.
        if (lanes == 4 && in.open == compAllOpen && st.fillFollower > 0.0f && st.levelFollower > 0.0f && st.seedHoldLeft <= 0)
        {
            t[0] = followRunning (st, compLane<0> (in.rms));
            t[1] = followRunning (st, compLane<1> (in.rms));
            t[2] = followRunning (st, compLane<2> (in.rms));
            t[3] = followRunning (st, compLane<3> (in.rms));
        }
        else
        {
            t[0] = followSample (st, (in.open & 1) != 0, compLane<0> (in.rms));
            if constexpr (lanes == 4)
            {
                t[1] = followSample (st, (in.open & 2) != 0, compLane<1> (in.rms));
                t[2] = followSample (st, (in.open & 4) != 0, compLane<2> (in.rms));
                t[3] = followSample (st, (in.open & 8) != 0, compLane<3> (in.rms));
            }
        }
        const auto target = _mm_setr_ps (t[0], t[1], t[2], t[3]);
        const auto silence = _mm_set1_ps (1.0e-7f);
        const auto floors = _mm_set1_ps (floor);
        const auto ratio = _mm_div_ps (target, in.rms);
        const auto g = select (_mm_cmpgt_ps (floors, ratio), floors, _mm_min_ps (ratio, _mm_set1_ps (maxBoost)));
        const auto due = _mm_and_ps (in.openLanes, _mm_and_ps (_mm_cmpgt_ps (target, silence), _mm_cmpgt_ps (in.rms, silence)));
        return { in.d, _mm_and_ps (due, _mm_sub_ps (g, _mm_set1_ps (1.0f))), in.open };
    }

    forcedinline float shapeSample (State& st, bool open, float d, float e, float& in, float& out) const noexcept
    {
        st.gainDelta += (e - st.gainDelta) * c.gainSmoothing;
        const auto gain = juce::jmax (1.0f + amount * st.gainDelta, floor);
        if (open)
        {
            const auto shaped = d * gain;
            st.inputPower += (d * d - st.inputPower) * c.loudnessMatch;
            st.outputPower += (shaped * shaped - st.outputPower) * c.loudnessMatch;
        }
        in = st.inputPower;
        out = st.outputPower;
        return gain;
    }

    template <int lanes>
    forcedinline void shapeAndApply (State& st, const CompFollowed& in, int start) const noexcept
    {
        float g[4] {}, ip[4] {}, op[4] {};
        if (lanes == 4 && in.open == compAllOpen)
        {
            g[0] = shapeSample (st, true, compLane<0> (in.d), compLane<0> (in.e), ip[0], op[0]);
            g[1] = shapeSample (st, true, compLane<1> (in.d), compLane<1> (in.e), ip[1], op[1]);
            g[2] = shapeSample (st, true, compLane<2> (in.d), compLane<2> (in.e), ip[2], op[2]);
            g[3] = shapeSample (st, true, compLane<3> (in.d), compLane<3> (in.e), ip[3], op[3]);
        }
        else
        {
            g[0] = shapeSample (st, (in.open & 1) != 0, compLane<0> (in.d), compLane<0> (in.e), ip[0], op[0]);
            if constexpr (lanes == 4)
            {
                g[1] = shapeSample (st, (in.open & 2) != 0, compLane<1> (in.d), compLane<1> (in.e), ip[1], op[1]);
                g[2] = shapeSample (st, (in.open & 4) != 0, compLane<2> (in.d), compLane<2> (in.e), ip[2], op[2]);
                g[3] = shapeSample (st, (in.open & 8) != 0, compLane<3> (in.d), compLane<3> (in.e), ip[3], op[3]);
            }
        }
        const auto inPower = _mm_setr_ps (ip[0], ip[1], ip[2], ip[3]), outPower = _mm_setr_ps (op[0], op[1], op[2], op[3]);
        const auto quiet = _mm_set1_ps (1.0e-12f);
        const auto lowest = _mm_set1_ps (1.0f / matchLimit);
        const auto r = _mm_sqrt_ps (_mm_div_ps (inPower, outPower));
        const auto limited = select (_mm_cmpgt_ps (lowest, r), lowest, _mm_min_ps (r, _mm_set1_ps (matchLimit)));
        const auto due = _mm_and_ps (_mm_cmpgt_ps (inPower, quiet), _mm_cmpgt_ps (outPower, quiet));
        const auto total = _mm_mul_ps (select (due, limited, _mm_set1_ps (1.0f)), _mm_setr_ps (g[0], g[1], g[2], g[3]));

        const auto outside = _mm_or_ps (_mm_cmpgt_ps (total, _mm_set1_ps (1.005f)), _mm_cmplt_ps (total, _mm_set1_ps (0.995f)));
        // A sample near the top of the float range may not overflow under a gain above 1.
        if constexpr (lanes == 4)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                _mm_storeu_ps (channels[ch] + start, heldWithin (_mm_mul_ps (_mm_loadu_ps (channels[ch] + start), total), FLT_MAX));
            st.activeLanes = _mm_or_ps (st.activeLanes, outside);
            st.lastTotal = compLane<3> (total);
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                _mm_store_ss (channels[ch] + start, heldWithin (_mm_mul_ss (_mm_load_ss (channels[ch] + start), total), FLT_MAX));
            st.activeLanes = _mm_or_ps (st.activeLanes, _mm_shuffle_ps (outside, outside, 0));
            st.lastTotal = compLane<0> (total);
        }
    }

    void run (int numSamples) noexcept
    {
        // Step g detects group g, follows group g - lag and shapes group g - 2 lag: the stages lag by
        // two groups so that each has its input well before it needs it.
        constexpr int lag = 2;
        const auto groups = numSamples / 4;
        auto st = state;
        CompDetected detected[lag] {};
        CompFollowed followed[lag] {};
        for (int g = 0; g < groups + 2 * lag; ++g)
        {
            if (g >= 2 * lag)
                shapeAndApply<4> (st, followed[g % lag], (g - 2 * lag) * 4);
            if (g >= lag && g - lag < groups)
                followed[g % lag] = follow<4> (st, detected[g % lag]);
            if (g < groups)
                detected[g % lag] = detect<4> (st, g * 4);
        }

        for (int k = groups * 4; k < numSamples; ++k)
            shapeAndApply<1> (st, follow<1> (st, detect<1> (st, k)), k);
        state = st;
    }
};

void AutoComp::process (juce::AudioBuffer<float>& buffer, int numSamples, bool enabled, float amountPercent, bool levelMode) noexcept
{
    if (numSamples > buffer.getNumSamples())
        return;

    if (! enabled)
    {
        ui.active.store (false);
        ui.gainDb.store (0.0f);
        return;
    }

    const auto m = juce::jmin (buffer.getNumChannels(), 8);
    Pipeline pipeline { coeffs, buffer.getArrayOfWritePointers(), m,
                        1.0f / (float) juce::jmax (m, 1), juce::jmax (amountPercent * 0.01f, 0.0f), levelMode ? levelFloor : 1.0f, gateRms,
                        levelMode, seedHoldLength,
                        { lowpass, meanSquare, fillFollower, levelFollower, gainDelta, inputPower, outputPower, seedHoldLeft,
                          _mm_setzero_ps(), 1.0f } };
    pipeline.run (juce::jmax (numSamples, 0));

    const auto& st = pipeline.state;
    lowpass = st.lowpass;
    meanSquare = st.meanSquare;
    fillFollower = st.fillFollower;
    levelFollower = st.levelFollower;
    gainDelta = st.gainDelta;
    inputPower = st.inputPower;
    outputPower = st.outputPower;
    seedHoldLeft = st.seedHoldLeft;

    const auto lastGainDb = numSamples > 0 ? amplitudeToDb (st.lastTotal) : 0.0f;

    ui.levelDb.store (amplitudeToDb (std::sqrt (juce::jmax (meanSquare, 0.0f))));
    ui.active.store (_mm_movemask_ps (st.activeLanes) != 0);
    ui.gainDb.store (lastGainDb);
    ui.detectorDb.store (amplitudeToDb (levelMode ? levelFollower : fillFollower));
}
} // namespace korvath::dsp
