#include "engine/stages/Saturator.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
/** How far, in radians of a band edge, a glide moves the split between two redesigns. */
constexpr double maximumGlideStep = 0.001;

/** The low-pass and high-pass pair at one edge, from the cookbook formulas at Q = 1 / sqrt 2. */
void designEdge (TransposedSection& lowPass, TransposedSection& highPass, double hz, double fs) noexcept
{
    const auto w = juce::MathConstants<double>::twoPi * hz / fs;
    const auto c = std::cos (w);
    const auto alpha = std::sin (w) / std::sqrt (2.0);
    const auto a0 = 1.0 + alpha;
    for (auto* s : { &lowPass, &highPass })
    {
        const auto edge = s == &lowPass ? (1.0 - c) : (1.0 + c);
        s->b0 = (float) (edge / 2.0 / a0);
        s->b1 = (float) ((s == &lowPass ? edge : -edge) / a0);
        s->b2 = s->b0;
        s->a1 = (float) (-2.0 * c / a0);
        s->a2 = (float) ((1.0 - alpha) / a0);
    }
}

struct LibraryTanh
{
    float operator() (float x) const noexcept { return std::tanh (x); }
};

float shapeWith (const SaturatorCurves<LibraryTanh>& curves, int curve, float x) noexcept
{
    switch (curve)
    {
        case 1: return curves.shape<1> (x);
        case 2: return curves.shape<2> (x);
        case 3: return curves.shape<3> (x);
        case 4: return curves.shape<4> (x);
        default: return curves.shape<0> (x);
    }
}
} // namespace

Saturator::Saturator() = default;
Saturator::~Saturator() = default;

float Saturator::shapeSample (int curve, float x, float curveDrive) noexcept
{
    return shapeWith (SaturatorCurves<LibraryTanh> (curveDrive), curve, x);
}

void Saturator::prepare (double newSampleRate, int blockSize, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = juce::jlimit (1, 2, numChannels);
    preparedBlockSize = juce::jmax (0, blockSize);
    prepared = true;

    dcCoeff = (float) (1.0 - 62.831856 / sampleRate);
    fadePerSample = (float) (1.0 / (fadeSeconds * sampleRate));
    glidePerSample = (float) (1.0 / (glideSeconds * sampleRate));
    // The split is redesigned at least every half millisecond of a glide.
    glideStepSamples = juce::jmax (1, juce::roundToInt (0.0005 * sampleRate));
    currentLoHz = currentHiHz = -1.0f;
    resetState();
}

void Saturator::resetState() noexcept
{
    kernel.reset();
    mix = 0.0f;
    glide = 0.0f;
    smoothedLoHz = smoothedHiHz = smoothedDrive = -1.0f;
}

void Saturator::setBand (float lo, float hi) noexcept
{
    currentLoHz = lo;
    currentHiHz = hi;

    TransposedSection lowPassLo, highPassLo, lowPassHi, highPassHi;
    designEdge (lowPassLo, highPassLo, lo, sampleRate);
    designEdge (lowPassHi, highPassHi, hi, sampleRate);
    kernel.setSplit (lowPassLo, highPassLo, lowPassHi, highPassHi);
}

float Saturator::driveForAmount (float amountPercent) noexcept
{
    return 1.0f + 0.07f * juce::jmax (amountPercent, 0.0f);
}

