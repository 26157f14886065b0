/*
 * Sets up the sine voice and adds its samples into a buffer. prepare and the setters turn times
 * into one-pole coefficients. renderAdd and renderAddPair first skip a voice that is silent, has
 * no restart pending and sees no positive target. Then they use the lane kernels in chunks of
 * voiceLaneChunk where voiceLanesAvailable reports them, and otherwise step a local copy sample by
 * sample through advance and sineOf. The pair form hands over to a single renderAdd when either
 * voice would stay idle.
 */
#include "engine/blocks/SineVoice.h"

#include "engine/blocks/OnePole.h"
#include "engine/blocks/SineKernel.h"
#include "engine/blocks/VoiceLanes.h"

#include <cmath>

namespace korvath::dsp
{
namespace
{
inline float finiteOrZero (float value) noexcept { return std::isfinite (value) ? value : 0.0f; }
} // namespace

void SineVoice::prepare (double newSampleRate, float attackMs, float releaseMs) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    attackCoeff = onePoleCoefficient (attackMs, sampleRate);
    releaseCoeff = onePoleCoefficient (releaseMs, sampleRate);
    // The glide starts at a 10 ms time constant until setGlideMs is called: at 48 kHz, 1 -
    // exp(-1/480) is about 0.00208.
    glideCoeff = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.01)));
    phase = 0.0;
    envelope = 0.0f;
    resetSample = -1;
}

void SineVoice::reset() noexcept
{
    resetSample = -1;
    phase = 0.0;
    envelope = 0.0f;
}

void SineVoice::setGlideMs (float ms) noexcept { glideCoeff = onePoleCoefficient (ms, sampleRate); }

void SineVoice::setAttackMs (float ms) noexcept { attackCoeff = onePoleCoefficient (ms, sampleRate); }

// Stored in radians: 90 degrees gives about 1.5708, the phase a restart jumps to.
void SineVoice::setPhaseDegrees (float degrees) noexcept { phaseOffset = degrees * 3.1415927f / 180.0f; }

// A negative index clamps to 0, so the restart still happens, at the block's first sample.
void SineVoice::setResetSample (int index) noexcept { resetSample = std::max (0, index); }

void SineVoice::setFrequency (float hz) noexcept
{
    if (hz > 0.0f && std::isfinite (hz))
        targetHz = hz;
}

bool SineVoice::staysIdle (int n, const float* targets) const noexcept
{
    // A decaying envelope or a pending restart must still be rendered, even when every target is
    // 0.
    if (envelope != 0.0f || resetSample >= 0)
        return false;

    for (int i = 0; i < n; ++i)
        if (finiteOrZero (targets[i]) > 0.0f)
            return false;
    return true;
}

forcedinline float SineVoice::nextSample (int i, float targetValue) noexcept
{
    const auto sounding = advance (i, targetValue);
    // The sine is taken at the phase before this sample's step, scaled by the envelope after its
    // update.
    return (float) sineOf (sounding) * envelope;
}

namespace
{
inline void addToChannels (float* const* data, int channels, int i, float value) noexcept
{
    // Zero samples are skipped, as addVoices does, so the scalar and lane paths add into the
    // buffer alike.
    if (value != 0.0f)
        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] += value;
}
} // namespace

void SineVoice::renderAdd (juce::AudioBuffer<float>& output, int n, const float* targets) noexcept
{
    // An idle voice returns before the buffer is touched, so its state stays exactly as it was.
    if (staysIdle (n, targets))
        return;

    const auto channels = output.getNumChannels();
    auto* const* data = output.getArrayOfWritePointers();

    if (voiceLanesAvailable())
    {
        // Each chunk of at most voiceLaneChunk samples is rendered into this stack buffer and then
        // added into every channel at offset start; the voice's state carries over from chunk to
        // chunk.
        float samples[voiceLaneChunk];
        for (int start = 0; start < n; start += voiceLaneChunk)
        {
            const auto count = std::min (voiceLaneChunk, n - start);
            renderVoiceInLanes (*this, targets, samples, start, count);
            addVoices (data, channels, start, samples, nullptr, count);
        }
        return;
    }

    // A local copy keeps the voice's state in registers: the output samples may alias any float.
    auto voice = *this;
    for (int i = 0; i < n; ++i)
        addToChannels (data, channels, i, voice.nextSample (i, targets[i]));
    *this = voice;
}

void SineVoice::renderAddPair (SineVoice& first, const float* firstTargets, SineVoice& second,
                               const float* secondTargets, juce::AudioBuffer<float>& output, int n) noexcept
{
    // When one voice would stay idle, only the other is rendered, which leaves the idle voice's
    // state untouched.
    if (first.staysIdle (n, firstTargets))
    {
        second.renderAdd (output, n, secondTargets);
        return;
    }
    if (second.staysIdle (n, secondTargets))
    {
        first.renderAdd (output, n, firstTargets);
        return;
    }

    const auto channels = output.getNumChannels();
    auto* const* data = output.getArrayOfWritePointers();

    if (voiceLanesAvailable())
    {
        float firstOutput[voiceLaneChunk], secondOutput[voiceLaneChunk];
        for (int start = 0; start < n; start += voiceLaneChunk)
        {
            const auto count = std::min (voiceLaneChunk, n - start);
            renderVoicePairInLanes (first, firstTargets, second, secondTargets, firstOutput, secondOutput, start, count);
            addVoices (data, channels, start, firstOutput, secondOutput, count);
        }
        return;
    }

    // Local copies, written back afterwards; each sample adds the first voice and then the second,
    // the order renderAdd twice would give.
    auto a = first, b = second;
    for (int i = 0; i < n; ++i)
    {
        addToChannels (data, channels, i, a.nextSample (i, firstTargets[i]));
        addToChannels (data, channels, i, b.nextSample (i, secondTargets[i]));
    }
    first = a;
    second = b;
}
} // namespace korvath::dsp
