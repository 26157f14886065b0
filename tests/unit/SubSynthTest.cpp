/*
 * Unit tests for SubSynth's decision rules, voice gains, lift factor, added sound and learned
 * reference, for LearnedEnvelopeShaper's per-sample and block paths, and for LearnedHandover and
 * the stages taking learned data from other threads. SubRun drives one SubSynth block by block
 * over a mono sine, feeding the same sine as the analysis signal, and subtracts the input from the
 * output so assertions see only the layer the stage added. The static functions decide, voiceGains
 * and liftFactor are checked against tables of worked values. The threaded tests run an audio
 * thread against one or two writer threads and check that every output sample stays finite.
 */
#include "engine/stages/Harmonics.h"
#include "engine/stages/LearnedEnvelopeShaper.h"
#include "engine/blocks/LearnedHandover.h"
#include "engine/blocks/OnePole.h"
#include "engine/stages/PresenceEq.h"
#include "engine/stages/SubSynth.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/unit/StageTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace korvath::dsp;
namespace sig = korvath::test::signals;
namespace learn = korvath::learn;
using korvath::test::stages::confidentNote;
using korvath::test::stages::flatCurve;

namespace
{
// Builds a decision as a generating stage reports it for hz, with the octave voice at half that
// frequency; the tests pass it as the previous decision to exercise hysteresis.
SubSynth::Decision activeDecision (float hz)
{
    SubSynth::Decision d;
    d.active = true;
    d.reason = SubSynth::generating;
    d.fundamentalHz = hz;
    d.octaveHz = hz / 2.0f;
    return d;
}

// Only the reason is set; every other field keeps its default, so the decision counts as inactive.
SubSynth::Decision inactiveDecision (int reason)
{
    SubSynth::Decision d;
    d.reason = reason;
    return d;
}

/** Runs a sub synthesiser over a mono input in blocks, copying the input into both output channels first. */
struct SubRun
{
    SubSynth sub;
    double rate = 48000.0;
    int blockSize = 512;
    PlaybackProfile profile;
    // Default parameters; tests change them through the named fields enabled, amount and octave.
    SubSynth::Params params { true, 100.0f, 1, 0.0f };
    std::vector<float> out;

    // Must run before run(). The stage is prepared for blockSize, even when run() is later given a
    // smaller block.
    void prepare() { sub.prepare (rate, blockSize); }

    /** Processes input; paramsAt (sample index) may change the params per block. */
    template <typename ParamsAt>
    void run (const std::vector<float>& input, const PitchEstimate& estimate, ParamsAt paramsAt, int block = -1)
    {
        // paramsAt receives each block's first sample index, so a test can switch the stage on or
        // off at block boundaries.
        out = korvath::test::stages::runInBlocks (input, block < 0 ? blockSize : block, [&] (auto& buffer, int start, int n)
        {
            sub.process (buffer, input.data() + start, n, estimate, -1, profile, paramsAt (start));
        });
    }

    void run (const std::vector<float>& input, const PitchEstimate& estimate, int block = -1)
    {
        // The lambda reads params through this, so changes made to params before the call are used
        // for every block.
        run (input, estimate, [this] (int) { return params; }, block);
    }

