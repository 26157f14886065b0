/*
 * Renders sine voices with SSE2 lanes, and with AVX2 where built and available. The per-sample
 * recurrences of glide, envelope and phase write each sample's phase and amplitude into stack
 * arrays. The sines of those phases are then taken several at a time and scaled by the amplitudes.
 * renderVoiceInLanes runs one voice's recurrences with the scalar SineVoice steps and vectorises
 * only the sines; renderVoicePairInLanes carries two voices in the lanes of SSE vectors, one lane
 * each; addVoices adds the results into the channels, skipping zero samples. Without SSE2 all four
 * functions do nothing and voiceLanesAvailable reports false.
 */
#include "engine/blocks/VoiceLanes.h"

#include "engine/blocks/SineKernel.h"
#if KORVATH_SINE_LANES
 #include "engine/simd/SseLanes.h"
#endif

#include <type_traits>

namespace korvath::dsp
{
#if KORVATH_SINE_LANES
// Named, not anonymous: the engine is compiled as unity batches, where anonymous helpers of several files
// share one namespace.
namespace voiceLanes
{
using lanes::select;

/** Restarts due at sample i: the voice's phase jumps to its offset and its frequency skips the glide. */
static void restartDue (SineVoice& first, SineVoice& second, int i, __m128d& phase, __m128& current) noexcept
{
    // The lanes are spilled to arrays so that each voice's restart lands in its own lane: lane 0
    // is the first voice, lane 1 the second.
    alignas (16) double phases[2];
    alignas (16) float hz[4];
    _mm_store_pd (phases, phase);
    _mm_store_ps (hz, current);

    size_t lane = 0;
    for (auto* voice : { &first, &second })
    {
        if (voice->resetSample == i)
        {
            phases[lane] = voice->phaseOffset;
            hz[lane] = voice->targetHz;
            // Clearing it makes the restart happen once; the caller's search for the next restart
            // then sees only later ones.
            voice->resetSample = -1;
        }
        ++lane;
    }

    phase = _mm_load_pd (phases);
    current = _mm_load_ps (hz);
}

inline __m128 loadTwo (const float* values) noexcept
{
    // One 64-bit load fills the two low float lanes with values[0] and values[1] and zeroes the
    // upper two.
    return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (values)));
}

#if KORVATH_SINE_AVX2
/** The sines of count samples, four at a time, each times its amplitude; returns how many it did. */
static KORVATH_AVX2_TARGET int soundFourAtATime (const double* phases, const float* amplitudes, float* output, int count) noexcept
{
    // j stays a multiple of 4, so the aligned load of amplitudes stays on 16-byte boundaries; the
    // caller finishes the last one to three samples with the two-lane and scalar forms.
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const auto sines = _mm256_cvtpd_ps (sineOfLanes (_mm256_loadu_pd (phases + j)));
        _mm_storeu_ps (output + j, _mm_mul_ps (sines, _mm_load_ps (amplitudes + j)));
    }
    return j;
}

/** The same for two voices whose phases and amplitudes are interleaved, four samples of each at a time. */
static KORVATH_AVX2_TARGET int soundPairFourAtATime (const double* phases, const float* amplitudes, float* firstOutput,
                                              float* secondOutput, int count) noexcept
{
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        // With early = [f0, s0, f1, s1] and late = [f2, s2, f3, s3], unpacklo gives [f0, f2, f1,
        // f3] and the permute 0xd8 reorders it to [f0, f1, f2, f3]; unpackhi does the same for the
        // second voice.
        const auto early = _mm256_loadu_pd (phases + 2 * k), late = _mm256_loadu_pd (phases + 2 * k + 4);
        const auto firstPhases = _mm256_permute4x64_pd (_mm256_unpacklo_pd (early, late), 0xd8);
        const auto secondPhases = _mm256_permute4x64_pd (_mm256_unpackhi_pd (early, late), 0xd8);
        const auto levelsEarly = _mm_load_ps (amplitudes + 2 * k), levelsLate = _mm_load_ps (amplitudes + 2 * k + 4);
        // From [f0, s0, f1, s1] and [f2, s2, f3, s3], the (2, 0, 2, 0) shuffle takes the even
        // floats, [f0, f1, f2, f3], and (3, 1, 3, 1) the odd ones, the second voice's.
        const auto firstLevels = _mm_shuffle_ps (levelsEarly, levelsLate, _MM_SHUFFLE (2, 0, 2, 0));
        const auto secondLevels = _mm_shuffle_ps (levelsEarly, levelsLate, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_storeu_ps (firstOutput + k, _mm_mul_ps (_mm256_cvtpd_ps (sineOfLanes (firstPhases)), firstLevels));
        _mm_storeu_ps (secondOutput + k, _mm_mul_ps (_mm256_cvtpd_ps (sineOfLanes (secondPhases)), secondLevels));
    }
    return k;
}
#endif
} // namespace voiceLanes