void Saturator::process (juce::AudioBuffer<float>& buffer, int numSamples, const Params& params) noexcept
{
    // Blocks longer than prepared are skipped, as every stage does.
    if (! prepared || numSamples < 0 || numSamples > preparedBlockSize || numSamples > buffer.getNumSamples())
        return;

    const auto stopped = mix <= 0.0f && glide <= 0.0f;
    if (! params.enabled && stopped)
    {
        active.store (false);
        return;
    }

    auto lo = juce::jlimit (20.0f, 2000.0f, params.loHz);
    auto hi = params.hiHz < 1.5f * lo ? 1.5f * lo : juce::jmin (params.hiHz, (float) (0.45 * sampleRate));
    if (smoothedLoHz > 0.0f)
        lo = smoothedLoHz + 0.3f * (lo - smoothedLoHz);
    if (smoothedHiHz > 0.0f)
        hi = smoothedHiHz + 0.3f * (hi - smoothedHiHz);
    smoothedLoHz = lo;
    smoothedHiHz = hi;

    const auto t = juce::jlimit (0, 4, params.type);
    auto d = driveForAmount (params.amount);
    if (smoothedDrive > 0.0f)
        d = smoothedDrive + 0.3f * (d - smoothedDrive);
    smoothedDrive = d;

    const SaturatorCurves<LibraryTanh> curves (d);
    const auto slope = (shapeWith (curves, t, 0.001f) - shapeWith (curves, t, -0.001f)) / 0.002f;
    const auto makeUp = 1.0f / (juce::jmax (slope, 0.001f) * d);

    const auto numChannels = juce::jmin (channels, buffer.getNumChannels());
    if (numChannels > 0 && numSamples > 0)
    {
        auto* const* data = buffer.getArrayOfWritePointers();
        if (stopped)
            startFromInput (data, numChannels, hi);

        SaturatorKernel::Settings settings;
        settings.curve = t;
        settings.drive = d;
        settings.makeUp = makeUp;
        settings.dcCoeff = dcCoeff;
        for (int done = 0; done < numSamples;)
        {
            const auto part = planPart (numSamples - done, params.enabled, lo, hi, settings);
            if (part.length == 0)
                break;

            float* partChannels[] { data[0] + done, data[numChannels - 1] + done };
            const auto reached = kernel.process (partChannels, numChannels, part.length, settings, SaturatorKernel::Build::avx512);
            mix = part.endsFade ? (params.enabled ? 1.0f : 0.0f) : reached;
            done += part.length;
        }
    }

    active.store (true);
    type.store (t);
    drive.store (d);
    loHz.store (lo);
    hiHz.store (hi);
}

void Saturator::startFromInput (float* const* data, int numChannels, float hi) noexcept
{
    // States from an earlier activation belong to another signal: start from rest with the lower edge
    // at the top, and the split's states where the signal's present value leaves them.
    kernel.reset();
    setBand ((float) (0.49 * sampleRate), hi);
    kernel.primeSplit (data[0][0], data[numChannels - 1][0]);
}

Saturator::Part Saturator::planPart (int available, bool enabled, float lo, float hi, SaturatorKernel::Settings& settings) noexcept
{
    settings.mix = mix;
    settings.mixStep = 0.0f;
    settings.fadeFromSplitSum = false;

    // Settled on: the whole rest of the block against the input, as in steady running.
    if (enabled && glide >= 1.0f && mix >= 1.0f)
    {
        if (std::abs (lo - currentLoHz) > 0.01f || std::abs (hi - currentHiHz) > 0.01f)
            setBand (lo, hi);
        return { available, false };
    }

    // Back at the top after switching off: the rest of the block passes untouched.
    if (! enabled && mix <= 0.0f && glide <= 0.0f)
        return { 0, false };

    settings.fadeFromSplitSum = true;

    // Gliding: only the split's sum is heard, while the lower edge moves between the top and its
    // place along a smooth path, even in period, so that it passes the bass slowly. With the lower
    // edge at the top, the parts above it are empty, so the upper edge can stay where it is.
    if (enabled ? glide < 1.0f : mix <= 0.0f)
    {
        const auto top = 0.49 * sampleRate;
        const auto periodSpan = 1.0 / lo - 1.0 / top;
        const auto position = (double) (glide * glide * (3.0f - 2.0f * glide));
        const auto edge = 1.0 / (1.0 / top + position * periodSpan);

        // The sections keep their state through each redesign, which must therefore move them only a
        // little; near the top, where they are most sensitive, they follow every sample.
        const auto radiansPerSample = edge * edge * periodSpan * 6.0 * glide * (1.0 - glide) * glidePerSample
                                    * juce::MathConstants<double>::twoPi / sampleRate;
        const auto longest = edge > 0.25 * sampleRate ? 1 : juce::jmin (available, glideStepSamples);
        const auto allowed = maximumGlideStep * 48000.0 / sampleRate / radiansPerSample; // infinite where the edge stands still
        const auto length = allowed < (double) longest ? juce::jmax (1, (int) allowed) : longest;
        setBand ((float) edge, hi);
        glide = juce::jlimit (0.0f, 1.0f, glide + (enabled ? 1.0f : -1.0f) * glidePerSample * (float) length);
        return { length, false };
    }

    // Fading between the split's sum and the processed signal, with the split at the band edges.
    if (std::abs (lo - currentLoHz) > 0.01f || std::abs (hi - currentHiHz) > 0.01f)
        setBand (lo, hi);
    const auto target = enabled ? 1.0f : 0.0f;
    const auto remaining = juce::jmax (1, (int) std::ceil (std::abs (target - mix) / fadePerSample));
    if (remaining <= available)
    {
        settings.mixStep = (target - mix) / (float) remaining;
        return { remaining, true };
    }
    settings.mixStep = enabled ? fadePerSample : -fadePerSample;
    return { available, false };
}
} // namespace korvath::dsp
