/*
 * Generates the sub stage's two sine voices from a per-block pitch estimate. Each process call
 * first asks decide whether the pitch is usable and in range. It then runs the body and low band
 * followers over the mono input, shapes the body level through the learned envelope, and computes
 * per-sample targets that fill only the gap between the wanted low level and what the low band
 * already holds. The targets drive the fundamental and octave voices added into output, and the
 * results are published to atomics for the message thread. prepare must run first, since its
 * scratch buffers bound each block's length.
 */
#include "engine/stages/SubSynth.h"

#include "engine/blocks/OnePole.h"
#include "engine/stages/GeneratorLevels.h"

#include <algorithm>
#include <cmath>

namespace korvath::dsp
{
namespace
{
// 1/sqrt(2), the Butterworth Q used for each of the two cascaded low-pass sections.
constexpr float subLowPassQ = 0.70710677f;
}

SubSynth::Decision SubSynth::decide (const PitchEstimate& estimate, const PlaybackProfile& profile, int octaveChoice,
                                     const Decision& previousDecision, const GeneratorTuning& tuning) noexcept
{
    Decision decision;
    // Keeps the last mix when not generating, so the voice split does not jump while the voices
    // release.
    decision.octaveMix = previousDecision.octaveMix;

    const auto semitone = std::pow (2.0f, tuning.rangeHysteresisSemitones / 12.0f);
    const auto f = estimate.frequencyHz;

    if (! estimate.valid)
        decision.reason = noPitch;
    else if (estimate.confidence < tuning.minConfidence)
        decision.reason = lowConfidence;
    else
    {
        // Hysteresis: while active, the range widens by the hysteresis ratio; after falling below
        // range, re-entry needs a higher pitch. With 1 semitone and lowHz 40, an active voice
        // holds down to about 37.8 Hz, but re-entry from below needs about 42.4 Hz.
        const auto lowFactor = previousDecision.active ? 1.0f / semitone
                             : previousDecision.reason == belowRange ? semitone : 1.0f;
        const auto highFactor = previousDecision.active ? semitone : 1.0f;

        if (f < profile.lowHz * lowFactor)
            decision.reason = belowRange;
        else if (f > 2.0f * profile.subUpperHz * highFactor)
            decision.reason = aboveRange;
        else
        {
            decision.active = true;
            decision.reason = generating;
            decision.fundamentalHz = f;
            decision.octaveHz = f / 2.0f;

            if (octaveChoice == 1)
                decision.octaveMix = 0.0f;
            else if (octaveChoice == 2)
                decision.octaveMix = 1.0f;
            else
            {
                // The crossover sits autoCrossoverSemitones below subUpperHz, but never under
                // twice lowHz. Between it and subUpperHz the mix rises on a log scale: with
                // subUpperHz 120, lowHz 40 and 12 semitones, h is 80, and f = 100 gives
                // log2(1.25)/log2(1.5), about 0.55.
                const auto h = std::max (std::pow (2.0f, -tuning.autoCrossoverSemitones / 12.0f) * profile.subUpperHz,
                                         2.0f * profile.lowHz);
                // With no room between h and subUpperHz, the mix switches hard at subUpperHz
                // instead of dividing by a zero or negative log.
                if (h >= profile.subUpperHz)
                    decision.octaveMix = f >= profile.subUpperHz ? 1.0f : 0.0f;
                else
                    decision.octaveMix = juce::jlimit (0.0f, 1.0f, std::log2 (f / h) / std::log2 (profile.subUpperHz / h));
            }
        }
    }

    return decision;
}

SubSynth::VoiceGains SubSynth::voiceGains (float octaveMix) noexcept
{
    // The squares of the two gains sum to 1 for a mix in 0..1; a mix of 0.5 gives about 0.707
    // each.
    return { std::sqrt (1.0f - octaveMix), std::sqrt (octaveMix) };
}

float SubSynth::liftFactor (float frequencyHz, const PlaybackProfile& profile) noexcept
{
    // The negated test also catches NaN.
    if (! (frequencyHz > 0.0f))
        return 0.0f;

    // Log position of the pitch from lowHz up to subUpperHz. With lowHz 40 and subUpperHz 160, 80
    // Hz gives 0.5. The 1.1 floor keeps the divisor positive when the band is empty or inverted.
    const auto lift = std::log2 (std::max (profile.lowHz, frequencyHz) / profile.lowHz)
                    / std::log2 (std::max (profile.subUpperHz / profile.lowHz, 1.1f));
    return juce::jlimit (0.0f, 1.0f, lift);
}

void SubSynth::prepare (double newSampleRate, int blockSize)
{
    // A non-positive rate falls back to 48 kHz so the filters and voices can still be designed.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    bodyFollower.prepare (sampleRate, 250.0f, 0.0f, tuning.followerAttackMs, tuning.followerReleaseMs);
    lowFollower.prepare (sampleRate, 100.0f, 25.0f, tuning.followerAttackMs, tuning.followerReleaseMs);

    for (auto* voice : { &fundamentalVoice, &octaveVoice })
    {
        voice->prepare (sampleRate, tuning.voiceAttackMs, tuning.voiceReleaseMs);
        voice->setGlideMs (tuning.glideMs);
    }

    shaper.prepare (sampleRate, tuning.envelopePeakDecayMs, tuning.envelopeOnThreshold, tuning.envelopeOffThreshold);

    // These buffers set the longest block process accepts.
    const auto size = (size_t) std::max (0, blockSize);
    for (auto* scratch : { &bodyLevels, &lowLevels, &spare, &fundamentalTargets, &octaveTargets })
        scratch->assign (size, 0.0f);

    // Clearing the previous decision restarts hysteresis, and -1 makes bodyLevelsOfBlock return
    // null until the next process call.
    previous = {};
    processedSamples = -1;
}

void SubSynth::trackLowBand (float fundamentalHz) noexcept
{
    // The low band cutoff follows 0.7 times the fundamental, limited to 30..120 Hz.
    const auto cutoff = juce::jlimit (30.0f, 120.0f, 0.7f * fundamentalHz);
    // Both sections are redesigned only on a change of more than 5%. A move from 68 to 70 Hz
    // (about 2.9%) keeps the old coefficients.
    if (std::abs (cutoff - lowFollower.lowPassHz) / std::max (lowFollower.lowPassHz, 1.0f) > 0.05f)
    {
        lowFollower.lowPassHz = cutoff;
        makeLowPassBiquad (lowFollower.lowPass1, sampleRate, cutoff, subLowPassQ);
        makeLowPassBiquad (lowFollower.lowPass2, sampleRate, cutoff, subLowPassQ);
    }
}

const learn::EnvelopeCurve* SubSynth::chooseCurve (const learn::LearnedEnvelope& envelope) const noexcept
{
    if (! envelope.valid)
        return nullptr;

    // Register from the last valid pitch. The nearest valid curve is searched outward, lower
    // register first at equal distance.
    const int registerIndex = lastPitchHz < 55.0f ? 0 : lastPitchHz < 110.0f ? 1 : 2;
    for (int distance = 0; distance < learn::LearnedEnvelope::numCurves; ++distance)
        for (auto candidate : { registerIndex - distance, registerIndex + distance })
            if (candidate >= 0 && candidate < learn::LearnedEnvelope::numCurves && envelope.curves[(size_t) candidate].valid)
                return &envelope.curves[(size_t) candidate];

    return nullptr;
}

void SubSynth::process (juce::AudioBuffer<float>& output, const float* mono, int n, const PitchEstimate& estimate,
                        int onsetOffset, const PlaybackProfile& profile, const Params& params) noexcept
{
    // Cleared before the early return, so a rejected block yields no body levels.
    processedSamples = -1;
    if (n < 0 || n > (int) spare.size() || n > output.getNumSamples())
        return;

    // The decision runs even when disabled, so hysteresis keeps tracking the pitch.
    const auto decision = decide (estimate, profile, params.octave, previous, tuning);
    const auto on = params.enabled && decision.active;

    if (decision.active && decision.fundamentalHz > 0.0f)
        trackLowBand (decision.fundamentalHz);

    BandLevelFollower::processPair (bodyFollower, lowFollower, mono, bodyLevels.data(), lowLevels.data(), n);

    updateRunningLevel (runningLevel, bodyLevels.data(), n, tuning, sampleRate);

    const auto learnedReference = referenceLevel.load (std::memory_order_relaxed);
    // A learned reference level takes precedence; otherwise the running body level is used.
    const auto reference = (learnedReference > 0.0f && std::isfinite (learnedReference)) ? learnedReference : runningLevel;
    const auto lift = decision.active ? liftFactor (estimate.frequencyHz, profile) : 0.0f;

    if (estimate.valid && estimate.frequencyHz > 0.0f && std::isfinite (estimate.frequencyHz))
        lastPitchHz = estimate.frequencyHz;

    shaper.curve = chooseCurve (envelopes.acquire());

    const auto gains = voiceGains (decision.octaveMix);
    // Generates only with a usable reference and input level; otherwise targets stay unset and the
    // voices release.
    const auto generate = on && reference >= 0.0001f && runningLevel >= 0.000001f;
    const auto amount = params.amount * 0.01f;

    // The shaper's value per sample is needed only while generating; otherwise just the last one.
    auto* const shapes = spare.data();
    const auto lastShape = shaper.process (bodyLevels.data(), n, runningLevel, generate ? shapes : nullptr);

    if (generate)
    {
        const GateEdges edges (runningLevel, tuning);
        auto* const body = bodyLevels.data();
        auto* const low = lowLevels.data();
        int i = 0;
       #if KORVATH_GENERATOR_LANES
        // Same arithmetic as the scalar loop, four samples at a time; the scalar loop finishes any
        // remainder.
        for (; i + 4 <= n; i += 4)
        {
            const auto wanted = _mm_sub_ps (_mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (shapes + i), _mm_set1_ps (lift)),
                                                        _mm_set1_ps (reference)), _mm_loadu_ps (low + i));
            const auto capped = _mm_min_ps (_mm_set1_ps (tuning.maxAddedLevel),
                                            _mm_mul_ps (_mm_max_ps (wanted, _mm_setzero_ps()), _mm_set1_ps (amount)));
            const auto added = _mm_mul_ps (capped, lanes::gateOpening (_mm_loadu_ps (body + i), edges));
            _mm_storeu_ps (fundamentalTargets.data() + i, _mm_mul_ps (added, _mm_set1_ps (gains.fundamental)));
            _mm_storeu_ps (octaveTargets.data() + i, _mm_mul_ps (added, _mm_set1_ps (gains.octave)));
        }
       #endif
        for (; i < n; ++i)
        {
            // Only the shortfall is added. With shape 1, lift 0.5, reference 0.2 and low 0.04, the
            // shortfall is 0.06, which becomes 0.048 at 80% amount before the maxAddedLevel cap
            // and the gate.
            const auto added = std::min (std::max (0.0f, shapes[i] * lift * reference - low[i]) * amount,
                                         tuning.maxAddedLevel) * gateOpening (body[i], edges);
            fundamentalTargets[(size_t) i] = added * gains.fundamental;
            octaveTargets[(size_t) i] = added * gains.octave;
        }
    }

    flushTiny (shaper.peak);

    for (auto* voice : { &fundamentalVoice, &octaveVoice })
        voice->setPhaseDegrees (params.phaseDeg);

    // When both voices have fully decayed, a new start is aligned to the onset within the block.
    if (on && fundamentalVoice.envelope < 0.0001f && octaveVoice.envelope < 0.0001f)
    {
        fundamentalVoice.setResetSample (std::max (0, onsetOffset));
        octaveVoice.setResetSample (std::max (0, onsetOffset));
    }

    fundamentalVoice.setFrequency (decision.fundamentalHz);
    octaveVoice.setFrequency (decision.octaveHz);

    // Without generation every target is 0, and voices at rest would not even advance.
    if (generate || ! fundamentalVoice.isAtRest() || ! octaveVoice.isAtRest())
    {
        // Zero targets let still-sounding voices release instead of reusing the last block's
        // targets.
        if (! generate)
        {
            std::fill_n (fundamentalTargets.data(), n, 0.0f);
            std::fill_n (octaveTargets.data(), n, 0.0f);
        }
        SineVoice::renderAddPair (fundamentalVoice, fundamentalTargets.data(), octaveVoice, octaveTargets.data(), output, n);
    }

    previous = decision;
    // Lets bodyLevelsOfBlock hand this block's levels to a caller asking for the same n.
    processedSamples = n;

    // Combined level of the two voice envelopes, used for the activity flag and the meter.
    const auto level = std::sqrt (fundamentalVoice.envelope * fundamentalVoice.envelope
                                  + octaveVoice.envelope * octaveVoice.envelope);
    ui.active.store (on && level > 0.00001f, std::memory_order_relaxed);
    ui.detectedHz.store (estimate.valid ? estimate.frequencyHz : 0.0f, std::memory_order_relaxed);
    ui.fundamentalHz.store (decision.active ? decision.fundamentalHz : 0.0f, std::memory_order_relaxed);
    ui.octaveHz.store (decision.active ? decision.octaveHz : 0.0f, std::memory_order_relaxed);
    ui.octaveMix.store (decision.octaveMix, std::memory_order_relaxed);
    ui.outputLevel.store (level, std::memory_order_relaxed);
    ui.confidence.store (estimate.confidence, std::memory_order_relaxed);
    ui.envelopeValue.store (lastShape, std::memory_order_relaxed);
    ui.learnedEnvelopeActive.store (shaper.curve != nullptr && shaper.noteActive, std::memory_order_relaxed);
    // A disabled stage reports noPitch rather than its decision's reason.
    ui.reason.store (params.enabled ? decision.reason : (int) noPitch, std::memory_order_relaxed);
}