    // Expects run() to have been called with this same input, so out holds at least input.size()
    // samples.
    std::vector<float> added (const std::vector<float>& input) const
    {
        std::vector<float> difference (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            difference[i] = out[i] - input[i];
        return difference;
    }
};

// Every curve is valid and 500 ms long, with the value k/127 at point k; the arithmetic in the
// shaper tests depends on this linear ramp.
learn::LearnedEnvelope rampEnvelope()
{
    learn::LearnedEnvelope envelope;
    for (auto& curve : envelope.curves)
    {
        for (int k = 0; k < learn::EnvelopeCurve::numPoints; ++k)
            curve.shape[(size_t) k] = (float) k / 127.0f;
        curve.lengthMs = 500.0f;
        curve.noteCount = 4;
        curve.valid = true;
    }
    envelope.valid = true;
    return envelope;
}
} // namespace

TEST (SubSynth, DecisionRangeAndHysteresis)
{
    const GeneratorTuning tuning;
    const PlaybackProfile profile; // 30 Hz low limit, 90 Hz sub band top
    struct Case { float hz; SubSynth::Decision previous; bool active; int reason; };
    // The default profile gives a band from 30 Hz to 180 Hz with a semitone of hysteresis at each
    // edge: an active stage keeps going down to 28.32 Hz and up to 180 x 2^(1/12), about 190.7 Hz,
    // while an inactive one starts only inside the band. The raised lower threshold applies only
    // after reason 3, so 30.5 Hz starts again after reason 2 but not after reason 3.
    const Case cases[] {
        { 29.0f, inactiveDecision (1), false, 3 },
        { 31.0f, inactiveDecision (1), true, 0 },
        { 28.32f, activeDecision (31.0f), true, 0 },   // keeps going down to 30 / 2^(1/12)
        { 28.30f, activeDecision (31.0f), false, 3 },
        { 31.78f, inactiveDecision (3), false, 3 },    // after reason 3 it resumes only above 30 x 2^(1/12)
        { 31.80f, inactiveDecision (3), true, 0 },
        { 30.5f, inactiveDecision (3), false, 3 },
        { 30.5f, inactiveDecision (2), true, 0 },
        { 180.0f, inactiveDecision (1), true, 0 },
        { 185.0f, inactiveDecision (1), false, 4 },
        { 185.0f, activeDecision (150.0f), true, 0 },  // a generating stage keeps going up to about 190.7 Hz
        { 190.70f, activeDecision (150.0f), true, 0 },
        { 190.80f, activeDecision (150.0f), false, 4 },
    };

    for (const auto& c : cases)
    {
        // Octave choice 0 here; fundamentalHz is expected to equal the input frequency exactly and
        // octaveHz to equal exactly half of it.
        const auto d = SubSynth::decide (confidentNote (c.hz), profile, 0, c.previous, tuning);
        EXPECT_EQ (d.active, c.active) << c.hz << " Hz";
        EXPECT_EQ (d.reason, c.reason) << c.hz << " Hz";
        EXPECT_EQ (d.fundamentalHz, c.active ? c.hz : 0.0f);
        EXPECT_EQ (d.octaveHz, c.active ? c.hz / 2.0f : 0.0f);
    }

    auto previous = activeDecision (75.0f);
    previous.octaveMix = 0.37f;
    PitchEstimate invalid;
    // A default estimate gives reason 1, whatever the previous decision was.
    const auto none = SubSynth::decide (invalid, profile, 0, previous, tuning);
    EXPECT_EQ (none.reason, 1);
    EXPECT_FALSE (none.active);
    // Confidence 0.39 is refused with reason 2 and 0.4 is accepted, which places the default
    // threshold between the two.
    const auto unsure = SubSynth::decide (confidentNote (75.0f, 0.39f), profile, 0, previous, tuning);
    EXPECT_EQ (unsure.reason, 2);
    EXPECT_EQ (unsure.octaveMix, 0.37f) << "an inactive decision keeps the previous mix";
    EXPECT_EQ (unsure.fundamentalHz, 0.0f);
    EXPECT_EQ (SubSynth::decide (confidentNote (75.0f, 0.4f), profile, 0, previous, tuning).reason, 0);
}

// Choice 0 and any unknown index pick the mix automatically. Choice 1 forces the fundamental only
// and choice 2 the octave only.
TEST (SubSynth, OctaveMixByChoiceAndAutomatic)
{
    const GeneratorTuning tuning;
    const PlaybackProfile profile;
    struct Case { float hz; int choice; float mix; float tolerance; };
    // The automatic values fit a mix that rises with log2 of frequency from 0 at 60 Hz to 1 at 90
    // Hz: 75 Hz gives log2(1.25) / log2(1.5), about 0.550.
    const Case cases[] {
        { 45.0f, 0, 0.0f, 0.0f },
        { 60.0f, 0, 0.0f, 0.0f },
        { 75.0f, 0, 0.549f, 0.002f },
        { 90.0f, 0, 1.0f, 0.0f },
        { 180.0f, 0, 1.0f, 0.0f },
        { 75.0f, 7, 0.549f, 0.002f },  // any other index is automatic
        { 75.0f, 1, 0.0f, 0.0f },      // "0"
        { 45.0f, 2, 1.0f, 0.0f },      // "-1"
    };
    for (const auto& c : cases)
        EXPECT_NEAR (SubSynth::decide (confidentNote (c.hz), profile, c.choice, {}, tuning).octaveMix, c.mix, c.tolerance)
            << c.hz << " Hz, choice " << c.choice;

    // A profile whose crossover start reaches the sub band top switches hard at the top.
    const PlaybackProfile narrow { 50.0f, 12.0f, 90.0f };
    EXPECT_EQ (SubSynth::decide (confidentNote (89.0f), narrow, 0, {}, tuning).octaveMix, 0.0f);
    EXPECT_EQ (SubSynth::decide (confidentNote (90.0f), narrow, 0, {}, tuning).octaveMix, 1.0f);
}

TEST (SubSynth, EqualPowerGainsAndLiftFactor)
{
    // The gains are equal-power: octave squared equals the mix and fundamental squared equals one
    // minus it. A mix of 0.25 gives 0.5 and about 0.866.
    for (const auto mix : { 0.0f, 0.25f, 0.5f, 0.549f, 1.0f })
    {
        const auto g = SubSynth::voiceGains (mix);
        EXPECT_NEAR (g.fundamental * g.fundamental + g.octave * g.octave, 1.0f, 1.0e-6f) << mix;
        EXPECT_NEAR (g.octave * g.octave, mix, 1.0e-6f) << mix;
    }

    const PlaybackProfile profile;
    struct Case { float hz; float lift; };
    // The lift is 0 at and below the 30 Hz low limit and 1 at and above the 90 Hz band top, rising
    // with log frequency: 51.96 Hz, the geometric mean sqrt(30 x 90), gives 0.5.
    const Case cases[] { { 0.0f, 0.0f }, { 20.0f, 0.0f }, { 30.0f, 0.0f }, { 51.96f, 0.5f }, { 90.0f, 1.0f }, { 200.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (SubSynth::liftFactor (c.hz, profile), c.lift, 0.001f) << c.hz << " Hz";

    // A profile whose sub band top is at its low limit still divides by log2(1.1).
    EXPECT_NEAR (SubSynth::liftFactor (33.0f, { 30.0f, 12.0f, 30.0f }), 1.0f, 1.0e-6f);
}

TEST (SubSynth, SpectrumFollowsTheOctaveSetting)
{
    // Three seconds of a 55 Hz sine at amplitude 0.5.
    const auto input = sig::sine (55.0, 0.5, 48000.0, 48000 * 3);
    // The last second, once the running level has settled.
    const int start = 48000 * 2, length = 48000;

    struct Case { int choice; PlaybackProfile profile; float expectedMix; };
    const Case cases[] {
        { 1, {}, 0.0f },
        { 2, {}, 1.0f },
        { 0, { 20.0f, 12.0f, 70.0f }, SubSynth::decide (confidentNote (55.0f), { 20.0f, 12.0f, 70.0f }, 0, {}, {}).octaveMix },
    };

    for (const auto& c : cases)
    {
        SubRun run;
        run.profile = c.profile;
        run.params.octave = c.choice;
        run.prepare();
        run.run (input, confidentNote (55.0f));
        const auto added = run.added (input);
        const auto atFundamental = sig::toneAmplitude (added, start, length, 55.0, 48000.0);
        const auto atOctave = sig::toneAmplitude (added, start, length, 27.5, 48000.0);
        const auto total = atFundamental * atFundamental + atOctave * atOctave;
        ASSERT_GT (total, 0.001) << "the stage adds a clear sub layer";
        // Compares the share of added power at 27.5 Hz, the octave below, with the chosen mix,
        // within 0.01.
        EXPECT_NEAR (atOctave * atOctave / total, c.expectedMix, 0.01) << "octave choice " << c.choice;

        const auto spectrum = sig::amplitudeSpectrum (added, start, 15);
        // Anything the stage adds above 3.5 x 55 = 192.5 Hz must stay more than 30 dB below the
        // sub layer.
        const auto spurious = sig::largestAmplitudeAbove (spectrum, 3.5 * 55.0, 48000.0);
        std::printf ("[ sub, octave choice %d ] added %.1f dB at 55 Hz, %.1f dB at 27.5 Hz; largest above 3f %.1f dB below the sub layer\n",
                     c.choice, sig::toDb (atFundamental), sig::toDb (atOctave), sig::toDb (std::sqrt (total)) - sig::toDb (spurious));
        EXPECT_LT (sig::toDb (spurious), sig::toDb (std::sqrt (total)) - 30.0);
    }
}

TEST (SubSynth, DisabledStageIsBitIdenticalAfterItsFadeAndNeverClicks)
{
    const auto input = sig::sine (55.0, 0.5, 48000.0, 48000 * 3);
    const int switchOn = 48000, switchOff = 48000 * 2;

    SubRun run;
    run.params.octave = 2;
    run.prepare();
    run.run (input, confidentNote (55.0f), [&] (int start)
    {
        auto p = run.params;
        // The stage is on only for blocks whose first sample lies from 48000 up to, but not
        // including, 96000. With 512-sample blocks the first such block starts at 48128.
        p.enabled = start >= switchOn && start < switchOff;
        return p;
    });

    EXPECT_TRUE (std::equal (input.begin(), input.begin() + switchOn, run.out.begin())) << "off from the start: untouched";
    // 12000 samples are 250 ms at 48 kHz.
    const auto fadeEnd = switchOff + 12000; // the 12 ms release reaches the 1e-6 cut-off within 250 ms
    EXPECT_TRUE (std::equal (input.begin() + fadeEnd, input.end(), run.out.begin() + fadeEnd)) << "off again: bit-identical after the fade";

    const auto state = run.sub.getUiState();
    EXPECT_FALSE (state.active);
    // Once disabled, the stage reports itself inactive with reason 1.
    EXPECT_EQ (state.reason, 1);

    // The voices start from silence with their 2 ms attack and fade with their 12 ms release: the largest
    // sample step stays within the input's own plus what an added 0.5 amplitude sine at 27.5 Hz
    // could contribute in one sample with the attack's slope.
    const auto inputStep = sig::largestStep (input);
    const auto outputStep = sig::largestStep (run.out);
    // 2 x pi x 27.5 / 48000, about 0.0036, is the largest per-sample change of a unit sine at 27.5
    // Hz; the one-pole coefficient bounds the first attack step. Both are scaled by the voice's
    // 0.5 amplitude.
    const auto voiceAllowance = 0.5f * (onePoleCoefficient (2.0f, 48000.0) + 2.0f * 3.1415927f * 27.5f / 48000.0f);
    std::printf ("[ sub, switching ] largest step %.5f (input %.5f, allowance %.5f)\n", outputStep, inputStep, voiceAllowance);
    EXPECT_LE (outputStep, inputStep + voiceAllowance);

    SubRun silent;
    silent.params.amount = 0.0f;
    silent.prepare();
    silent.run (input, confidentNote (55.0f));
    // With amount 0 the output must equal the input bit for bit, even while the stage is
    // generating.
    EXPECT_TRUE (std::equal (input.begin(), input.end(), silent.out.begin())) << "amount 0 adds nothing";
}

TEST (SubSynth, LearnedReferenceAndCap)
{
    // A quiet 90 Hz note (lift 1): with a learned reference of 0.2 the added level is about 0.2 minus
    // the low band already present; the reference follows the running level without one.
    const auto input = sig::sine (90.0, 0.05, 48000.0, 48000 * 2);

    SubRun withReference;
    withReference.prepare();
    // referenceLevel is set directly before run(), so the stage uses it from the first block.
    withReference.sub.referenceLevel = 0.2f;
    withReference.run (input, confidentNote (90.0f));
    const auto learned = withReference.sub.getUiState().outputLevel;
    EXPECT_GT (learned, 0.15f);
    EXPECT_LT (learned, 0.2f);

    SubRun running;
    running.prepare();
    running.run (input, confidentNote (90.0f));
    EXPECT_LT (running.sub.getUiState().outputLevel, 0.05f);

    SubRun capped;
    capped.prepare();
    // A reference of 50 with amount 150 would ask for far more, so the output level shows the cap,
    // which the test expects between 0.45 and 0.5.
    capped.sub.referenceLevel = 50.0f;
    capped.params.amount = 150.0f;
    capped.run (input, confidentNote (90.0f));
    EXPECT_LE (capped.sub.getUiState().outputLevel, 0.5f);
    EXPECT_GT (capped.sub.getUiState().outputLevel, 0.45f);

    // A loud input whose low band already holds the reference gets nothing added.
    const auto loud = sig::sine (90.0, 2.0, 48000.0, 48000 * 2);
    SubRun full;
    full.prepare();
    full.sub.referenceLevel = 0.2f;
    full.run (loud, confidentNote (90.0f));
    // Only the second second is compared; the first may differ while the running level settles.
    EXPECT_TRUE (std::equal (loud.begin() + 48000, loud.end(), full.out.begin() + 48000));

    // Nonsense references count as none.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f })
    {
        SubRun odd;
        odd.prepare();
        odd.sub.referenceLevel = bad;
        odd.run (input, confidentNote (90.0f));
        EXPECT_TRUE (sig::allFinite (odd.out));
        // Each bad reference must give the same output level as the run without a reference,
        // within 1e-6.
        EXPECT_NEAR (odd.sub.getUiState().outputLevel, running.sub.getUiState().outputLevel, 1.0e-6f);
    }
}

TEST (SubSynth, RunningLevelTimingHoldsForShortHostBlocks)
{
    // 0.3 s of a 90 Hz note in blocks of 512 and in blocks of 64 (prepared for 512): with the learned
    // reference off, the added level follows the running level, whose rise must take the same time.
    const auto input = sig::sine (90.0, 0.3, 48000.0, 14336);
    float levels[2] {};
    const int blocks[2] { 512, 64 };
    for (int k = 0; k < 2; ++k)
    {
        SubRun run;
        run.prepare();
        run.run (input, confidentNote (90.0f), blocks[k]);
        levels[k] = run.sub.getUiState().outputLevel;
    }
    ASSERT_GT (levels[0], 0.01f);
    // The two levels must agree within 3%, so the running level's rise must not depend on the
    // host's block size.
    EXPECT_NEAR (levels[1], levels[0], 0.03f * levels[0]);
}

TEST (SubSynth, ShaperFollowsTheLearnedShape)
{
    LearnedEnvelopeShaper shaper;
    // At 1000 Hz each step is 1 ms. Judging by the expectations below, 700 is the peak decay time
    // constant in steps, and 0.15 and 0.05 are the start and end thresholds as fractions of the
    // reference.
    shaper.prepare (1000.0, 700.0f, 0.15f, 0.05f);
    const auto envelope = rampEnvelope();
    shaper.curve = &envelope.curves[1];

    // The ramp crosses 0.15 between points 19 and 20: the note starts at 19.05 / 127 of the length.
    EXPECT_NEAR (shaper.step (0.5f, 1.0f), 19.05f / 127.0f, 1.0e-5f);
    EXPECT_NEAR (shaper.positionMs, 19.05f * 500.0f / 127.0f, 0.001f);
    EXPECT_TRUE (shaper.noteActive);

    for (int ms = 0; ms < 299; ++ms)
        shaper.step (0.5f, 1.0f);
    EXPECT_NEAR (shaper.step (0.5f, 1.0f), 0.75f, 0.001f) << "the learned value up to 3/4 of the length (375 ms)";
    for (int ms = 0; ms < 62; ++ms)
        shaper.step (0.5f, 1.0f);
    // At 438 ms the fade from 375 ms to 500 ms is 63/125 = 0.504 done and the ramp reads 438/500 =
    // 0.876, so the result is 0.876 + 0.504 x (1 - 0.876). The contour is 1 because the level
    // equals the peak.
    EXPECT_NEAR (shaper.step (0.5f, 1.0f), 0.876f + 0.504f * (1.0f - 0.876f), 0.001f) << "cross-fading to the contour at 438 ms";
    for (int ms = 0; ms < 61; ++ms)
        shaper.step (0.5f, 1.0f);
    EXPECT_EQ (shaper.step (0.5f, 1.0f), 1.0f) << "the source's contour from the curve's length on";

    // Level 0.04 falls below 0.05 of the reference and ends the note. The returned contour divides
    // the level by the peak 0.5 after one step of decay by exp(-1/700).
    EXPECT_NEAR (shaper.step (0.04f, 1.0f), 0.04f / (0.5f * std::exp (-1.0f / 700.0f)), 1.0e-5f);
    EXPECT_FALSE (shaper.noteActive);
}

TEST (SubSynth, ShaperBlocksMatchItsSteps)
{
    const auto envelope = rampEnvelope();
    // A null curve and a real curve are both checked, so the path without a learned shape also has
    // to match step for step.
    for (const auto* curve : { (const learn::EnvelopeCurve*) nullptr, &envelope.curves[0] })
    {
        // 1e-7 and 2.5 put the thresholds near the float limits and above every test level.
        for (const auto reference : { 0.37f, 0.1f / 3.0f, 1.0e-7f, 2.5f })
        {
            // Notes rising and falling through both thresholds, levels a few floats either side of where
            // each threshold falls, and levels that are not finite.
            std::vector<float> levels (4000);
            for (size_t i = 0; i < levels.size(); ++i)
                levels[i] = 0.3f * (float) std::abs (std::sin ((double) i * 0.004)) * (float) (1 + (i / 700) % 3);
            for (int k = -3; k <= 3; ++k)
            {
                // Moves x by |k| representable floats toward +1 for positive k and toward -1 for
                // negative k, so each probe set sits a few floats either side of a threshold.
                auto near = [k] (float x) { for (int j = 0; j < std::abs (k); ++j) x = std::nextafter (x, k > 0 ? 1.0f : -1.0f); return x; };
                // The seven probe sets start 40 samples apart, from sample 200 to sample 440.
                const auto at = (size_t) (200 + 40 * (k + 3));
                const float probes[] { reference, near (0.05f * reference), 0.1f * reference,
                                       0.001f * reference, near (0.15f * reference), 0.1f * reference };
                std::copy (std::begin (probes), std::end (probes), levels.begin() + (long) at);
            }
            levels[1234] = std::numeric_limits<float>::quiet_NaN();
            levels[2345] = std::numeric_limits<float>::infinity();

            LearnedEnvelopeShaper stepped, blocked;
            for (auto* shaper : { &stepped, &blocked })
            {
                shaper->prepare (48000.0, 700.0f, 0.15f, 0.05f);
                shaper->curve = curve;
            }

            std::vector<float> expected (levels.size()), values (levels.size());
            std::vector<char> expectedActive (levels.size());
            std::vector<float> expectedPosition (levels.size());
            for (size_t i = 0; i < levels.size(); ++i)
            {
                // Records the per-sample results as the reference run that every block must
                // reproduce exactly.
                expected[i] = stepped.step (levels[i], reference);
                expectedActive[i] = stepped.noteActive;
                expectedPosition[i] = stepped.positionMs;
            }

            for (int start = 0, block = 0; start < (int) levels.size(); start += block)
            {
                // The first 500 samples go one per block; after that the block sizes run from 1 to
                // 300, as 1 + (start x 7) mod 300, cut short at the end.
                block = std::min ((int) levels.size() - start, start < 500 ? 1 : 1 + (start * 7) % 300);
                // In alternate 300-sample stretches after sample 500 no value buffer is passed, so
                // process must advance its state the same way whether or not it writes values.
                const auto withValues = (start / 300) % 2 == 0 || start < 500;
                const auto last = blocked.process (levels.data() + start, block, reference,
                                                   withValues ? values.data() + start : nullptr);
                const auto end = (size_t) (start + block - 1);
                ASSERT_EQ (last, expected[end]) << start;
                ASSERT_EQ (blocked.noteActive, (bool) expectedActive[end]) << start;
                ASSERT_EQ (blocked.positionMs, expectedPosition[end]) << start;
                if (withValues)
                {
                    // Compared with memcmp, so values must match bit for bit, not just within a
                    // tolerance.
                    ASSERT_EQ (0, std::memcmp (values.data() + start, expected.data() + start, (size_t) block * sizeof (float)))
                        << start;
                }
            }
            // A zero-length block returns 0 and must leave the peak and position unchanged, which
            // the two following checks confirm.
            EXPECT_EQ (blocked.process (levels.data(), 0, reference, nullptr), 0.0f);
            EXPECT_EQ (blocked.peak, stepped.peak);
            EXPECT_EQ (blocked.positionMs, stepped.positionMs);
        }
    }
}

TEST (SubSynth, LearnedEnvelopeIsUsedAndBadOnesRefused)
{
    const auto input = sig::sine (60.0, 0.5, 48000.0, 48000);
    SubRun run;
    run.prepare();
    // The ramp envelope is accepted, and the next run must report it as active.
    ASSERT_TRUE (run.sub.applyLearnedEnvelope (rampEnvelope()));
    run.run (input, confidentNote (60.0f));
    EXPECT_TRUE (run.sub.getUiState().learnedEnvelopeActive);

    auto nonFinite = rampEnvelope();
    nonFinite.curves[2].shape[40] = std::numeric_limits<float>::quiet_NaN();
    auto outOfRange = rampEnvelope();
    outOfRange.curves[0].shape[3] = 1.5f;
    auto badLength = rampEnvelope();
    badLength.curves[1].lengthMs = std::numeric_limits<float>::infinity();
    auto zeroLength = rampEnvelope();
    zeroLength.curves[1].lengthMs = 0.0f;
    // Each envelope carries one fault: a NaN shape point, a shape point of 1.5, an infinite
    // length, or a zero length. The test expects each to be refused.
    for (const auto* bad : { &nonFinite, &outOfRange, &badLength, &zeroLength })
        EXPECT_FALSE (run.sub.applyLearnedEnvelope (*bad));

    // An invalid curve's contents are never read, so they do not count against the envelope.
    auto unusedJunk = rampEnvelope();
    unusedJunk.curves[0].valid = false;
    unusedJunk.curves[0].lengthMs = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (run.sub.applyLearnedEnvelope (unusedJunk));

    run.sub.clearLearnedEnvelope();
    run.run (input, confidentNote (60.0f));
    // After clearLearnedEnvelope, a further run must report the learned envelope as no longer
    // active.
    EXPECT_FALSE (run.sub.getUiState().learnedEnvelopeActive);
}

TEST (SubSynth, BlockEdgesNonFiniteInputAndNoAllocation)
{
    SubRun run;
    run.prepare();
    auto input = sig::sine (55.0, 0.5, 48000.0, 48000 * 2);
    // A burst of 500 NaN samples starting at sample 20000.
    for (int i = 20000; i < 20500; ++i)
        input[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
    run.run (input, confidentNote (55.0f));
    // Finiteness is required only from one 512-sample block after the burst ends.
    for (int i = 20500 + 512; i < (int) input.size(); ++i)
        ASSERT_TRUE (std::isfinite (run.out[(size_t) i])) << i;
    EXPECT_TRUE (run.sub.getUiState().active) << "generating again after the burst";

    // Oversize blocks are skipped; 0- and 1-sample blocks are fine.
    juce::AudioBuffer<float> big (2, 513);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 513; ++i)
            big.setSample (ch, i, 0.25f);
    const std::vector<float> mono (513, 0.25f);
    // 513 samples is one more than the prepared block size, so the stage must leave the buffer
    // exactly as it was.
    run.sub.process (big, mono.data(), 513, confidentNote (55.0f), 0, run.profile, run.params);
    for (int i = 0; i < 513; ++i)
        ASSERT_EQ (big.getSample (0, i), 0.25f);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    const auto tone = sig::sine (70.0, 0.4, 48000.0, 512);
    // Counts allocations made during process, including blocks of 0, 1, 7 and the full 512
    // samples.
    korvath::test::ScopedAllocationCounter counter;
    for (const auto n : { 0, 1, 7, 512 })
        run.sub.process (buffer, tone.data(), n, confidentNote (70.0f), 3, run.profile, run.params);
    EXPECT_EQ (counter.count(), 0);
}

TEST (LearnedHandover, WriterNeverTouchesTheReadersCopy)
{
    LearnedHandover<int> handover;
    // Before any publish, acquire returns a default-constructed value, which is 0 for an int.
    EXPECT_EQ (handover.acquire(), 0);
    handover.publish (1);
    handover.publish (2);
    const auto& held = handover.acquire();
    EXPECT_EQ (held, 2) << "the newest of two quick writes wins";
    handover.publish (3);
    handover.publish (4);
    handover.publish (5);
    // held is a reference to what acquire returned; it must keep reading 2 while three more writes
    // arrive.
    EXPECT_EQ (held, 2) << "writes within one block leave the copy being read alone";
    EXPECT_EQ (handover.acquire(), 5);
    // A second acquire with no new write in between returns the same newest value.
    EXPECT_EQ (handover.acquire(), 5);
}

TEST (LearnedHandover, StagesTakeLearnedDataFromAnotherThreadWhileAudioRuns)
{
    SubSynth sub;
    Harmonics harmonics;
    PresenceEq eq;
    sub.prepare (48000.0, 256);
    harmonics.prepare (48000.0, 256);
    // Each stage is prepared separately here, as the test processes them directly rather than
    // through the processor.
    eq.prepare (48000.0, 2);

    const auto cut = flatCurve (-2.0f);
    const auto boost = flatCurve (3.0f);

    std::atomic<bool> running { true };
    std::atomic<int> blocksDone { 0 };
    // The audio thread clears this flag when any left-channel sample is not finite; the main
    // thread reads it after join.
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        const auto tone = sig::sine (55.0, 0.5, 48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        const PlaybackProfile profile;
        const auto estimate = confidentNote (55.0f);
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, tone.data(), 256);
            eq.process (buffer, 256, estimate, profile, { true, 100.0f });
            sub.process (buffer, tone.data(), 256, estimate, -1, profile, { true, 100.0f, 0, 0.0f });
            harmonics.process (buffer, tone.data(), 256, estimate, -1, profile, { true, 100.0f, false, 2.0f, 50.0f, -6.0f, -30.0f, -40.0f });
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
            ++blocksDone;
        }
    });

