/*
 * Adds harmonics of a detected bass fundamental, one sine voice per harmonic number. The static
 * helpers turn the pitch estimate, an optional per-note correction curve and the measured harmonic
 * levels into a need between 0 and 1 and into per-harmonic weights. process follows the body level
 * and builds one shared per-sample target from a decaying peak contour and a gate relative to the
 * running level. It then scales that target per voice and adds the sounding voices to the output.
 * prepare must run first, since it sizes the buffers that bound n.
 */
#include "engine/stages/Harmonics.h"

#include "engine/stages/GeneratorLevels.h"

#include <algorithm>
#include <cmath>

namespace korvath::dsp
{
namespace
{
// Only the first two voices carry weight; the others get a zero target and sound only while an
// envelope is still decaying.
constexpr std::array<float, Harmonics::numVoices> harmonicWeightTable { 0.8f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
// Levels at or below -100 dB count as absent; so does a level that is not a number.
inline bool isPresentLevel (float db) noexcept { return db > -100.0f; }

// A harmonic 6 dB below the fundamental gives about 0.5, and one at 0 dB gives 1.
float harmonicAmplitudeRatio (float fundamentalDb, float harmonicDb) noexcept
{
    return std::pow (10.0f, (harmonicDb - fundamentalDb) / 20.0f);
}
} // namespace

float Harmonics::needValue (const PitchEstimate& estimate, const PlaybackProfile& profile, bool natural,
                            const learn::CorrectionCurve* curve, const GeneratorTuning& tuning) noexcept
{
    // This return comes before the natural offset, so natural mode gives no floor here.
    if (! estimate.valid || estimate.confidence < tuning.minConfidence)
        return 0.0f;

    auto need = 0.0f;
    if (curve != nullptr && curve->valid)
    {
        const auto note = estimate.midiNote;
        // A note outside the curve gets a correction of 0; the correction is clamped to 0..3 dB
        // and scaled to 0..1, so 1.5 dB gives 0.5 and any cut gives 0.
        const auto correction = (note >= 0 && note < learn::CorrectionCurve::numNotes) ? curve->db[(size_t) note] : 0.0f;
        need = std::min (std::max (correction, 0.0f) / 3.0f, 1.0f);
    }
    else if (estimate.frequencyHz > 0.0f)
    {
        // Need falls by 1 per octave above profile.lowHz: 1 at lowHz, about 0.415 at 1.5 x lowHz,
        // 0 from 2 x lowHz up, and clamped to 1 below lowHz.
        need = juce::jlimit (0.0f, 1.0f, 1.0f - std::log2 (estimate.frequencyHz / profile.lowHz));
    }

    if (natural)
        need = juce::jlimit (0.0f, 1.0f, 0.75f * need + 0.25f);

    return need;
}

float Harmonics::secondHarmonicTarget (float fundamentalDb, float secondHarmonicDb) noexcept
{
    // An absent or non-numeric level leaves the full weight 1.
    if (! isPresentLevel (fundamentalDb) || ! isPresentLevel (secondHarmonicDb))
        return 1.0f;
    // The weight reaches 0 once the second harmonic has 0.8 of the fundamental's amplitude; at 6
    // dB below it (ratio about 0.5), the weight is about 0.37.
    return juce::jlimit (0.0f, 1.0f, 1.0f - harmonicAmplitudeRatio (fundamentalDb, secondHarmonicDb) / 0.8f);
}

float Harmonics::thirdHarmonicTarget (float fundamentalDb, float thirdHarmonicDb) noexcept
{
    if (! isPresentLevel (fundamentalDb) || ! isPresentLevel (thirdHarmonicDb))
        return 1.0f;
    // This is twice as strict as the second-harmonic rule: at half the fundamental's amplitude the
    // weight is already 0, and at 12 dB below it (ratio about 0.25) the weight is about 0.5.
    return juce::jlimit (0.0f, 1.0f, 1.0f - 2.0f * harmonicAmplitudeRatio (fundamentalDb, thirdHarmonicDb));
}

float Harmonics::sustainExponent (float sustainPercent) noexcept
{
    // 50 gives exponent 1, 0 gives 4 and 100 gives 0.25; process raises the contour to this power,
    // so lower sustain pushes contours below 1 further down.
    return std::pow (2.0f, (50.0f - sustainPercent) / 25.0f);
}

void Harmonics::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    bodyFollower.prepare (sampleRate, 250.0f, 0.0f, tuning.followerAttackMs, tuning.followerReleaseMs);

    for (auto& voice : voices)
    {
        voice.prepare (sampleRate, tuning.voiceAttackMs, tuning.voiceReleaseMs);
        voice.setGlideMs (tuning.glideMs);
    }

    // The time constant is 0.7 s, so after 0.7 s with no new level the peak has fallen to about 37
    // percent.
    peakDecay = (float) std::exp (-1.0 / (sampleRate * 0.7));