const float* SubSynth::bodyLevelsOfBlock (int n) const noexcept
{
    return n == processedSamples ? bodyLevels.data() : nullptr;
}

bool SubSynth::applyLearnedEnvelope (const learn::LearnedEnvelope& envelope)
{
    if (! isAcceptableEnvelope (envelope))
        return false;

    // The audio thread picks this up through envelopes.acquire in process.
    envelopes.publish (envelope);
    return true;
}

void SubSynth::clearLearnedEnvelope()
{
    // Publishes a default-constructed envelope in place of any learned one.
    envelopes.publish (learn::LearnedEnvelope {});
}

SubSynth::UiState SubSynth::getUiState() const noexcept
{
    UiState state;
    state.active = ui.active.load (std::memory_order_relaxed);
    state.detectedHz = ui.detectedHz.load (std::memory_order_relaxed);
    state.fundamentalHz = ui.fundamentalHz.load (std::memory_order_relaxed);
    state.octaveHz = ui.octaveHz.load (std::memory_order_relaxed);
    state.octaveMix = ui.octaveMix.load (std::memory_order_relaxed);
    state.outputLevel = ui.outputLevel.load (std::memory_order_relaxed);
    state.confidence = ui.confidence.load (std::memory_order_relaxed);
    state.envelopeValue = ui.envelopeValue.load (std::memory_order_relaxed);
    state.learnedEnvelopeActive = ui.learnedEnvelopeActive.load (std::memory_order_relaxed);
    state.reason = ui.reason.load (std::memory_order_relaxed);
    return state;
}
} // namespace korvath::dsp
