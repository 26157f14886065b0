#include "engine/stages/Widener.h"

#include "engine/records/SampleLimits.h"
#include "engine/simd/SseLanes.h"
#include "engine/stages/WidenerCascade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace korvath::dsp
{
namespace
{
using lanes::finiteLanes;
using lanes::finiteOrZero;
using lanes::heldWithin;

constexpr float twoPi = 6.2831855f;

/** The longest the widener keeps the mid signal while faded out: the ring, plus time for the
    high-pass, started from rest, to forget its start (100 ms: well over twenty of its time
    constants even at the lowest split). */
constexpr double fadedWarmUpSeconds = 0.1;

// Room behind the newest sample of the line for the taps of a partial group of four.
constexpr int lineSlack = 16;

float fractionOf (float x) noexcept
{
    return x - std::floor (x);
}

/** (left + right) / 2 for count samples, as the high-pass sections take it: a non-finite mid is
    silence, an absurdly loud one is held within what they can take without overflowing. */
void wideMids (const float* left, const float* right, float* mid, int count) noexcept
{
    const auto midOf = [] (__m128 l, __m128 r) noexcept
    {
        return heldWithin (finiteOrZero (_mm_mul_ps (_mm_add_ps (l, r), _mm_set1_ps (0.5f))), largestFilteredSample);
    };
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (mid + i, midOf (_mm_loadu_ps (left + i), _mm_loadu_ps (right + i)));
    for (; i < count; ++i)
        _mm_store_ss (mid + i, midOf (_mm_load_ss (left + i), _mm_load_ss (right + i)));
}

/** The three LFOs turn by the same angle every sample: a rotation in double precision started from
    each tap's phase gives the sines of phase + rate x i / fs. Taps 0 and 1 share SIMD lanes. Also
    runs the amount smoothing, and stores both per sample for the taps. */
struct WideModulator
{
    __m128d sine01, cosine01, stepCos2, stepSin2;
    double sine2, cosine2, stepCos, stepSin;
    float smoothed, target, smoothing;
    float* sines0;
    float* sines1;
    float* sines2;
    float* smoothedOut;

    forcedinline void operator() (int i) noexcept
    {
        alignas (16) float s[4];
        _mm_store_ps (s, _mm_cvtpd_ps (sine01));
        sines0[i] = s[0];
        sines1[i] = s[1];
        sines2[i] = (float) sine2;

        const auto rotated01 = _mm_add_pd (_mm_mul_pd (sine01, stepCos2), _mm_mul_pd (cosine01, stepSin2));
        cosine01 = _mm_sub_pd (_mm_mul_pd (cosine01, stepCos2), _mm_mul_pd (sine01, stepSin2));
        sine01 = rotated01;
        const auto rotated2 = sine2 * stepCos + cosine2 * stepSin;
        cosine2 = cosine2 * stepCos - sine2 * stepSin;
        sine2 = rotated2;

        smoothed += (target - smoothed) * smoothing;
        smoothedOut[i] = smoothed;
    }
};

/** Correlation sums of the output, in double, over finite sample pairs. */
struct WideCorrelation
{
    double sumLL = 0.0, sumRR = 0.0, sumLR = 0.0;

    forcedinline void add (float outL, float outR) noexcept
    {
        sumRR += (double) outR * outR;
        sumLR += (double) outL * outR;
        sumLL += (double) outL * outL;
    }
};

/** The sample `offset` places to the side in each lane, read as line[index + offset]. */
forcedinline __m128 wideGather (const float* line, __m128i index, int offset) noexcept
{
    alignas (16) std::int32_t at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
    return _mm_setr_ps (line[at[0] + offset], line[at[1] + offset], line[at[2] + offset], line[at[3] + offset]);
}

/** The widened output of four samples. Lane i of the inputs is sample i of the group; h(sample i)
    sits at line[lineAt + i] with the logical ring write index w[i]. Same operations as per sample:
    tap = ring[j] + (ring[j + 1] - ring[j]) x (p - floor p), p = w - clamp (delay, 1, length - 2). */
struct WideTaps
{
    const float* line;
    float base, swing, ringTop;

    forcedinline __m128 tap (const float* sines, __m128 wf, __m128i lineMinusW) const noexcept
    {
        const auto d = _mm_add_ps (_mm_set1_ps (base), _mm_mul_ps (_mm_set1_ps (swing), _mm_loadu_ps (sines)));
        const auto clamped = _mm_max_ps (_mm_set1_ps (1.0f), _mm_min_ps (_mm_set1_ps (ringTop), d));
        const auto p = _mm_sub_ps (wf, clamped);
        const auto truncated = _mm_cvttps_epi32 (p);
        const auto above = _mm_cmpgt_ps (_mm_cvtepi32_ps (truncated), p);
        const auto floorInt = _mm_add_epi32 (truncated, _mm_castps_si128 (above));
        const auto floorP = _mm_cvtepi32_ps (floorInt);
        const auto fraction = _mm_sub_ps (p, floorP);

        // j wraps with the write index, so line index = j + (position of the newest sample - w).
        const auto index = _mm_add_epi32 (floorInt, lineMinusW);
        __m128 older, newer;
        const auto first = _mm_cvtsi128_si32 (index);
        const auto consecutive = _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (index, consecutive)) == 0xffff)
        {
            older = _mm_loadu_ps (line + first);
            newer = _mm_loadu_ps (line + first + 1);
        }
        else
        {
            older = wideGather (line, index, 0);
            newer = wideGather (line, index, 1);
        }
        return _mm_add_ps (older, _mm_mul_ps (_mm_sub_ps (newer, older), fraction));
    }
};
} // namespace

