/*
 * Tests the presence EQ stage in three layers: the static rule that turns a correction curve value
 * into a capped cut, the shelf designer checked against a prewarped analog high shelf, and the
 * block-by-block process path. EqRun owns a PresenceEq prepared for 48 kHz stereo and feeds a
 * whole signal through runInBlocks. For each block it asks a callback for the parameters at that
 * block's start sample, so a test can switch settings partway through a signal. Because the EQ
 * lives in EqRun, its smoothed cut and filter state carry over from one run call to the next. The
 * tests cover cut smoothing, the shelf frequency following the playback profile, untouched
 * passthrough when there is no cut, click-free switching, refusal of bad curves, recovery from
 * non-finite input, channels beyond those prepared, and odd block lengths.
 */
#include "engine/stages/PresenceEq.h"
#include "tests/support/AllocationCounter.h"
#include "tests/unit/StageTestSignals.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

using namespace korvath::dsp;
namespace sig = korvath::test::signals;
namespace learn = korvath::learn;
using korvath::test::stages::flatCurve;

namespace
{
// Builds a confident estimate at the equal-tempered pitch of a MIDI note, with A = 440 Hz at note
// 69; note 33 gives 440 · 2^(-36/12) = 55 Hz. midiNote is also set by hand, so targetGainDb sees
// the same note that the frequency was computed from.
PitchEstimate presenceNote (int midiNote)
{
    auto e = korvath::test::stages::confidentNote ((float) (440.0 * std::pow (2.0, (midiNote - 69) / 12.0)));
    e.midiNote = midiNote;
    return e;
}

// Returns the linear magnitude of the stored biquad on the unit circle, with a0 taken as 1. z here
// is e^(-jω) with ω = 2π·hz/rate, so it plays the part of z^-1 in the numerator and denominator.
// Coefficients are widened to double so that the probe adds no rounding of its own.
double shelfMagnitude (const Biquad& s, double hz, double rate)
{
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate);
    return std::abs (((double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z) / (1.0 + (double) s.a1 * z + (double) s.a2 * z * z));
}

// Analog slope-1 high shelf A (A s^2 + sqrt(A) sqrt(2) s + 1) / (s^2 + sqrt(A) sqrt(2) s + A), prewarped.
double analogShelfMagnitude (double gainDb, double hz, double shelfHz, double rate)
{
    // a is the square root of the linear shelf gain, so the full shelf sits at a² = 10^(gain/20).
    const auto a = std::pow (10.0, gainDb / 40.0);
    const std::complex<double> s (0.0, std::tan (juce::MathConstants<double>::pi * hz / rate)
                                       / std::tan (juce::MathConstants<double>::pi * shelfHz / rate));
    const auto k = std::sqrt (a) * std::sqrt (2.0);
    return std::abs (a * (a * s * s + k * s + 1.0) / (s * s + k * s + a));
}

// Bundles the stage with the block size, playback profile and output buffer so that a test can
// change any of them between runs.
struct EqRun
{
    PresenceEq eq;
    // 480 samples is 10 ms at the prepared 48 kHz; the smoothing figures in the tests below are
    // worked out from that.
    int blockSize = 480;
    PlaybackProfile profile;
    std::vector<float> out;

    EqRun() { eq.prepare (48000.0, 2); }

    template <typename ParamsAt>
    void run (const std::vector<float>& input, const PitchEstimate& estimate, ParamsAt paramsAt)
    {
        // out is replaced on each run, while eq keeps its smoothed cut and filter state across
        // calls.
        out = korvath::test::stages::runInBlocks (input, blockSize, [&] (auto& buffer, int start, int n)
        {
            eq.process (buffer, n, estimate, profile, paramsAt (start));
        });
    }
};
} // namespace