bool voiceLanesAvailable() noexcept { return true; }

void renderVoiceInLanes (SineVoice& voice, const float* targets, float* output, int firstIndex, int count,
                         SimdBuild build) noexcept
{
    using namespace voiceLanes;
    alignas (16) double phases[voiceLaneChunk];
    alignas (16) float amplitudes[voiceLaneChunk];

    // When no restart falls in the chunk and the glide is at rest, the phase step cannot change,
    // so it is worked out once and advanceAtRest skips the glide; the local copy is written back
    // after both loops.
    auto local = voice;
    if (! local.restartsWithin (firstIndex, count) && local.glideAtRest())
    {
        const auto increment = local.phaseIncrement();
        for (int j = 0; j < count; ++j)
        {
            phases[j] = local.advanceAtRest (targets[firstIndex + j], increment);
            amplitudes[j] = local.envelope;
        }
    }
    else
    {
        for (int j = 0; j < count; ++j)
        {
            phases[j] = local.advance (firstIndex + j, targets[firstIndex + j]);
            amplitudes[j] = local.envelope;
        }
    }
    voice = local;

    // The sines follow the recurrences: four at a time with AVX2, then two at a time, then one
    // last sample with sineOf; a count of 7 with AVX2 splits into 4, 2 and 1.
    int j = 0;
   #if KORVATH_SINE_AVX2
    if (build >= SimdBuild::avx2 && cpuHasAvx2())
        j = soundFourAtATime (phases, amplitudes, output, count);
   #else
    juce::ignoreUnused (build);
   #endif
    for (; j + 2 <= count; j += 2)
    {
        const auto out = _mm_mul_ps (_mm_cvtpd_ps (sineOfLanes (_mm_load_pd (phases + j))), loadTwo (amplitudes + j));
        // Only the two low floats are written, so output past count is never touched.
        _mm_storel_pi (reinterpret_cast<__m64*> (output + j), out);
    }
    if (j < count)
        output[j] = (float) sineOf (phases[j]) * amplitudes[j];
}

