#include "engine/dsp/Widener.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
constexpr float twoPi = 6.2831855f;

float fractionOf (float x) noexcept
{
    return x - std::floor (x);
}

using HighPassSections = std::array<TransposedSection, 4>;

/** A unit vector turning by a fixed angle per sample: an LFO's sine and cosine. */
struct Rotor
{
    double sine, cosine;
};

forcedinline float highPassed (float mid, HighPassSections& sections) noexcept
{
    // A non-finite sample must not latch the filter: it enters the delay line as silence.
    const auto h = std::isfinite (mid) ? mid : 0.0f;
    return sections[3].process (sections[2].process (sections[1].process (sections[0].process (h))));
}

/** The linearly interpolated tap delaySamples behind the newest sample, which sits at newest. */
float readTap (const float* ring, int length, int newest, float delaySamples) noexcept
{
    const auto p = (float) newest - juce::jlimit (1.0f, (float) (length - 2), delaySamples);
    const auto floorP = std::floor (p);
    auto j = (int) floorP;
    if (j < 0)
        j += length;
    const auto next = j + 1 < length ? j + 1 : 0;
    return ring[(size_t) j] + (ring[(size_t) next] - ring[(size_t) j]) * (p - floorP);
}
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

    ring.assign ((size_t) (4 + (int) (0.02 * sampleRate)), 0.0f);
    writeIndex = 0;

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

void Widener::process (juce::AudioBuffer<float>& buffer, int numSamples, const PlaybackProfile& profile, const Params& params) noexcept
{
    if (buffer.getNumChannels() < 2)
    {
        active.store (false);
        return;
    }

    // Unprepared, or longer than prepared: leave the block alone.
    if (ring.empty() || numSamples < 0 || numSamples > preparedBlockSize || numSamples > buffer.getNumSamples())
        return;

    const auto fs = (float) sampleRate;
    const auto split = juce::jmax (55.0f, juce::jmax (profile.subUpperHz, params.lowHz));
    designHighPass (split);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // Local copies keep the filter and ring state out of memory that the buffer might alias.
    auto filter = sections;
    auto* const lineData = ring.data();
    const auto length = (int) ring.size();
    auto w = writeIndex;

    // Switching off or to zero amount fades the added side out through the amount smoothing,
    // and the filter and delay line keep listening while the stage is silent, so switching on
    // again fades in over fresh content instead of jumping to a stale delay line.
    const auto a = params.enabled ? juce::jmax (params.amount * 0.01f, 0.0f) : 0.0f;
    if (a <= 0.0f && smoothedAmount < 1.0e-4f)
    {
        smoothedAmount = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            lineData[w] = highPassed ((left[i] + right[i]) * 0.5f, filter);
            w = w + 1 < length ? w + 1 : 0;
        }
        sections = filter;
        writeIndex = w;
        active.store (false);
        return;
    }

    const auto modulation = modulationFor (params);
    const auto base = 0.008f * fs;
    const auto swing = modulation.depthMs * 0.001f * fs;
    const auto z = std::exp (-1.0f / (fs * 0.02f));
    // The three LFOs advance by the same angle every sample: a rotation in double precision per
    // block, started from each tap's phase, gives the sines of phase + rate x i / fs.
    const auto step = juce::MathConstants<double>::twoPi * (double) modulation.rateHz / (double) fs;
    const auto stepCos = std::cos (step), stepSin = std::sin (step);
    auto lfoAt = [] (float phase) noexcept
    {
        const auto angle = juce::MathConstants<double>::twoPi * (double) phase;
        return Rotor { std::sin (angle), std::cos (angle) };
    };
    auto lfo0 = lfoAt (phases[0]), lfo1 = lfoAt (phases[1]), lfo2 = lfoAt (phases[2]);
    auto smoothed = smoothedAmount;
    double sumLL = 0.0, sumRR = 0.0, sumLR = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = left[i], r = right[i];
        const auto mid = (l + r) * 0.5f;
        lineData[w] = highPassed (mid, filter);

        // Each tap reads at its LFO's delay, then the LFO turns by one sample.
        const auto tap = [&, w] (Rotor& lfo) noexcept
        {
            const auto value = readTap (lineData, length, w, base + swing * (float) lfo.sine);
            const auto rotatedSine = lfo.sine * stepCos + lfo.cosine * stepSin;
            lfo.cosine = lfo.cosine * stepCos - lfo.sine * stepSin;
            lfo.sine = rotatedSine;
            return value;
        };
        auto wet = 0.0f;
        wet += tap (lfo0);
        wet += tap (lfo1);
        wet += tap (lfo2);
        w = w + 1 < length ? w + 1 : 0;

        smoothed += (a - smoothed) * (1.0f - z);
        const auto side = (l - r) * 0.5f + wet / 3.0f * smoothed;
        const auto outL = mid + side, outR = mid - side;
        left[i] = outL;
        right[i] = outR;

        if (std::isfinite (outL) && std::isfinite (outR))
        {
            sumRR += (double) outR * outR;
            sumLR += (double) outL * outR;
            sumLL += (double) outL * outL;
        }
    }

    sections = filter;
    writeIndex = w;
    smoothedAmount = smoothed;

    for (auto& phase : phases)
        phase = fractionOf (phase + modulation.rateHz * (float) numSamples / fs);

    const auto root = std::sqrt (sumRR * sumLL);
    active.store (true);
    correlation.store (root > 1.0e-12 ? (float) (sumLR / root) : 1.0f);
    splitHz.store (split);
}
} // namespace korvath::dsp
