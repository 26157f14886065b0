/*
 * Tests the Harmonics stage, which adds second and third harmonics of a detected fundamental to a
 * mono input. The static helpers are checked case by case: how much help a note needs given pitch,
 * confidence and an optional correction curve, how a harmonic already present lowers its target,
 * and the sustain exponent. The remaining tests run the stage over whole signals in blocks through
 * HarmonicsRun. They check the added spectrum, bit-identical bypass, click-free switching, curve
 * acceptance, fault recovery, zero allocation, and that body levels shared from SubSynth give the
 * same output as the stage's own follower.
 */
#include "engine/stages/Harmonics.h"
#include "engine/blocks/OnePole.h"
#include "engine/stages/SubSynth.h"
#include "tests/support/AllocationCounter.h"
#include "tests/unit/StageTestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvath::dsp;
namespace sig = korvath::test::signals;
namespace learn = korvath::learn;
using korvath::test::stages::confidentNote;
using korvath::test::stages::flatCurve;

namespace
{
/** A harmonics generator run over a mono input in blocks. */
struct HarmonicsRun
{
    Harmonics stage;
    int blockSize = 512;
    PlaybackProfile profile;
    // Defaults shared by most tests, which change single fields such as natural, amount or
    // attackMs before running.
    Harmonics::Params params { true, 100.0f, true, 2.0f, 50.0f, -6.0f, -120.0f, -120.0f };
    std::vector<float> out;

    // Prepared for 48 kHz at the default 512. A test that changes blockSize must call prepare
    // again, as the SubSynth test does.
    HarmonicsRun() { stage.prepare (48000.0, blockSize); }

    template <typename ParamsAt>
    void run (const std::vector<float>& input, const PitchEstimate& estimate, ParamsAt paramsAt)
    {
        // runInBlocks passes each chunk's start and length. The stage reads the mono input at that
        // offset, and paramsAt(start) may change the settings per block.
        out = korvath::test::stages::runInBlocks (input, blockSize, [&] (auto& buffer, int start, int n)
        {
            stage.process (buffer, input.data() + start, n, estimate, -1, profile, paramsAt (start));
        });
    }

    // Constant-parameter overload: each block gets params as they stand when that block starts.
    void run (const std::vector<float>& input, const PitchEstimate& estimate)
    {
        run (input, estimate, [this] (int) { return params; });
    }
};
} // namespace