void renderVoicePairInLanes (SineVoice& first, const float* firstTargets, SineVoice& second,
                             const float* secondTargets, float* firstOutput, float* secondOutput,
                             int firstIndex, int count, SimdBuild build) noexcept
{
    using namespace voiceLanes;
   #if KORVATH_SINE_AVX2
    // With AVX2 the sines run four at a time after the recurrences; otherwise two at a time alongside them.
    const auto fourAtATime = build >= SimdBuild::avx2 && cpuHasAvx2();
   #else
    constexpr auto fourAtATime = false;
    juce::ignoreUnused (build);
   #endif

    // Both voices' phases and amplitudes per sample, interleaved.
    alignas (16) double phases[2 * voiceLaneChunk];
    alignas (16) float amplitudes[2 * voiceLaneChunk];

    // Lane 0 carries the first voice and lane 1 the second; the upper float lanes start at 0 and
    // are never stored into a voice or an output.
    auto phase = _mm_setr_pd (first.phase, second.phase);
    const auto rate = _mm_setr_pd (first.sampleRate, second.sampleRate);
    const auto twoPi = _mm_set1_pd (SineVoice::twoPi);
    auto current = _mm_setr_ps (first.currentHz, second.currentHz, 0.0f, 0.0f);
    auto envelope = _mm_setr_ps (first.envelope, second.envelope, 0.0f, 0.0f);
    const auto target = _mm_setr_ps (first.targetHz, second.targetHz, 0.0f, 0.0f);
    const auto glide = _mm_setr_ps (first.glideCoeff, second.glideCoeff, 0.0f, 0.0f);
    const auto attack = _mm_setr_ps (first.attackCoeff, second.attackCoeff, 0.0f, 0.0f);
    const auto release = _mm_setr_ps (first.releaseCoeff, second.releaseCoeff, 0.0f, 0.0f);
    const auto zero = _mm_setzero_ps();
    const auto silence = _mm_set1_ps (0.000001f);

    // The sines of each voice's neighbouring samples k and k + 1 side by side, free of the recurrences.
    auto sinesOf = [&] (int k)
    {
        const auto now = _mm_load_pd (phases + 2 * k), next = _mm_load_pd (phases + 2 * k + 2);
        const auto levels = _mm_load_ps (amplitudes + 2 * k);
        // levels holds [f_k, s_k, f_k+1, s_k+1]; the shuffles gather each voice's two amplitudes
        // into its low lanes, and the high lanes, which repeat them, are not stored.
        const auto firstLevels = _mm_shuffle_ps (levels, levels, _MM_SHUFFLE (2, 0, 2, 0));
        const auto secondLevels = _mm_shuffle_ps (levels, levels, _MM_SHUFFLE (3, 1, 3, 1));
        const auto firstOut = _mm_mul_ps (_mm_cvtpd_ps (sineOfLanes (_mm_unpacklo_pd (now, next))), firstLevels);
        const auto secondOut = _mm_mul_ps (_mm_cvtpd_ps (sineOfLanes (_mm_unpackhi_pd (now, next))), secondLevels);
        _mm_storel_pi (reinterpret_cast<__m64*> (firstOutput + k), firstOut);
        _mm_storel_pi (reinterpret_cast<__m64*> (secondOutput + k), secondOut);
    };

    // SineVoice::advance in both lanes; with both glides at rest and no restart due, the frequencies and
    // the phase steps stay as they are (SineVoice::advanceAtRest). The sines trail a few samples behind,
    // so that they run alongside the recurrences instead of waiting for them.
    auto increment = _mm_div_pd (_mm_mul_pd (_mm_cvtps_pd (current), twoPi), rate);
    int sounded = 0;
    auto step = [&] (int i, auto atRest)
    {
        // atRest is std::true_type or std::false_type, so the glide and the recomputed step are
        // left out of the at-rest loop at compile time.
        if constexpr (! decltype (atRest)::value)
        {
            current = _mm_add_ps (current, _mm_mul_ps (_mm_sub_ps (target, current), glide));
            increment = _mm_div_pd (_mm_mul_pd (_mm_cvtps_pd (current), twoPi), rate);
        }

        // A non-finite target counts as 0: x - x is 0 only for finite x.
        auto goal = _mm_unpacklo_ps (_mm_load_ss (firstTargets + i), _mm_load_ss (secondTargets + i));
        goal = _mm_and_ps (goal, _mm_cmpeq_ps (_mm_sub_ps (goal, goal), zero));
        // While both voices rise, or both fall, a branch picks the coefficient, off the envelope's chain.
        const auto rising = _mm_cmpgt_ps (goal, envelope);
        // The upper lanes compare 0 with 0 and never rise, so pattern is 0 to 3: bit 0 for the
        // first voice, bit 1 for the second.
        const auto pattern = _mm_movemask_ps (rising);
        const auto coefficient = pattern == 0 ? release : pattern == 3 ? attack : select (rising, attack, release);
        envelope = _mm_add_ps (envelope, _mm_mul_ps (_mm_sub_ps (goal, envelope), coefficient));

        // Branches on rare conditions keep these tests off the recurrences.
        const auto idle = _mm_cmple_ps (goal, zero);
        if (_mm_movemask_ps (idle) != 0)
            envelope = _mm_andnot_ps (_mm_and_ps (idle, _mm_cmplt_ps (envelope, silence)), envelope);

        const auto j = i - firstIndex;
        // Sample j keeps the phase before its step and the envelope after its update, as
        // advanceAtRest returns them; j is even-aligned in the arrays because both voices take two
        // slots per sample.
        _mm_store_pd (phases + 2 * j, phase);
        _mm_storel_pi (reinterpret_cast<__m64*> (amplitudes + 2 * j), envelope);

        phase = _mm_add_pd (phase, increment);
        const auto wraps = _mm_cmpgt_pd (phase, twoPi);
        if (_mm_movemask_pd (wraps) != 0)
            phase = _mm_sub_pd (phase, _mm_and_pd (wraps, twoPi));

        // Once sample j is stored, samples sounded and sounded + 1 lie at least two behind it;
        // their sines are taken now, which keeps sounded even, so the aligned amplitude load in
        // sinesOf stays on 16-byte boundaries.
        if (! fourAtATime && j - sounded >= 3)
        {
            sinesOf (sounded);
            sounded += 2;
        }
    };

    const auto end = firstIndex + count;
    if (! first.restartsWithin (firstIndex, count) && ! second.restartsWithin (firstIndex, count)
        && first.glideAtRest() && second.glideAtRest())
    {
        // Without restarts and with both glides at rest, the frequencies and phase steps stay
        // fixed through the chunk.
        for (auto i = firstIndex; i < end; ++i)
            step (i, std::true_type {});
    }
    else
    {
        // Restarts split the chunk into runs: each run first applies any restart due at its first
        // sample, then steps up to the next pending restart; with a restart at 10 in a chunk of 0
        // to 63, the runs are 0 to 9 and 10 to 63.
        for (auto i = firstIndex; i < end;)
        {
            restartDue (first, second, i, phase, current);

            auto stop = end;
            for (const auto* voice : { &first, &second })
                if (voice->resetSample > i && voice->resetSample < stop)
                    stop = voice->resetSample;

            for (; i < stop; ++i)
                step (i, std::false_type {});
        }
    }

    // Only the two low lanes hold voice state; they go back into the voices.
    alignas (16) double lastPhases[2];
    alignas (16) float values[4];
    _mm_store_pd (lastPhases, phase);
    first.phase = lastPhases[0];
    second.phase = lastPhases[1];
    _mm_store_ps (values, current);
    first.currentHz = values[0];
    second.currentHz = values[1];
    _mm_store_ps (values, envelope);
    first.envelope = values[0];
    second.envelope = values[1];

    // With AVX2 no sines were taken alongside, sounded is still 0, and all of them are taken here;
    // otherwise the pairs resume where the stepping left off.
    int k = sounded;
   #if KORVATH_SINE_AVX2
    if (fourAtATime)
        k = soundPairFourAtATime (phases, amplitudes, firstOutput, secondOutput, count);
   #endif
    for (; k + 2 <= count; k += 2)
        sinesOf (k);
    if (k < count)
    {
        // An odd count leaves one last sample per voice, taken with the scalar sineOf.
        firstOutput[k] = (float) sineOf (phases[2 * k]) * amplitudes[2 * k];
        secondOutput[k] = (float) sineOf (phases[2 * k + 1]) * amplitudes[2 * k + 1];
    }
}