    // The capture page writes on the message thread; a host may restore a state from another thread.
    const auto envelope = rampEnvelope();
    auto writeRounds = [&] (int offset)
    {
        for (int round = offset; round < offset + 2000; ++round)
        {
            // referenceLevel is an atomic written directly, while the learned data goes through
            // the apply and clear calls.
            sub.referenceLevel.store (round % 2 == 0 ? 0.3f : 0.0f);
            if (round % 3 == 0)
            {
                sub.applyLearnedEnvelope (envelope);
                harmonics.applyCorrectionCurve (round % 2 == 0 ? cut : boost);
                eq.applyCorrectionCurve (round % 2 == 0 ? boost : cut);
            }
            else
            {
                sub.clearLearnedEnvelope();
                harmonics.clearCorrectionCurve();
                eq.clearCorrectionCurve();
            }
            (void) sub.getUiState();
            (void) harmonics.getUiState();
            (void) eq.getUiState();
            if (round % 50 == 0)
                std::this_thread::yield();
        }
    };
    // The second writer starts at round 1, so at the same round index the two threads apply
    // opposite curves or one applies while the other clears.
    std::thread restore (writeRounds, 1);
    writeRounds (0);
    restore.join();

    // The last write is what the audio thread ends up with.
    eq.applyCorrectionCurve (cut);
    const auto before = blocksDone.load();
    while (blocksDone.load() < before + 100)
        std::this_thread::yield();
    running = false;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_TRUE (eq.getUiState().curveValid);
    // The flat -2 dB curve is expected to show a cut below -1.5 dB.
    EXPECT_LT (eq.getUiState().cutDb, -1.5f);
}

