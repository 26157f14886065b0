#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvath::dsp
{
/** A sine oscillator with a gliding frequency and an attack/release amplitude follower; it adds itself
    into every channel of a buffer. */
struct SineVoice
{
    /** The phase wraps by this once it exceeds it. */
    static constexpr double twoPi = 6.283185307179586;

    double sampleRate = 48000.0;
    double phase = 0.0;
    float currentHz = 55.0f;
    float targetHz = 55.0f;
    float envelope = 0.0f;
    float attackCoeff = 0.1f;
    float releaseCoeff = 0.05f;
    float glideCoeff = 0.1f;
    float phaseOffset = 0.0f;
    int resetSample = -1;

    void prepare (double newSampleRate, float attackMs, float releaseMs) noexcept;
    void reset() noexcept;
    void setGlideMs (float ms) noexcept;
    void setAttackMs (float ms) noexcept;
    void setPhaseDegrees (float degrees) noexcept;
    void setResetSample (int index) noexcept;

    /** Silent with no restart pending: with all targets 0, renderAdd leaves the voice and the buffer alone. */
    bool isAtRest() const noexcept { return envelope == 0.0f && resetSample < 0; }

    /** Zero, negative and non-finite frequencies are ignored, so an idle voice keeps its last frequency. */
    void setFrequency (float hz) noexcept;

    /** Moves the voice on by sample i of a block towards the target amplitude (a non-finite target
        counts as 0): restart, glide, envelope and phase. Returns the phase at which sample i sounds; its
        amplitude is then the envelope. */
    forcedinline double advance (int i, float target) noexcept
    {
        if (i == resetSample)
        {
            phase = phaseOffset;
            resetSample = -1;
            currentHz = targetHz;
        }

        currentHz += (targetHz - currentHz) * glideCoeff;
        return advanceAtRest (target, phaseIncrement());
    }

    /** Whether a glide step would leave currentHz as it is; then every later one does too, until a restart
        (which sets currentHz to targetHz, where the glide rests again). */
    bool glideAtRest() const noexcept { return currentHz + (targetHz - currentHz) * glideCoeff == currentHz; }

    /** The phase step per sample at currentHz. */
    double phaseIncrement() const noexcept { return (double) currentHz * twoPi / sampleRate; }

    /** advance for a sample at which no restart is due while the glide is at rest, with the phase step
        worked out once. */
    forcedinline double advanceAtRest (float target, double increment) noexcept
    {
        // The coefficient is picked by a branch, not a select: rises and falls come in long runs, and the
        // comparison then stays off the envelope's serial chain.
        const auto goal = std::isfinite (target) ? target : 0.0f;
        auto coefficient = releaseCoeff;
        if (goal > envelope)
        {
            coefficient = attackCoeff;
           #if defined (__GNUC__) && (defined (__x86_64__) || defined (__i386__))
            __asm__ volatile ("" : "+x" (coefficient));  // keeps the branch from being turned back into a select
           #endif
        }
        envelope += (goal - envelope) * coefficient;
        if (goal <= 0.0f && envelope < 0.000001f)
            envelope = 0.0f;

        const auto sounding = phase;
        phase += increment;
        if (phase > twoPi)
            phase -= twoPi;
        return sounding;
    }

    /** Whether a restart is due at one of the samples first to first + count - 1. */
    bool restartsWithin (int first, int count) const noexcept { return resetSample >= first && resetSample < first + count; }

    /** Adds n samples of the voice, following the per-sample target amplitudes, into every channel.
        A non-finite target counts as 0. The buffer must hold at least n samples. */
    void renderAdd (juce::AudioBuffer<float>& output, int n, const float* targets) noexcept;

    /** Two voices rendered in one loop, so that their recurrences overlap; each sample receives the
        first voice and then the second, exactly as renderAdd of the first and then of the second. */
    static void renderAddPair (SineVoice& first, const float* firstTargets, SineVoice& second,
                               const float* secondTargets, juce::AudioBuffer<float>& output, int n) noexcept;

private:
    /** True when renderAdd would leave the buffer and the voice untouched. */
    bool staysIdle (int n, const float* targets) const noexcept;

    /** Advances the voice by sample index i towards the target; returns the voice's output sample. */
    float nextSample (int i, float target) noexcept;
};
} // namespace korvath::dsp
