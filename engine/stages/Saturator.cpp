#include "engine/stages/Saturator.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
enum class SectionKind { lowPass, highPass };

void designSection (TransposedSection& s, SectionKind kind, double hz, double fs) noexcept
{
    const auto w = juce::MathConstants<double>::twoPi * hz / fs;
    const auto c = std::cos (w);
    const auto alpha = std::sin (w) / std::sqrt (2.0);
    const auto a0 = 1.0 + alpha;
    const auto edge = kind == SectionKind::lowPass ? (1.0 - c) : (1.0 + c);
    s.b0 = (float) (edge / 2.0 / a0);
    s.b1 = (float) ((kind == SectionKind::lowPass ? edge : -edge) / a0);
    s.b2 = s.b0;
    s.a1 = (float) (-2.0 * c / a0);
    s.a2 = (float) ((1.0 - alpha) / a0);
}

struct LibraryTanh
{
    float operator() (float x) const noexcept { return std::tanh (x); }
};
} // namespace

Saturator::Saturator() = default;
Saturator::~Saturator() = default;

float Saturator::shapeSample (int curve, float x, float curveDrive) noexcept
{
    const SaturatorCurves<LibraryTanh> curves (curveDrive);
    switch (curve)
    {
        case 1: return curves.shape<1> (x);
        case 2: return curves.shape<2> (x);
        case 3: return curves.shape<3> (x);
        case 4: return curves.shape<4> (x);
        default: return curves.shape<0> (x);
    }
}

void Saturator::prepare (double newSampleRate, int blockSize, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = juce::jlimit (1, 2, numChannels);
    preparedBlockSize = juce::jmax (0, blockSize);
    prepared = true;

    dcCoeff = (float) (1.0 - 62.831856 / sampleRate);
    currentLoHz = currentHiHz = -1.0f;
    resetState();
}

void Saturator::resetState() noexcept
{
    kernel.reset();
    mix = 0.0f;
    smoothedLoHz = smoothedHiHz = smoothedDrive = -1.0f;
}

void Saturator::setBand (float lo, float hi) noexcept
{
    currentLoHz = lo;
    currentHiHz = hi;

    TransposedSection lowPassLo, highPassLo, lowPassHi, highPassHi;
    designSection (lowPassLo, SectionKind::lowPass, lo, sampleRate);
    designSection (highPassLo, SectionKind::highPass, lo, sampleRate);
    designSection (lowPassHi, SectionKind::lowPass, hi, sampleRate);
    designSection (highPassHi, SectionKind::highPass, hi, sampleRate);
    kernel.setSplit (lowPassLo, highPassLo, lowPassHi, highPassHi);
}

void Saturator::process (juce::AudioBuffer<float>& buffer, int numSamples, const Params& params) noexcept
{
    // Blocks longer than prepared are skipped, as every stage does.
    if (! prepared || numSamples < 0 || numSamples > preparedBlockSize || numSamples > buffer.getNumSamples())
        return;

    auto targetMix = 1.0f;
    if (! params.enabled)
    {
        if (mix < 0.0001f)
        {
            mix = 0.0f;
            active.store (false);
            return;
        }
        targetMix = 0.0f;
    }

    auto lo = juce::jlimit (20.0f, 2000.0f, params.loHz);
    auto hi = params.hiHz < 1.5f * lo ? 1.5f * lo : juce::jmin (params.hiHz, (float) (0.45 * sampleRate));
    if (smoothedLoHz > 0.0f)
        lo = smoothedLoHz + 0.3f * (lo - smoothedLoHz);
    if (smoothedHiHz > 0.0f)
        hi = smoothedHiHz + 0.3f * (hi - smoothedHiHz);
    smoothedLoHz = lo;
    smoothedHiHz = hi;
    if (std::abs (lo - currentLoHz) > 0.01f || std::abs (hi - currentHiHz) > 0.01f)
        setBand (lo, hi);

    const auto t = juce::jlimit (0, 4, params.type);
    auto d = 1.0f + 0.07f * juce::jmax (params.amount, 0.0f);
    if (smoothedDrive > 0.0f)
        d = smoothedDrive + 0.3f * (d - smoothedDrive);
    smoothedDrive = d;

    const auto slope = (shapeSample (t, 0.001f, d) - shapeSample (t, -0.001f, d)) / 0.002f;
    const auto makeUp = 1.0f / (juce::jmax (slope, 0.001f) * d);

    const auto numChannels = juce::jmin (channels, buffer.getNumChannels());
    if (numChannels > 0 && numSamples > 0)
    {
        SaturatorKernel::Settings settings;
        settings.curve = t;
        settings.drive = d;
        settings.makeUp = makeUp;
        settings.dcCoeff = dcCoeff;
        settings.mix = mix;
        settings.mixStep = (targetMix - mix) / (float) numSamples;
        mix = kernel.process (buffer.getArrayOfWritePointers(), numChannels, numSamples, settings, SaturatorKernel::Build::avx512);
    }

    active.store (true);
    type.store (t);
    drive.store (d);
    loHz.store (lo);
    hiHz.store (hi);
}
} // namespace korvath::dsp