TEST (LearnedHandover, ProcessorHandsLearnedDataToItsStagesWhileAudioRuns)
{
    KorvathAudioProcessor processor;
    // Sets a stereo layout at 48 kHz with 256-sample blocks before prepareToPlay.
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    for (const auto* id : { "sub.enabled", "harm.enabled", "presence.enabled" })
        processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    std::atomic<bool> running { true };
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto tone = sig::sine (55.0, 0.5, 48000.0, 256 * 64);
        for (int block = 0; running.load(); ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, tone.data() + (block % 64) * 256, 256);
            processor.processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
            ++blocksDone;
        }
    });

    const auto envelope = rampEnvelope();
    for (int round = 0; round < 300; ++round)
    {
        if (round % 2 == 0)
        {
            processor.subSynth.referenceLevel.store (0.25f);
            processor.subSynth.applyLearnedEnvelope (envelope);
            processor.harmonics.applyCorrectionCurve (flatCurve (2.0f));
            processor.presenceEq.applyCorrectionCurve (flatCurve (-2.0f));
        }
        else
        {
            processor.subSynth.referenceLevel.store (0.0f);
            processor.subSynth.clearLearnedEnvelope();
            processor.harmonics.clearCorrectionCurve();
            processor.presenceEq.clearCorrectionCurve();
        }
        (void) processor.subSynth.getUiState();
        (void) processor.harmonics.getUiState();
        (void) processor.presenceEq.getUiState();
        // Each round waits until the audio thread finishes at least one more block, so every write
        // is followed by audio and the count reaches at least 300.
        const auto target = blocksDone.load() + 1;
        while (blocksDone.load() < target)
            std::this_thread::yield();
    }

    running = false;
    audio.join();
    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocksDone.load(), 300);
}