    // These buffers are sized only here, so process returns early for any n larger than blockSize.
    const auto size = (size_t) std::max (0, blockSize);
    bodyLevels.assign (size, 0.0f);
    sharedLevels.assign (size, 0.0f);
    for (auto& voiceTargets : targets)
        voiceTargets.assign (size, 0.0f);

    runningLevel = 0.0f;
    peak = 0.0f;
    secondWeight = 1.0f;
    thirdWeight = 1.0f;
}

void Harmonics::process (juce::AudioBuffer<float>& output, const float* mono, int n, const PitchEstimate& estimate,
                         int onsetOffset, const PlaybackProfile& profile, const Params& params,
                         const float* sharedBodyLevels) noexcept
{
    // An out-of-range n returns before any state moves, leaving the followers, the peak and the UI
    // values as they were.
    if (n < 0 || n > (int) bodyLevels.size() || n > output.getNumSamples())
        return;

    const auto* body = sharedBodyLevels;
    if (body == nullptr)
    {
        bodyFollower.process (mono, bodyLevels.data(), n);
        body = bodyLevels.data();
    }
    updateRunningLevel (runningLevel, body, n, tuning, sampleRate);

    const auto& curve = curves.acquire();
    const auto need = needValue (estimate, profile, params.natural, &curve, tuning);
    const auto on = params.enabled && need > 0.001f && estimate.valid;
    // With amount 100, need 0.5 and a running level of 0.2, the amplitude is 0.1; maxAddedLevel
    // caps it.
    const auto amplitude = on ? std::min (params.amount * 0.01f * need * runningLevel, tuning.maxAddedLevel) : 0.0f;
    const auto f = estimate.frequencyHz;

    std::array<float, numVoices> weights {};
    auto anyWeight = false;
    for (int v = 0; v < numVoices; ++v)
    {
        const auto hz = (float) (v + firstHarmonic) * f;
        // A harmonic at or above 0.45 of the sample rate keeps weight 0 (21.6 kHz at 48 kHz), as
        // does every harmonic while the frequency is not positive.
        if (harmonicWeightTable[(size_t) v] > 0.0f && hz > 0.0f && hz < 0.45f * (float) sampleRate)
        {
            weights[(size_t) v] = harmonicWeightTable[(size_t) v];
            anyWeight = true;
        }
    }

    // The coefficient is computed from n, so the 150 ms glide towards the targets holds whatever
    // the block length.
    const auto weightSmoothing = perBlockCoefficient (150.0f, sampleRate, n);
    secondWeight += (secondHarmonicTarget (params.fundamentalDb, params.secondHarmonicDb) - secondWeight) * weightSmoothing;
    thirdWeight += (thirdHarmonicTarget (params.fundamentalDb, params.thirdHarmonicDb) - thirdWeight) * weightSmoothing;

    const auto exponent = sustainExponent (params.sustain);
    // The four-lane loop below runs only when no per-sample pow is needed.
    const auto shapesContour = std::abs (exponent - 1.0f) > 0.0001f;
    const auto generate = on && runningLevel >= 0.0001f;
    const std::array<float, numVoices> voiceScale { weights[0] * secondWeight, weights[1] * thirdWeight, weights[2],
                                                    weights[3], weights[4], weights[5], weights[6] };

    // The contour peak is the one serial chain; the shared target level per sample is worked out after
    // it, free of that chain. Each sounding voice scales the shared level below.
    auto* const levels = sharedLevels.data();
    auto peakNow = peak;
    if (generate)
    {
        // In this first pass levels holds the decaying peak, which the second pass reads and then
        // overwrites in place with the target.
        for (int i = 0; i < n; ++i)
        {
            peakNow = decayedPeak (peakNow, peakDecay, body[i]);
            levels[i] = peakNow;
        }
        const GateEdges edges (runningLevel, tuning);
        int i = 0;
       #if KORVATH_GENERATOR_LANES
        for (; i + 4 <= n && ! shapesContour; i += 4)
        {
            const auto level = _mm_loadu_ps (body + i), peaks = _mm_loadu_ps (levels + i);
            // The mask gives 0 where the peak is at most 0.000001, as the scalar branch does.
            const auto contour = _mm_and_ps (_mm_cmpgt_ps (peaks, _mm_set1_ps (0.000001f)),
                                             lanes::atMostOne (_mm_div_ps (level, peaks)));
            _mm_storeu_ps (levels + i, _mm_mul_ps (_mm_mul_ps (lanes::gateOpening (level, edges), _mm_set1_ps (amplitude)), contour));
        }
       #endif
        for (; i < n; ++i)
        {
            const auto level = body[i];
            // A body level at half its recent peak gives a contour of 0.5.
            auto contour = levels[i] > 0.000001f ? std::min (1.0f, level / levels[i]) : 0.0f;
            if (shapesContour)
                contour = std::pow (contour, exponent);
            levels[i] = gateOpening (level, edges) * amplitude * contour;
        }
    }
    else
    {
        // The peak keeps tracking the body, so it is current when generation resumes.
        for (int i = 0; i < n; ++i)
            peakNow = decayedPeak (peakNow, peakDecay, body[i]);
    }
    peak = peakNow;

    flushTiny (peak);
    flushTiny (secondWeight);
    flushTiny (thirdWeight);

    for (auto& voice : voices)
        voice.setAttackMs (params.attackMs);

    if (on && anyWeight)
    {
        auto allSilent = true;
        for (int v = 0; v < numVoices; ++v)
            if (weights[(size_t) v] > 0.0f && voices[(size_t) v].envelope >= 0.0001f)
                allSilent = false;

        // Weighted voices are handed the block's onset offset only when all of them have fallen
        // silent, with negative offsets read as 0.
        if (allSilent)
            for (int v = 0; v < numVoices; ++v)
                if (weights[(size_t) v] > 0.0f)
                    voices[(size_t) v].setResetSample (std::max (0, onsetOffset));
    }

    // The sounding voices render two at a time; every sample still receives them in voice order.
    std::array<int, numVoices> sounding {};
    auto numSounding = 0;
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[(size_t) v];
        voice.setFrequency ((float) (v + firstHarmonic) * f);
        // An unweighted voice gets a zero target but keeps rendering while its envelope is above
        // 0.00001.
        if (weights[(size_t) v] > 0.0f || voice.envelope > 0.00001f)
        {
            // Without generation every target is 0, and a voice at rest would not even advance.
            if (! generate && voice.isAtRest())
                continue;

            auto* voiceTargets = targets[(size_t) v].data();
            if (generate)
            {
                // voiceScale folds secondWeight into voice 0 and thirdWeight into voice 1.
                const auto scale = voiceScale[(size_t) v];
                for (int i = 0; i < n; ++i)
                    voiceTargets[i] = scale * levels[i];
            }
            else
            {
                std::fill (voiceTargets, voiceTargets + n, 0.0f);
            }
            sounding[(size_t) numSounding++] = v;
        }
    }