void addVoices (float* const* channels, int numChannels, int firstIndex, const float* first,
                const float* second, int count) noexcept
{
    using namespace voiceLanes;
    const auto zero = _mm_setzero_ps();
    // A null second means a single voice; each channel receives first and then second, from
    // firstIndex on.
    const float* const voices[] { first, second };
    const auto numVoices = second != nullptr ? 2 : 1;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = channels[ch] + firstIndex;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            auto sum = _mm_loadu_ps (data + i);
            for (int v = 0; v < numVoices; ++v)
            {
                const auto value = _mm_loadu_ps (voices[v] + i);
                // Only lanes whose voice sample is nonzero are added, as the tail loop below and
                // SineVoice's scalar path do.
                sum = select (_mm_cmpneq_ps (value, zero), _mm_add_ps (sum, value), sum);
            }
            _mm_storeu_ps (data + i, sum);
        }
        for (; i < count; ++i)
            for (int v = 0; v < numVoices; ++v)
                if (voices[v][i] != 0.0f)
                    data[i] += voices[v][i];
    }
}
#else
// Without SSE2 lanes these do nothing, and callers take SineVoice's scalar loops instead.
bool voiceLanesAvailable() noexcept { return false; }

void renderVoiceInLanes (SineVoice&, const float*, float*, int, int, SimdBuild) noexcept {}

void renderVoicePairInLanes (SineVoice&, const float*, SineVoice&, const float*, float*, float*, int, int, SimdBuild) noexcept {}

void addVoices (float* const*, int, int, const float*, const float*, int) noexcept {}
#endif
} // namespace korvath::dsp