Widener::Modulation Widener::modulationFor (const Params& params) noexcept
{
    static constexpr float depthFactors[] { 1.4f, 1.0f, 0.4f };
    static constexpr float rateFactors[] { 0.5f, 1.0f, 0.15f };
    const auto mode = (size_t) juce::jlimit (0, 2, params.mode);
    return { params.depth * 0.01f * 6.0f * depthFactors[mode], params.rate * 0.01f * 2.0f * rateFactors[mode] };
}

void Widener::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    preparedBlockSize = juce::jmax (0, blockSize);

    ringLength = 4 + (int) (0.02 * sampleRate);
    line.assign ((size_t) (ringLength + 8 * chunkLength + lineSlack), 0.0f);
    lineEnd = ringLength;
    writeIndex = 0;

    midHistory.assign ((size_t) (ringLength + (int) (fadedWarmUpSeconds * sampleRate)), 0.0f);
    historyWrite = 0;
    faded = false;
    fadedSamples = 0;

    sections.fill (TransposedSection {});
    phases = { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    smoothedAmount = 0.0f;
    active.store (false);
    correlation.store (1.0f);
    splitHz.store (0.0f);
}

void Widener::designHighPass (float hz) noexcept
{
    const auto w = twoPi * hz / (float) sampleRate;
    const auto c = std::cos (w);
    const auto alpha = std::sin (w) / 1.414f;
    const auto a0 = 1.0f + alpha;
    for (auto& s : sections)
    {
        s.b0 = s.b2 = (1.0f + c) / 2.0f / a0;
        s.b1 = -(1.0f + c) / a0;
        s.a1 = -2.0f * c / a0;
        s.a2 = (1.0f - alpha) / a0;
    }
}

template <typename PerSample>
int Widener::highPassIntoLine (const float* mid, int count, PerSample&& perSample) noexcept
{
    if (lineEnd + count + lineSlack > (int) line.size())
    {
        std::memmove (line.data(), line.data() + lineEnd - ringLength, sizeof (float) * (size_t) ringLength);
        lineEnd = ringLength;
    }

    const auto start = lineEnd;
    auto* out = line.data() + start - WidenerCascade::latency;
    WidenerCascade cascade (sections);
    constexpr auto latency = WidenerCascade::latency;

    int t = 0;
    for (; t < juce::jmin (count, latency); ++t)
    {
        cascade.maskedStep (WidenerCascade::input (mid + t), WidenerCascade::busyLanes (t, count));
        perSample (t);
    }
    for (; t < count; ++t)
    {
        out[t] = WidenerCascade::lastLane (cascade.step (WidenerCascade::input (mid + t)));
        perSample (t);
    }
    for (; t < count + latency; ++t)
    {
        const auto y = cascade.maskedStep (_mm_setzero_ps(), WidenerCascade::busyLanes (t, count));
        if (t >= latency)
            out[t] = WidenerCascade::lastLane (y);
    }

    cascade.storeState (sections);
    lineEnd += count;
    return start;
}