    for (int k = 0; k < numSounding; k += 2)
    {
        const auto v = (size_t) sounding[(size_t) k];
        // With an odd count of sounding voices, the last one renders alone.
        if (k + 1 < numSounding)
        {
            const auto next = (size_t) sounding[(size_t) k + 1];
            SineVoice::renderAddPair (voices[v], targets[v].data(), voices[next], targets[next].data(), output, n);
        }
        else
        {
            voices[v].renderAdd (output, n, targets[v].data());
        }
    }

    auto energy = 0.0f;
    for (const auto& voice : voices)
        energy += voice.envelope * voice.envelope;

    // The level is the root of the summed squared envelopes over all voices.
    const auto level = std::sqrt (energy);
    ui.outputLevel.store (level, std::memory_order_relaxed);
    ui.active.store (on && level > 0.00001f, std::memory_order_relaxed);
    // The fundamental is shown whenever the estimate is valid; the harmonic frequencies only while
    // the stage is on.
    ui.fundamentalHz.store (estimate.valid ? f : 0.0f, std::memory_order_relaxed);
    ui.secondHz.store (on ? 2.0f * f : 0.0f, std::memory_order_relaxed);
    ui.thirdHz.store (on ? 3.0f * f : 0.0f, std::memory_order_relaxed);
    for (int v = 0; v < numVoices; ++v)
    {
        ui.bandHz[(size_t) v].store (on ? (float) (v + firstHarmonic) * f : 0.0f, std::memory_order_relaxed);
        ui.bandLevel[(size_t) v].store (voices[(size_t) v].envelope, std::memory_order_relaxed);
    }
}

bool Harmonics::applyCorrectionCurve (const learn::CorrectionCurve& curve)
{
    // A rejected curve leaves the published one in place.
    if (! isAcceptableCorrectionCurve (curve))
        return false;

    curves.publish (curve);
    return true;
}

void Harmonics::clearCorrectionCurve()
{
    curves.publish (learn::CorrectionCurve {});
}

Harmonics::UiState Harmonics::getUiState() const noexcept
{
    // Each field is a separate relaxed load, so a read made during process can mix values from two
    // blocks.
    UiState state;
    state.active = ui.active.load (std::memory_order_relaxed);
    state.fundamentalHz = ui.fundamentalHz.load (std::memory_order_relaxed);
    state.secondHz = ui.secondHz.load (std::memory_order_relaxed);
    state.thirdHz = ui.thirdHz.load (std::memory_order_relaxed);
    state.outputLevel = ui.outputLevel.load (std::memory_order_relaxed);
    for (size_t v = 0; v < (size_t) numVoices; ++v)
    {
        state.bandHz[v] = ui.bandHz[v].load (std::memory_order_relaxed);
        state.bandLevel[v] = ui.bandLevel[v].load (std::memory_order_relaxed);
    }
    return state;
}
} // namespace korvath::dsp