// The cases show how the cut is formed. Amount is a percentage of the curve value: -2 dB at 150 %
// would be -3 dB, which is also the cap, and 50 % gives -1 dB. A positive curve value, zero
// amount, a disabled stage, an invalid curve, a null curve, or a note outside 0 to 127 each give 0
// dB.
TEST (PresenceEq, TargetCutFromTheCurve)
{
    const auto minusTwo = flatCurve (-2.0f);
    const auto plusTwo = flatCurve (2.0f);
    auto invalid = flatCurve (-2.0f);
    invalid.valid = false;

    struct Case { int note; bool enabled; float amount; const learn::CorrectionCurve* curve; float expected; };
    const Case cases[] {
        { 33, true, 100.0f, &minusTwo, -2.0f },
        { 33, true, 150.0f, &minusTwo, -3.0f },  // capped at a 3 dB cut
        { 33, true, 50.0f, &minusTwo, -1.0f },
        { 33, true, 100.0f, &plusTwo, 0.0f },    // boosts are the harmonics generator's business
        { 33, true, 0.0f, &minusTwo, 0.0f },
        { 33, false, 100.0f, &minusTwo, 0.0f },
        { 33, true, 100.0f, &invalid, 0.0f },
        { 33, true, 100.0f, nullptr, 0.0f },
        { 128, true, 100.0f, &minusTwo, 0.0f },
        { -1, true, 100.0f, &minusTwo, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (-PresenceEq::targetGainDb (presenceNote (c.note), { c.enabled, c.amount }, c.curve), -c.expected)
            << "note " << c.note << ", amount " << c.amount;

    // A default-constructed estimate gives no cut even with a valid curve.
    EXPECT_EQ (PresenceEq::targetGainDb (PitchEstimate {}, { true, 100.0f }, &minusTwo), 0.0f);
}

TEST (PresenceEq, ShelfIsTheCookbookSlopeOneHighShelf)
{
    // Designed in double, stored as float: float coefficients hold a shelf this far below the rate to
    // a few hundredths of a dB at the usual rates and under 0.2 dB at 192 kHz.
    for (const auto rate : { 8000.0, 44100.0, 48000.0, 192000.0 })
    {
        // The wider tolerance applies only to 192 kHz, where float coefficients for a corner this
        // low lose the most precision.
        const auto toleranceDb = rate > 100000.0 ? 0.2 : 0.02;
        double worst = 0.0;
        for (const auto gain : { -0.5f, -2.0f, -3.0f })
            for (const auto shelf : { 60.0f, 90.0f, 200.0f })
            {
                const auto section = PresenceEq::designShelf (gain, shelf, rate);
                // Probes run from a decade below the corner to a decade above it, so both flat
                // regions and the transition are compared.
                for (const auto ratio : { 0.1, 0.5, 1.0, 2.0, 10.0 })
                {
                    const auto error = sig::toDb (shelfMagnitude (section, shelf * ratio, rate))
                                     - sig::toDb (analogShelfMagnitude (gain, shelf * ratio, shelf, rate));
                    worst = std::max (worst, std::abs (error));
                    EXPECT_NEAR (error, 0.0, toleranceDb) << gain << " dB at " << shelf << " Hz, " << rate << " Hz, probe x" << ratio;
                }
                EXPECT_NEAR (sig::toDb (shelfMagnitude (section, shelf, rate)), gain / 2.0, toleranceDb) << "half the gain at the corner";
                // At 0.45 of the rate the shelf has reached its full gain, and an extra 0.05 dB is
                // allowed because that probe sits near Nyquist.
                EXPECT_NEAR (sig::toDb (shelfMagnitude (section, rate * 0.45, rate)), gain, toleranceDb + 0.05) << "the full cut up high";
            }
        std::printf ("[ presence shelf at %.0f Hz ] worst deviation from the analytic shelf %.4f dB\n", rate, worst);
    }
}

TEST (PresenceEq, CutSmoothsOverThirtyMillisecondsAndShelfFollowsTheProfile)
{
    EqRun run;
    ASSERT_TRUE (run.eq.applyCorrectionCurve (flatCurve (-2.0f)));
    EXPECT_TRUE (run.eq.getUiState().curveValid);

    const auto tone = sig::sine (1000.0, 0.5, 48000.0, 480);
    run.run (tone, presenceNote (33), [] (int) { return PresenceEq::Params { true, 100.0f }; });
    const auto first = run.eq.getUiState();
    EXPECT_TRUE (first.active);
    // One 10 ms block against a 30 ms time constant covers 1 − e^(-1/3) ≈ 0.283 of the way, so a
    // -2 dB target gives about -0.567 dB.
    EXPECT_NEAR (first.cutDb, -2.0f * (1.0f - std::exp (-1.0f / 3.0f)), 1.0e-5f) << "one 10 ms block moves 28 % of the way";
    // With the default profile the shelf corner is 90 Hz.
    EXPECT_EQ (first.shelfHz, 90.0f);

    // A sub upper limit of 55 Hz would put the shelf below its 60 Hz floor, so the corner is
    // clamped to 60 Hz.
    run.profile.subUpperHz = 55.0f;
    const auto longTone = sig::sine (1000.0, 0.5, 48000.0, 48000);
    run.run (longTone, presenceNote (33), [] (int) { return PresenceEq::Params { true, 100.0f }; });
    EXPECT_EQ (run.eq.getUiState().shelfHz, 60.0f) << "the shelf never goes below 60 Hz";
    EXPECT_NEAR (run.eq.getUiState().cutDb, -2.0f, 0.001f);
    // Measures the second half-second of a 1 kHz tone, once the cut has settled, relative to its
    // 0.5 input amplitude. At 1 kHz, far above the 60 Hz corner, the full -2 dB applies.
    EXPECT_NEAR (sig::toDb (sig::toneAmplitude (run.out, 24000, 24000, 1000.0, 48000.0) / 0.5), -2.0, 0.02)
        << "a tone far above the shelf is cut by the full amount";

    // Same time constant with short host blocks: 48 blocks of 10 samples move as far as one of 480.
    EqRun shortBlocks;
    shortBlocks.blockSize = 10;
    shortBlocks.eq.applyCorrectionCurve (flatCurve (-2.0f));
    shortBlocks.run (tone, presenceNote (33), [] (int) { return PresenceEq::Params { true, 100.0f }; });
    // 48 blocks of 10 samples cover the same 480 samples, so matching the single-block result
    // shows that smoothing advances by elapsed samples, not by block count.
    EXPECT_NEAR (shortBlocks.eq.getUiState().cutDb, first.cutDb, 1.0e-4f);
}

TEST (PresenceEq, WithoutACutTheSignalIsUntouched)
{
    const auto input = sig::sine (700.0, 0.7, 48000.0, 9600);
    for (const auto amount : { 0.0f, 100.0f, 150.0f })
    {
        EqRun run;
        // No curve is applied here, so whatever the amount, the output is bit-identical to the
        // input and the stage reports itself inactive.
        run.run (input, presenceNote (40), [amount] (int) { return PresenceEq::Params { true, amount }; });
        EXPECT_TRUE (std::equal (input.begin(), input.end(), run.out.begin())) << "no capture, amount " << amount;
        EXPECT_FALSE (run.eq.getUiState().active);
    }

    EqRun boosted;
    boosted.eq.applyCorrectionCurve (flatCurve (2.0f));
    boosted.run (input, presenceNote (40), [] (int) { return PresenceEq::Params { true, 100.0f }; });
    EXPECT_TRUE (std::equal (input.begin(), input.end(), boosted.out.begin())) << "a positive value gives no cut";
}

TEST (PresenceEq, SwitchingFadesTheCutWithoutAClickThenPassesUntouched)
{
    const auto input = sig::sine (440.0, 0.8, 48000.0, 48000 * 3);
    EqRun run;
    run.eq.applyCorrectionCurve (flatCurve (-3.0f));
    // Both switch points fall on 480-sample block starts (block 50 and block 200), so the
    // parameters change cleanly at a block edge.
    const int switchOn = 48000 / 2, switchOff = 48000 * 2;
    run.run (input, presenceNote (33), [&] (int start) { return PresenceEq::Params { start >= switchOn && start < switchOff, 100.0f }; });

    // Before switch-on the output matches the input exactly, with no ramp-in ahead of time.
    EXPECT_TRUE (std::equal (input.begin(), input.begin() + switchOn, run.out.begin()));
    // A full 3 dB cut scales the amplitude by about 0.708, so it falls below 0.75 of the input
    // level over the 0.4 s window that starts 1 s in.
    EXPECT_LT (sig::toneAmplitude (run.out, 48000, 19200, 440.0, 48000.0), 0.8 * 0.75) << "the cut was on";
    const auto fadeEnd = switchOff + 48000 / 4; // 0.001 dB of a 3 dB cut: about 8 time constants
    // Once the cut has decayed, the stage must return to an exact copy of the input, not a nearly
    // equal one.
    EXPECT_TRUE (std::equal (input.begin() + fadeEnd, input.end(), run.out.begin() + fadeEnd));

    const auto inputStep = sig::largestStep (input);
    const auto outputStep = sig::largestStep (run.out);
    std::printf ("[ presence, switching on and off ] largest step %.5f (input %.5f)\n", outputStep, inputStep);
    // Allowing 2 % above the input's largest step catches any jump that turning the cut on or off
    // would add.
    EXPECT_LE (outputStep, inputStep * 1.02f);
}

TEST (PresenceEq, RefusesBadCurvesAndSurvivesNonFiniteInput)
{
    EqRun run;
    auto bad = flatCurve (-1.0f);
    // A single NaN anywhere in the curve is enough to have it refused.
    bad.db[12] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (run.eq.applyCorrectionCurve (bad));
    // A uniform -7 dB curve is refused as well.
    EXPECT_FALSE (run.eq.applyCorrectionCurve (flatCurve (-7.0f)));
    // Neither refused curve left a valid curve installed.
    EXPECT_FALSE (run.eq.getUiState().curveValid);
    ASSERT_TRUE (run.eq.applyCorrectionCurve (flatCurve (-3.0f)));

    auto input = sig::sine (300.0, 0.5, 48000.0, 48000);
    // 100 infinite samples starting 10000 samples in, followed by ordinary signal.
    for (int i = 10000; i < 10100; ++i)
        input[(size_t) i] = std::numeric_limits<float>::infinity();
    run.run (input, presenceNote (33), [] (int) { return PresenceEq::Params { true, 100.0f }; });
    EXPECT_TRUE (sig::allFinite (run.out));

    EqRun clean;
    clean.eq.applyCorrectionCurve (flatCurve (-3.0f));
    const auto reference = sig::sine (300.0, 0.5, 48000.0, 48000);
    clean.run (reference, presenceNote (33), [] (int) { return PresenceEq::Params { true, 100.0f }; });
    // From sample 20000 on, the output matches a run that never saw the infinities to within 1e-4,
    // so the filter state has recovered within about 10000 samples.
    for (int i = 20000; i < 48000; ++i)
        ASSERT_NEAR (run.out[(size_t) i], clean.out[(size_t) i], 1.0e-4f) << i;

    run.eq.clearCorrectionCurve();
    EXPECT_FALSE (run.eq.getUiState().curveValid);
}

TEST (PresenceEq, ChannelsAndBlockEdges)
{
    PresenceEq eq;
    // Only one channel is prepared, while the buffer below has three.
    eq.prepare (48000.0, 1);
    eq.applyCorrectionCurve (flatCurve (-3.0f));
    juce::AudioBuffer<float> buffer (3, 256);
    const auto tone = sig::sine (2000.0, 0.5, 48000.0, 256);

    korvath::test::ScopedAllocationCounter counter;
    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < 3; ++ch)
            buffer.copyFrom (ch, 0, tone.data(), 256);
        // Each refill is processed with lengths 0, 1 and 255, to cover empty, single-sample and
        // nearly full calls without any allocation.
        for (const auto n : { 0, 1, 255 })
            eq.process (buffer, n, presenceNote (33), {}, { true, 100.0f });
    }
    EXPECT_EQ (counter.count(), 0);

    EXPECT_TRUE (eq.getUiState().active);
    // The prepared channel is changed and the two extra channels are left exactly as they were.
    EXPECT_NE (buffer.getSample (0, 100), tone[100]) << "the prepared channel is filtered";
    for (int ch = 1; ch < 3; ++ch)
        EXPECT_TRUE (std::equal (tone.begin(), tone.end(), buffer.getReadPointer (ch))) << "channel " << ch << " is not";

    juce::AudioBuffer<float> shortBuffer (2, 16);
    shortBuffer.clear();
    // The requested length is one sample more than the buffer holds; the silent buffer has to stay
    // at zero.
    eq.process (shortBuffer, 17, presenceNote (33), {}, { true, 100.0f });
    EXPECT_EQ (shortBuffer.getMagnitude (0, 16), 0.0f);
}