void Widener::recordFadedBlock (const float* left, const float* right, int numSamples) noexcept
{
    if (! faded)
    {
        faded = true;
        fadedSamples = 0;
    }

    const auto historyLength = (int) midHistory.size();
    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, historyLength - historyWrite);
        wideMids (left + done, right + done, midHistory.data() + historyWrite, count);
        historyWrite = historyWrite + count < historyLength ? historyWrite + count : 0;
        done += count;
    }
    fadedSamples = juce::jmin (fadedSamples, historyLength) + juce::jmin (numSamples, historyLength);
    writeIndex = (int) (((long long) writeIndex + numSamples) % ringLength);
}

void Widener::rebuildAfterFade() noexcept
{
    // Faded out only briefly: the sections carry on from where they stopped, exactly as if they had
    // run all along. After longer, they start from rest early enough to have settled.
    faded = false;
    const auto historyLength = (int) midHistory.size();
    auto replay = fadedSamples;
    if (replay > historyLength)
    {
        for (auto& s : sections)
            s.s1 = s.s2 = 0.0f;
        replay = historyLength;
    }

    auto from = historyWrite - replay;
    if (from < 0)
        from += historyLength;
    while (replay > 0)
    {
        const auto count = juce::jmin (replay, historyLength - from, chunkLength);
        highPassIntoLine (midHistory.data() + from, count, [] (int) noexcept {});
        from = from + count < historyLength ? from + count : 0;
        replay -= count;
    }
}