TEST (Harmonics, NeedValueInBothModesWithAndWithoutACurve)
{
    const GeneratorTuning tuning;
    const PlaybackProfile profile;
    const auto plus = flatCurve (1.5f);
    const auto minus = flatCurve (-1.0f);
    const auto full = flatCurve (3.0f);
    auto invalid = flatCurve (3.0f);
    invalid.valid = false;

    struct Case { float hz; float confidence; const learn::CorrectionCurve* curve; float normal; float natural; };
    // Without a curve, need is 1 at or below 30 Hz and 0 from 60 Hz. At 42.426 Hz, 30·√2 and
    // midway between them in octaves, it is 0.5, and Natural reads 0.25 + 0.75 × Normal (0.625 for
    // 0.5). A +1.5 dB curve lifts 60 Hz to 0.5, +3 dB lifts even 100 Hz to 1, and -1 dB drops 30
    // Hz to 0. An invalid curve is ignored, and confidence 0.39 needs nothing in either mode.
    const Case cases[] {
        { 30.0f, 0.9f, nullptr, 1.0f, 1.0f },
        { 20.0f, 0.9f, nullptr, 1.0f, 1.0f },
        { 42.426f, 0.9f, nullptr, 0.5f, 0.625f },
        { 60.0f, 0.9f, nullptr, 0.0f, 0.25f },
        { 200.0f, 0.9f, nullptr, 0.0f, 0.25f },
        { 60.0f, 0.9f, &invalid, 0.0f, 0.25f },
        { 60.0f, 0.9f, &plus, 0.5f, 0.625f },
        { 30.0f, 0.9f, &minus, 0.0f, 0.25f },
        { 100.0f, 0.9f, &full, 1.0f, 1.0f },
        { 60.0f, 0.39f, nullptr, 0.0f, 0.0f },
        { 60.0f, 0.39f, &plus, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto e = confidentNote (c.hz, c.confidence);
        EXPECT_NEAR (Harmonics::needValue (e, profile, false, c.curve, tuning), c.normal, 0.001f) << c.hz << " Hz, Normal";
        EXPECT_NEAR (Harmonics::needValue (e, profile, true, c.curve, tuning), c.natural, 0.001f) << c.hz << " Hz, Natural";
    }

    // A note outside the curve's range reads 0 dB; an invalid estimate needs nothing.
    auto outside = confidentNote (60.0f);
    // MIDI note 140 lies beyond the curve, which then reads 0 dB, so 60 Hz still needs 0 in
    // Normal. Note -1 likewise leaves Natural at 0.25, and a default estimate needs 0.
    outside.midiNote = 140;
    EXPECT_EQ (Harmonics::needValue (outside, profile, false, &full, tuning), 0.0f);
    outside.midiNote = -1;
    EXPECT_EQ (Harmonics::needValue (outside, profile, true, &full, tuning), 0.25f);
    EXPECT_EQ (Harmonics::needValue (PitchEstimate {}, profile, true, nullptr, tuning), 0.0f);
}

TEST (Harmonics, ExistingHarmonicTargetsAndSustainExponent)
{
    struct Case { float fundamentalDb; float harmonicDb; float second; float third; };
    // Targets fall as the input's own harmonic nears the fundamental. 20 dB below gives 0.875 and
    // 0.8, and half amplitude gives 0.375 for the second but already 0 for the third. A
    // fundamental at -120 or -100 dB, a harmonic at -100 dB, or a NaN on either side leaves the
    // full 1.
    const Case cases[] {
        { -10.0f, -12.0f, 0.00706f, 0.0f },  // 2 dB below: ratio 0.794
        { -10.0f, -30.0f, 0.875f, 0.8f },    // 20 dB below: ratio 0.1
        { -10.0f, -16.0206f, 0.375f, 0.0f },  // half the fundamental's amplitude
        { -10.0f, -40.0f, 0.96047f, 0.93675f },
        { -120.0f, -12.0f, 1.0f, 1.0f },     // no pitch in the last window
        { -100.0f, -12.0f, 1.0f, 1.0f },
        { -10.0f, -100.0f, 1.0f, 1.0f },     // the harmonic counts as absent
        { std::numeric_limits<float>::quiet_NaN(), -12.0f, 1.0f, 1.0f },
        { -10.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (Harmonics::secondHarmonicTarget (c.fundamentalDb, c.harmonicDb), c.second, 0.0001f)
            << c.fundamentalDb << " / " << c.harmonicDb;
        EXPECT_NEAR (Harmonics::thirdHarmonicTarget (c.fundamentalDb, c.harmonicDb), c.third, 0.0001f)
            << c.fundamentalDb << " / " << c.harmonicDb;
    }

    struct Sustain { float percent; float exponent; };
    // The four cases fit 4^(1 − percent / 50): 0 % gives 4, 25 % gives 2, 50 % gives 1 and 100 %
    // gives 0.25.
    for (const auto& s : { Sustain { 50.0f, 1.0f }, Sustain { 0.0f, 4.0f }, Sustain { 100.0f, 0.25f }, Sustain { 25.0f, 2.0f } })
        EXPECT_FLOAT_EQ (Harmonics::sustainExponent (s.percent), s.exponent) << s.percent << " %";
}

TEST (Harmonics, AddsOnlySecondAndThirdHarmonic)
{
    const double rate = 48000.0;
    // Three seconds of a 55 Hz sine; the measurement starts at 2 s, once the voices have settled.
    const auto input = sig::sine (55.0, 0.5, rate, 48000 * 3);
    HarmonicsRun run;
    run.run (input, confidentNote (55.0f));

    // The difference from the input is what the stage changed.
    std::vector<float> added (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        added[i] = run.out[i] - input[i];

    const int start = 48000 * 2, length = 32768;
    const auto second = sig::toneAmplitude (added, start, length, 110.0, rate);
    const auto third = sig::toneAmplitude (added, start, length, 165.0, rate);
    const auto atFundamental = sig::toneAmplitude (added, start, length, 55.0, rate);
    ASSERT_GT (second, 0.01);
    // Third over second must be 0.5 / 0.8 = 0.625, within 0.02.
    EXPECT_NEAR (third / second, 0.5 / 0.8, 0.02) << "the weight table's 0.8 : 0.5";

    const auto spectrum = sig::amplitudeSpectrum (added, start, 15);
    // Anything above 3.5 × 55 = 192.5 Hz, the fourth harmonic and up, must sit 30 dB below the
    // second, and so must anything left at 55 Hz.
    const auto above = sig::largestAmplitudeAbove (spectrum, 3.5 * 55.0, rate);
    std::printf ("[ harmonics, 55 Hz ] 2f %.1f dB, 3f %.1f dB, at f %.1f dB, largest above 3f %.1f dB below 2f\n",
                 sig::toDb (second), sig::toDb (third), sig::toDb (atFundamental), sig::toDb (second) - sig::toDb (above));
    EXPECT_LT (sig::toDb (above), sig::toDb (second) - 30.0);
    EXPECT_LT (sig::toDb (atFundamental), sig::toDb (second) - 30.0);

    const auto state = run.stage.getUiState();
    EXPECT_TRUE (state.active);
    // The UI lists harmonics 2 to 8 at multiples of 55 Hz, but only 2 and 3 get any level.
    for (int k = 2; k <= 8; ++k)
        EXPECT_FLOAT_EQ (state.bandHz[(size_t) k - 2], 55.0f * (float) k) << "harmonic " << k << " is listed";
    for (int k = 4; k <= 8; ++k)
        EXPECT_EQ (state.bandLevel[(size_t) k - 2], 0.0f) << "harmonic " << k << " stays silent";
    EXPECT_EQ (state.secondHz, 110.0f);
    EXPECT_EQ (state.thirdHz, 165.0f);
}

TEST (Harmonics, InputHarmonicsReduceTheirVoices)
{
    const auto input = sig::sine (40.0, 0.5, 48000.0, 48000 * 2);
    HarmonicsRun bare, rich;
    bare.run (input, confidentNote (40.0f));
    // A second harmonic 2 dB below the fundamental drives its target to about 0.007. That voice
    // falls below 5 % of the bare run, while the third, still absent from the input, stays within
    // 1 %.
    rich.params.secondHarmonicDb = rich.params.fundamentalDb - 2.0f;
    rich.run (input, confidentNote (40.0f));

    const auto bareState = bare.stage.getUiState();
    const auto richState = rich.stage.getUiState();
    EXPECT_LT (richState.bandLevel[0], 0.05f * bareState.bandLevel[0]) << "the 2nd harmonic is already there";
    EXPECT_NEAR (richState.bandLevel[1], bareState.bandLevel[1], 0.01f * bareState.bandLevel[1]) << "the 3rd is not";
}

TEST (Harmonics, DisabledOrUnsureIsBitIdenticalAndSwitchingDoesNotClick)
{
    const auto input = sig::sine (55.0, 0.5, 48000.0, 48000 * 3);
    const int switchOn = 48000, switchOff = 48000 * 2;

    HarmonicsRun run;
    run.params.attackMs = 0.5f; // the fastest attack the user can set
    run.run (input, confidentNote (55.0f), [&] (int start)
    {
        auto p = run.params;
        p.enabled = start >= switchOn && start < switchOff;
        return p;
    });

    // Before switch-on, the output must equal the input bit for bit.
    EXPECT_TRUE (std::equal (input.begin(), input.begin() + switchOn, run.out.begin()));
    const auto fadeEnd = switchOff + 12000; // the 12 ms release reaches the 1e-6 cut-off within 250 ms
    // After fadeEnd the release has cut the voices off, so the output is bit-identical again.
    EXPECT_TRUE (std::equal (input.begin() + fadeEnd, input.end(), run.out.begin() + fadeEnd));
    EXPECT_GT (sig::largestStep (run.out, switchOn, switchOff) , sig::largestStep (input)) << "it did add harmonics";

    const auto inputStep = sig::largestStep (input);
    const auto outputStep = sig::largestStep (run.out);
    // The largest step a voice may add per sample: half the 0.5 ms attack's one-pole coefficient
    // plus the per-sample phase advance of a 165 Hz sine, 2π × 165 / 48000 ≈ 0.0216.
    const auto voiceAllowance = 0.5f * (onePoleCoefficient (0.5f, 48000.0) + 2.0f * 3.1415927f * 165.0f / 48000.0f);
    std::printf ("[ harmonics, switching ] largest step %.5f (input %.5f, allowance %.5f)\n", outputStep, inputStep, voiceAllowance);
    EXPECT_LE (outputStep, inputStep + voiceAllowance);

    HarmonicsRun unsure;
    // Confidence 0.39, which needValue answers with 0, and amount 0 must both leave the signal
    // untouched bit for bit.
    unsure.run (input, confidentNote (55.0f, 0.39f));
    EXPECT_TRUE (std::equal (input.begin(), input.end(), unsure.out.begin())) << "confidence 0.39 adds nothing";

    HarmonicsRun silent;
    silent.params.amount = 0.0f;
    silent.run (input, confidentNote (55.0f));
    EXPECT_TRUE (std::equal (input.begin(), input.end(), silent.out.begin())) << "amount 0 adds nothing";
}

TEST (Harmonics, CorrectionCurveDrivesTheAmountAndBadCurvesAreRefused)
{
    const auto input = sig::sine (80.0, 0.5, 48000.0, 48000);
    HarmonicsRun plain, corrected;
    plain.params.natural = false;
    corrected.params.natural = false;
    plain.run (input, confidentNote (80.0f));
    // Without a curve, 80 Hz needs 0 in Normal mode, so nothing is added.
    EXPECT_EQ (plain.stage.getUiState().outputLevel, 0.0f) << "80 Hz is more than an octave above the low limit";

    // A flat +3 dB curve is accepted and raises the need at 80 Hz enough to produce output.
    ASSERT_TRUE (corrected.stage.applyCorrectionCurve (flatCurve (3.0f)));
    corrected.run (input, confidentNote (80.0f));
    EXPECT_GT (corrected.stage.getUiState().outputLevel, 0.1f);

    auto nonFinite = flatCurve (1.0f);
    nonFinite.db[33] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE (corrected.stage.applyCorrectionCurve (nonFinite));
    // Refused: an infinite entry, a flat 3.5 dB curve while 3 dB is accepted, and a NaN curve.
    EXPECT_FALSE (corrected.stage.applyCorrectionCurve (flatCurve (3.5f)));
    EXPECT_FALSE (corrected.stage.applyCorrectionCurve (flatCurve (std::numeric_limits<float>::quiet_NaN())));

    // After clearing, 80 Hz again needs nothing, and a further second brings the output level
    // below 0.0001.
    corrected.stage.clearCorrectionCurve();
    corrected.run (input, confidentNote (80.0f));
    EXPECT_LT (corrected.stage.getUiState().outputLevel, 0.0001f);
}

TEST (Harmonics, BlockEdgesNonFiniteInputAndNoAllocation)
{
    HarmonicsRun run;
    auto input = sig::sine (45.0, 0.5, 48000.0, 48000 * 2);
    for (int i = 30000; i < 30300; ++i)
        input[(size_t) i] = -std::numeric_limits<float>::infinity();
    // A 300-sample -inf burst at sample 30000. Every sample from one block after the burst must be
    // finite, and the stage must still be active.
    run.run (input, confidentNote (45.0f));
    for (int i = 30300 + 512; i < (int) input.size(); ++i)
        ASSERT_TRUE (std::isfinite (run.out[(size_t) i])) << i;
    EXPECT_TRUE (run.stage.getUiState().active);

    juce::AudioBuffer<float> big (1, 600);
    big.clear();
    const std::vector<float> mono (600, 0.5f);
    // 600 samples exceed the prepared 512, so the stage leaves the buffer as it found it, all
    // zeros.
    run.stage.process (big, mono.data(), 600, confidentNote (45.0f), 0, run.profile, run.params);
    EXPECT_EQ (big.getMagnitude (0, 0, 600), 0.0f) << "a block longer than prepared is skipped";

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    const auto tone = sig::sine (45.0, 0.4, 48000.0, 512);
    korvath::test::ScopedAllocationCounter counter;
    // Empty, one-sample, odd and full-length blocks must all run without allocating.
    for (const auto n : { 0, 1, 33, 512 })
        run.stage.process (buffer, tone.data(), n, confidentNote (45.0f), 2, run.profile, run.params);
    EXPECT_EQ (counter.count(), 0);
}

TEST (Harmonics, SubSynthBodyLevelsStandInForItsOwnFollowerExactly)
{
    // Notes that start, decay and change pitch, with a non-finite burst, switched on and off.
    auto input = sig::sine (45.0, 0.5, 48000.0, 48000 * 2);
    // Decays by e^-3 over each 24000 samples (0.5 s) and restarts, so notes start and fade; a
    // 100-sample NaN burst follows at 30000.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] *= (float) std::exp (-3.0 * (double) (i % 24000) / 24000.0);
    for (int i = 30000; i < 30100; ++i)
        input[(size_t) i] = std::numeric_limits<float>::quiet_NaN();

    for (const auto blockSize : { 512, 100, 7, 1 })
    {
        HarmonicsRun alone, shared;
        SubSynth sub;
        for (auto* run : { &alone, &shared })
        {
            run->blockSize = blockSize;
            run->stage.prepare (48000.0, blockSize);
        }
        sub.prepare (48000.0, blockSize);

        auto paramsAt = [&] (int start)
        {
            auto p = alone.params;
            // Enabled in alternating 20000-sample spans, judged at each block's start.
            p.enabled = (start / 20000) % 2 == 0;
            return p;
        };
        // The pitch drops from 45 to 38 Hz for blocks starting at sample 40000 or later.
        auto noteAt = [] (int start) { return confidentNote (start < 40000 ? 45.0f : 38.0f); };

        alone.out = korvath::test::stages::runInBlocks (input, blockSize, [&] (auto& buffer, int start, int n)
        {
            alone.stage.process (buffer, input.data() + start, n, noteAt (start), 3, alone.profile, paramsAt (start));
        });
        shared.out = korvath::test::stages::runInBlocks (input, blockSize, [&] (auto& buffer, int start, int n)
        {
            juce::AudioBuffer<float> subOut (2, n);
            // SubSynth runs first on the same input, pitch and profile. Its bodyLevelsOfBlock(n)
            // for the block it just processed then replaces the stage's own follower.
            sub.process (subOut, input.data() + start, n, noteAt (start), 3, shared.profile, {});
            shared.stage.process (buffer, input.data() + start, n, noteAt (start), 3, shared.profile, paramsAt (start),
                                  sub.bodyLevelsOfBlock (n));
        });

        // Outputs must match byte for byte at every block size, single samples included.
        EXPECT_EQ (0, std::memcmp (alone.out.data(), shared.out.data(), input.size() * sizeof (float))) << blockSize;
        EXPECT_EQ (alone.stage.getUiState().outputLevel, shared.stage.getUiState().outputLevel) << blockSize;
        // Asking for a length other than the block just processed yields null.
        EXPECT_EQ (sub.bodyLevelsOfBlock (blockSize + 1), nullptr) << "only for the block just processed";
    }
}