void Widener::process (juce::AudioBuffer<float>& buffer, int numSamples, const PlaybackProfile& profile, const Params& params) noexcept
{
    if (buffer.getNumChannels() < 2)
    {
        active.store (false);
        return;
    }

    // Unprepared, or longer than prepared: leave the block alone.
    if (line.empty() || numSamples < 0 || numSamples > preparedBlockSize || numSamples > buffer.getNumSamples())
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // Switching off or to zero amount fades the added side out through the amount smoothing. Once
    // it has faded, only the mid signal is kept; switching on again high-passes it into the delay
    // line first, so the stage fades in over fresh content instead of a stale delay line.
    const auto a = params.enabled ? juce::jmax (params.amount * 0.01f, 0.0f) : 0.0f;
    if (a <= 0.0f && smoothedAmount < 1.0e-4f)
    {
        smoothedAmount = 0.0f;
        recordFadedBlock (left, right, numSamples);
        active.store (false, std::memory_order_relaxed);
        return;
    }

    const auto fs = (float) sampleRate;
    const auto split = juce::jmax (55.0f, juce::jmax (profile.subUpperHz, params.lowHz));
    designHighPass (split);
    if (faded)
        rebuildAfterFade();

    const auto modulation = modulationFor (params);
    const auto z = std::exp (-1.0f / (fs * 0.02f));
    const auto step = juce::MathConstants<double>::twoPi * (double) modulation.rateHz / (double) fs;
    const auto stepCos = std::cos (step), stepSin = std::sin (step);
    auto lfoAt = [] (float phase) noexcept
    {
        const auto angle = juce::MathConstants<double>::twoPi * (double) phase;
        return std::pair { std::sin (angle), std::cos (angle) };
    };
    const auto lfo0 = lfoAt (phases[0]), lfo1 = lfoAt (phases[1]), lfo2 = lfoAt (phases[2]);
    WideModulator modulator { _mm_setr_pd (lfo0.first, lfo1.first), _mm_setr_pd (lfo0.second, lfo1.second),
                              _mm_set1_pd (stepCos), _mm_set1_pd (stepSin),
                              lfo2.first, lfo2.second, stepCos, stepSin,
                              smoothedAmount, a, 1.0f - z,
                              scratch.sines[0].data(), scratch.sines[1].data(), scratch.sines[2].data(), scratch.smoothed.data() };

    const WideTaps taps { nullptr, 0.008f * fs, modulation.depthMs * 0.001f * fs, (float) (ringLength - 2) };
    WideCorrelation sums;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkLength)
    {
        const auto count = juce::jmin (chunkLength, numSamples - chunkStart);
        auto* l = left + chunkStart;
        auto* r = right + chunkStart;
        wideMids (l, r, scratch.mid.data(), count);
        const auto lineAt = highPassIntoLine (scratch.mid.data(), count, modulator);

        auto chunkTaps = taps;
        chunkTaps.line = line.data();
        auto w = _mm_add_epi32 (_mm_set1_epi32 (writeIndex), _mm_setr_epi32 (0, 1, 2, 3));
        const auto length = _mm_set1_epi32 (ringLength);
        w = _mm_sub_epi32 (w, _mm_and_si128 (_mm_cmpgt_epi32 (w, _mm_set1_epi32 (ringLength - 1)), length));
        auto lineIndex = _mm_add_epi32 (_mm_set1_epi32 (lineAt), _mm_setr_epi32 (0, 1, 2, 3));

        for (int i = 0; i < count; i += 4)
        {
            const auto lanes = juce::jmin (4, count - i);
            alignas (16) float inL[4] {}, inR[4] {};
            const float* srcL = l + i;
            const float* srcR = r + i;
            if (lanes < 4)
            {
                std::copy_n (srcL, lanes, inL);
                std::copy_n (srcR, lanes, inR);
                srcL = inL;
                srcR = inR;
            }
            // Held within the filters' range, so that neither the mid nor the side of an absurdly loud
            // sample overflows.
            const auto vl = heldWithin (_mm_loadu_ps (srcL), largestFilteredSample);
            const auto vr = heldWithin (_mm_loadu_ps (srcR), largestFilteredSample);

            const auto wf = _mm_cvtepi32_ps (w);
            const auto lineMinusW = _mm_sub_epi32 (lineIndex, w);
            auto wet = _mm_add_ps (_mm_setzero_ps(), chunkTaps.tap (scratch.sines[0].data() + i, wf, lineMinusW));
            wet = _mm_add_ps (wet, chunkTaps.tap (scratch.sines[1].data() + i, wf, lineMinusW));
            wet = _mm_add_ps (wet, chunkTaps.tap (scratch.sines[2].data() + i, wf, lineMinusW));

            const auto mid = _mm_mul_ps (_mm_add_ps (vl, vr), _mm_set1_ps (0.5f));
            const auto side = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (vl, vr), _mm_set1_ps (0.5f)),
                                          _mm_mul_ps (_mm_div_ps (wet, _mm_set1_ps (3.0f)), _mm_loadu_ps (scratch.smoothed.data() + i)));
            const auto outL = _mm_add_ps (mid, side), outR = _mm_sub_ps (mid, side);

            alignas (16) float resultL[4], resultR[4];
            _mm_store_ps (resultL, outL);
            _mm_store_ps (resultR, outR);
            if (lanes == 4)
            {
                _mm_storeu_ps (l + i, outL);
                _mm_storeu_ps (r + i, outR);
            }
            else
            {
                std::copy_n (resultL, lanes, l + i);
                std::copy_n (resultR, lanes, r + i);
            }

            const auto finite = _mm_movemask_ps (_mm_and_ps (finiteLanes (outL), finiteLanes (outR)));
            for (int lane = 0; lane < lanes; ++lane)
                if ((finite >> lane) & 1)
                    sums.add (resultL[lane], resultR[lane]);

            w = _mm_add_epi32 (w, _mm_set1_epi32 (4));
            w = _mm_sub_epi32 (w, _mm_and_si128 (_mm_cmpgt_epi32 (w, _mm_set1_epi32 (ringLength - 1)), length));
            lineIndex = _mm_add_epi32 (lineIndex, _mm_set1_epi32 (4));
        }

        writeIndex = (writeIndex + count) % ringLength;
    }

    smoothedAmount = modulator.smoothed;

    for (auto& phase : phases)
        phase = fractionOf (phase + modulation.rateHz * (float) numSamples / fs);

    const auto root = std::sqrt (sums.sumRR * sums.sumLL);
    active.store (true);
    correlation.store (root > 1.0e-12 ? (float) (sums.sumLR / root) : 1.0f);
    splitHz.store (split);
}
} // namespace korvath::dsp
