/*
 * Unit tests for the engine's one-pole smoothing coefficients, biquad sections, sine voices and
 * band level followers. The coefficient tests check the results against closed-form exponentials.
 * The biquad tests evaluate the section's transfer function and compare it with its analog
 * prototype, then check that the output matches what the coefficients predict. The voice and
 * follower tests check recovery from NaN and infinity and exact decay to zero. The pair and lane
 * renderers must match single or per-sample references bit for bit, across odd block lengths and
 * both instruction-set builds.
 */
#include "engine/blocks/BandLevelFollower.h"
#include "engine/blocks/Biquad.h"
#include "engine/simd/CpuFeatures.h"
#include "engine/blocks/FollowerPairLanes.h"
#include "engine/blocks/SineKernel.h"
#include "engine/blocks/VoiceLanes.h"
#include "engine/blocks/OnePole.h"
#include "engine/blocks/SineVoice.h"
#include "tests/unit/StageTestSignals.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>

using namespace korvath::dsp;
namespace sig = korvath::test::signals;

namespace
{
// Evaluates the section's transfer function with a0 normalised to 1; z here is e^(-jω), so z and
// z*z act as the one- and two-sample delays. At hz = 0, z = 1 and the result is the DC gain
// |(b0+b1+b2)/(1+a1+a2)|.
double sectionMagnitude (const Biquad& s, double hz, double sampleRate)
{
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / sampleRate);
    const auto numerator = (double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z;
    const auto denominator = 1.0 + (double) s.a1 * z + (double) s.a2 * z * z;
    return std::abs (numerator / denominator);
}

// The cookbook sections are the bilinear transform of the analog prototype with the cutoff prewarped.
double analogPrototypeMagnitude (bool highPass, double hz, double cutoffHz, double q, double sampleRate)
{
    // Prewarped frequency ratio: for a probe at the cutoff, omega is exactly 1, whatever the
    // sample rate.
    const auto omega = std::tan (juce::MathConstants<double>::pi * hz / sampleRate)
                     / std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
    // Second-order magnitude 1/sqrt((1-Ω²)²+(Ω/q)²); the high-pass form multiplies by Ω². At Ω = 1
    // both forms reduce to q, which is what the cutoff check below relies on.
    const auto denominator = std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + (omega / q) * (omega / q));
    return (highPass ? omega * omega : 1.0) / denominator;
}

// renderAdd adds into the buffer, so it starts cleared and the samples read back afterwards are
// the voice alone.
juce::AudioBuffer<float> silentVoiceBuffer (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    return buffer;
}
} // namespace

TEST (VoicesFilters, OnePoleCoefficientMatchesItsTimeConstant)
{
    struct Case { float ms; double rate; double expected; };
    // Expected value is 1 - exp(-1/N), with N = ms * rate / 1000 samples. For example, 2 ms at 48
    // kHz is 96 samples. The last two cases both become 0.1 ms, which is 4.8 samples at 48 kHz.
    const Case cases[] {
        { 2.0f, 48000.0, 1.0 - std::exp (-1.0 / 96.0) },
        { 12.0f, 48000.0, 1.0 - std::exp (-1.0 / 576.0) },
        { 60.0f, 44100.0, 1.0 - std::exp (-1.0 / 2646.0) },
        { 5.0f, 8000.0, 1.0 - std::exp (-1.0 / 40.0) },
        { 10.0f, 192000.0, 1.0 - std::exp (-1.0 / 1920.0) },
        { 0.05f, 48000.0, 1.0 - std::exp (-1.0 / 4.8) },  // floored at 0.1 ms
        { -3.0f, 48000.0, 1.0 - std::exp (-1.0 / 4.8) },
    };
    // The tolerance is relative to the expected coefficient, so small coefficients are held just
    // as tightly as large ones.
    for (const auto& c : cases)
        EXPECT_NEAR (onePoleCoefficient (c.ms, c.rate), c.expected, 1.0e-6 * c.expected) << c.ms << " ms at " << c.rate;
    // 8000 ms at 192 kHz is 1,536,000 samples, so the coefficient is about 6.5e-7. The relative
    // tolerance demands full precision for a value this close to zero.
    EXPECT_NEAR (onePoleCoefficient (8000.0f, 192000.0), 1.0 - std::exp (-1.0 / 1536000.0), 1.0e-6 / 1536000.0)
        << "precise for long time constants too";

    // Per-block smoothing: the same time constant whatever the block length.
    EXPECT_NEAR (perBlockCoefficient (150.0f, 48000.0, 480), 1.0 - std::exp (-480.0 / 7200.0), 1.0e-7);
    // 150 ms at 48 kHz is 7200 samples; a block of n samples uses exponent n/7200, so one sample
    // gives 1/7200.
    EXPECT_NEAR (perBlockCoefficient (150.0f, 48000.0, 1), 1.0 - std::exp (-1.0 / 7200.0), 1.0e-9);
    // A block length of 0 yields the same coefficient as a block of 1.
    EXPECT_EQ (perBlockCoefficient (150.0f, 48000.0, 0), perBlockCoefficient (150.0f, 48000.0, 1));
}

TEST (VoicesFilters, CookbookSectionsFollowTheirAnalyticMagnitude)
{
    // Float coefficients cannot place a corner far below the rate exactly: under about 1/2000 of the
    // rate the response is held to a few tenths of a dB, and that is what the float sections are.
    struct Case { bool highPass; double rate; float cutoff; float q; double toleranceDb; };
    const Case cases[] {
        { false, 48000.0, 250.0f, 0.70710677f, 0.01 },
        { false, 44100.0, 100.0f, 0.70710677f, 0.01 },
        { false, 8000.0, 250.0f, 0.70710677f, 0.01 },
        { false, 48000.0, 38.5f, 0.70710677f, 0.02 },
        { false, 192000.0, 38.5f, 0.70710677f, 0.3 },
        { true, 48000.0, 25.0f, 0.70710677f, 0.02 },
        { true, 96000.0, 25.0f, 0.70710677f, 0.25 },
        { false, 48000.0, 1000.0f, 2.0f, 0.01 },
    };

    for (const auto& c : cases)
    {
        Biquad section;
        if (c.highPass)
            makeHighPassBiquad (section, c.rate, c.cutoff, c.q);
        else
            makeLowPassBiquad (section, c.rate, c.cutoff, c.q);

        // Probes run two octaves below and above the cutoff.
        for (const auto ratio : { 0.25, 0.5, 1.0, 2.0, 4.0 })
        {
            const auto hz = c.cutoff * ratio;
            const auto expected = sig::toDb (analogPrototypeMagnitude (c.highPass, hz, c.cutoff, c.q, c.rate));
            EXPECT_NEAR (sig::toDb (sectionMagnitude (section, hz, c.rate)), expected, c.toleranceDb)
                << (c.highPass ? "high" : "low") << "-pass " << c.cutoff << " Hz at " << c.rate << ", probe " << hz << " Hz";
        }
        // At the cutoff the magnitude equals Q. For Q = 0.7071 that is about -3.01 dB, and for Q =
        // 2 it is about +6.02 dB.
        const auto atCutoff = sig::toDb (sectionMagnitude (section, c.cutoff, c.rate));
        EXPECT_NEAR (atCutoff, sig::toDb (c.q), c.toleranceDb) << "the cutoff sits at Q";
    }

    // Running the section gives the same magnitude as its coefficients say.
    Biquad lowPass;
    // A 141 Hz tone sits above the 100 Hz corner, so the measured amplitude checks the attenuation
    // rather than the passband. The amplitude is taken from the later half of the one-second tone,
    // where the start-up transient has settled.
    makeLowPassBiquad (lowPass, 48000.0, 100.0f, 0.70710677f);
    auto tone = sig::sine (141.0, 1.0, 48000.0, 48000);
    for (auto& x : tone)
        x = lowPass.processSample (x);
    EXPECT_NEAR (sig::toDb (sig::toneAmplitude (tone, 24000, 24000, 141.0, 48000.0)),
                 sig::toDb (sectionMagnitude (lowPass, 141.0, 48000.0)), 0.05);
}

TEST (VoicesFilters, SectionRecoversFromNonFiniteInputAndFlushesTinyState)
{
    Biquad a, b;
    makeLowPassBiquad (a, 48000.0, 250.0f, 0.70710677f);
    // b is copied before a processes anything, so it serves as the freshly cleared reference.
    b = a;

    const auto tone = sig::sine (110.0, 0.5, 48000.0, 4800);
    // One hundred samples of tone leave nonzero state in a before the bad input arrives.
    for (int i = 0; i < 100; ++i)
        a.processSample (tone[(size_t) i]);
    // Both NaN and infinity give an output of exactly 0. The sample-by-sample comparison that
    // follows shows that the stored state is cleared as well.
    EXPECT_EQ (a.processSample (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (a.processSample (std::numeric_limits<float>::infinity()), 0.0f);

    // After the burst the section behaves as a freshly cleared one.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (a.processSample (tone[(size_t) i]), b.processSample (tone[(size_t) i]));

    a.x1 = 1.0e-20f;
    a.y2 = -1.0e-30f;
    a.y1 = 0.25f;
    // Tiny values such as 1e-20 and -1e-30 are flushed to 0, while an ordinary value such as 0.25
    // is left untouched.
    a.flushDenormals();
    EXPECT_EQ (a.x1, 0.0f);
    EXPECT_EQ (a.y2, 0.0f);
    EXPECT_EQ (a.y1, 0.25f);
}

TEST (VoicesFilters, IdleVoiceLeavesTheBufferBitIdentical)
{
    SineVoice voice;
    // The 2 ms attack gives the 1 - 1/e figure checked in the next test; 12 ms is the other time
    // setting.
    voice.prepare (48000.0, 2.0f, 12.0f);
    const std::vector<float> zeros (256, 0.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, std::sin ((float) i * 0.1f + (float) ch));
    juce::AudioBuffer<float> original (buffer);

    voice.renderAdd (buffer, 256, zeros.data());
    // memcmp compares bits, so even turning a -0.0 into +0.0 would count as a change.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 256 * sizeof (float)));
    EXPECT_EQ (voice.phase, 0.0) << "an idle voice does not even advance";

    // A voice that was sounding decays to exactly 0 and then goes idle too.
    const std::vector<float> ones (256, 1.0f);
    // One block of full targets starts the envelope. The following 40 blocks of 256 samples (10240
    // samples, about 213 ms) are about 17.8 times 12 ms. exp(-17.8) is about 2e-8, so reaching
    // exactly 0 requires the voice to snap a small envelope to zero.
    voice.renderAdd (buffer, 256, ones.data());
    for (int block = 0; block < 40; ++block)
        voice.renderAdd (buffer, 256, zeros.data());
    EXPECT_EQ (voice.envelope, 0.0f);
}

TEST (VoicesFilters, VoiceEnvelopeFrequencyAndRestart)
{
    SineVoice voice;
    voice.prepare (48000.0, 2.0f, 12.0f);
    auto buffer = silentVoiceBuffer (1, 96);
    const std::vector<float> ones (96, 1.0f);
    voice.renderAdd (buffer, 96, ones.data());
    // 96 samples at 48 kHz is one 2 ms time constant, so the envelope is about 0.632.
    EXPECT_NEAR (voice.envelope, 1.0 - std::exp (-1.0), 0.001) << "2 ms attack: 1 - 1/e after 96 samples at 48 kHz";

    // Only the finite positive 80 Hz is kept; zero, negative, infinite and NaN frequencies leave
    // the target unchanged.
    voice.setFrequency (80.0f);
    voice.setFrequency (0.0f);
    voice.setFrequency (-3.0f);
    voice.setFrequency (std::numeric_limits<float>::infinity());
    voice.setFrequency (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (voice.targetHz, 80.0f);

    // A negative reset position is clamped to the first sample of the block.
    voice.setResetSample (-5);
    EXPECT_EQ (voice.resetSample, 0);

    SineVoice restart;
    restart.prepare (48000.0, 2.0f, 12.0f);
    // With the envelope already at 1 and the phase restarted at 90 degrees, sample 10 is sin(90°)
    // * 1 = 1.
    restart.envelope = 1.0f;
    restart.setFrequency (123.0f);
    restart.setPhaseDegrees (90.0f);
    restart.setResetSample (10);
    auto out = silentVoiceBuffer (2, 64);
    const std::vector<float> full (64, 1.0f);
    restart.renderAdd (out, 64, full.data());
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 1.0f) << "every channel gets the voice";
    EXPECT_EQ (restart.currentHz, restart.targetHz) << "the restart skips the glide";
    // -1 marks that no restart is pending once it has been applied.
    EXPECT_EQ (restart.resetSample, -1);

    // A restart beyond the block stays pending.
    restart.setResetSample (100);
    restart.renderAdd (out, 64, full.data());
    EXPECT_EQ (restart.resetSample, 100);
}

TEST (VoicesFilters, VoiceIgnoresNonFiniteTargets)
{
    SineVoice voice;
    voice.prepare (48000.0, 2.0f, 12.0f);
    voice.setFrequency (55.0f);
    std::vector<float> targets (128, 0.5f);
    // NaN and infinity at samples 20 and 21 must not leak into the envelope or the rendered
    // samples.
    targets[20] = std::numeric_limits<float>::quiet_NaN();
    targets[21] = std::numeric_limits<float>::infinity();
    auto buffer = silentVoiceBuffer (1, 128);
    voice.renderAdd (buffer, 128, targets.data());
    EXPECT_TRUE (std::isfinite (voice.envelope));
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << i;
}

TEST (VoicesFilters, FollowerBandsAndTiming)
{
    const std::vector<float> dc (48000, 0.5f);
    std::vector<float> level (dc.size());

    BandLevelFollower noHighPass;
    // Arguments are the rate, the low-pass cutoff, the high-pass cutoff, and the attack and
    // release times; a high-pass cutoff of 0 builds the follower without a high-pass.
    noHighPass.prepare (48000.0, 250.0f, 0.0f, 5.0f, 60.0f);
    EXPECT_FALSE (noHighPass.hasHighPass);
    noHighPass.process (dc.data(), level.data(), (int) dc.size());
    EXPECT_NEAR (level.back(), 0.5f, 0.001f) << "without a high-pass the low band holds DC";

    BandLevelFollower withHighPass;
    withHighPass.prepare (48000.0, 100.0f, 25.0f, 5.0f, 60.0f);
    EXPECT_TRUE (withHighPass.hasHighPass);
    // The 25 Hz high-pass removes the DC, so after one second the level is under 0.001.
    withHighPass.process (dc.data(), level.data(), (int) dc.size());
    EXPECT_LT (level.back(), 0.001f);

    EXPECT_FLOAT_EQ (noHighPass.attackCoeff, onePoleCoefficient (5.0f, 48000.0));
    EXPECT_FLOAT_EQ (noHighPass.releaseCoeff, onePoleCoefficient (60.0f, 48000.0));

    // A step up is followed within a few attack times, the fall back takes the release time.
    BandLevelFollower follower;
    follower.prepare (48000.0, 250.0f, 0.0f, 5.0f, 60.0f);
    std::vector<float> step (48000, 0.0f);
    // Half a second at 1, then half a second of silence.
    std::fill (step.begin(), step.begin() + 24000, 1.0f);
    std::vector<float> out (step.size());
    follower.process (step.data(), out.data(), (int) step.size());
    EXPECT_GT (out[24000 - 1], 0.99f);
    // 1200 samples is 25 ms, which is five 5 ms attack times.
    EXPECT_GT (out[1200], 0.9f) << "25 ms after the step";
    // 2880 samples is the 60 ms release and 240 samples (5 ms) allows for the low-pass delay.
    // After one release time the level should be near e^-1 ≈ 0.368.
    const auto after60ms = out[24000 + 2880 + 240];  // release time plus the low-pass group delay
    EXPECT_NEAR (after60ms, std::exp (-1.0f), 0.06f);
}

TEST (VoicesFilters, FollowerRecoversFromNonFiniteInputAndFlushesToZero)
{
    auto input = sig::sine (55.0, 0.5, 48000.0, 48000);
    // Samples 1000 to 1099 alternate between NaN and negative infinity.
    for (int i = 1000; i < 1100; ++i)
        input[(size_t) i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();

    BandLevelFollower burst, clean;
    burst.prepare (48000.0, 100.0f, 25.0f, 5.0f, 60.0f);
    clean.prepare (48000.0, 100.0f, 25.0f, 5.0f, 60.0f);
    const auto reference = sig::sine (55.0, 0.5, 48000.0, 48000);

    std::vector<float> burstLevel (input.size()), cleanLevel (input.size());
    // The input is processed in 480-sample (10 ms) blocks, the same for the burst and clean
    // followers.
    for (int start = 0; start < (int) input.size(); start += 480)
    {
        burst.process (input.data() + start, burstLevel.data() + start, 480);
        clean.process (reference.data() + start, cleanLevel.data() + start, 480);
    }
    EXPECT_TRUE (sig::allFinite (burstLevel));
    EXPECT_NEAR (burstLevel.back(), cleanLevel.back(), 0.001f * cleanLevel.back()) << "recovered a second later";

    // Four seconds of silence must bring the level and every filter state to exactly 0, not merely
    // to a small value.
    const std::vector<float> silence (48000 * 4, 0.0f);
    std::vector<float> tail (silence.size());
    burst.process (silence.data(), tail.data(), (int) silence.size());
    EXPECT_EQ (burst.level, 0.0f);
    for (const auto* section : { &burst.highPass, &burst.lowPass1, &burst.lowPass2 })
        EXPECT_TRUE (section->x1 == 0.0f && section->x2 == 0.0f && section->y1 == 0.0f && section->y2 == 0.0f);
}

TEST (VoicesFilters, FollowerPairMatchesTwoSingleFollowers)
{
    // The sub synthesiser's pair: wide body band, narrow low band whose low-pass is retuned between blocks.
    auto input = sig::sine (61.0, 0.5, 48000.0, 12000);
    // An amplitude-modulated second component is added so the two bands see different signals.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += 0.3f * (float) std::sin ((double) i * 0.0131) * (float) (i % 977) / 977.0f;
    input[5000] = std::numeric_limits<float>::quiet_NaN();
    input[5001] = std::numeric_limits<float>::infinity();
    input[7000] = -std::numeric_limits<float>::infinity();

    BandLevelFollower wide, narrow, wideAlone, narrowAlone;
    wide.prepare (48000.0, 250.0f, 0.0f, 5.0f, 60.0f);
    narrow.prepare (48000.0, 100.0f, 25.0f, 5.0f, 60.0f);
    wideAlone = wide;
    narrowAlone = narrow;

    std::vector<float> wideOut (input.size()), narrowOut (input.size());
    std::vector<float> wideExpected (input.size()), narrowExpected (input.size());
    int blocks = 0;
    // The first block has length 0, which also exercises an empty call; the next eleven have
    // lengths 1 to 11; after that lengths run 1 to 700.
    for (int start = 0, block = 0; start < (int) input.size(); start += block, ++blocks)
    {
        block = std::min ((int) input.size() - start, blocks < 12 ? blocks : 1 + (start * 13) % 700);
        // Every fifth block retunes the narrow low-pass to between 40 and 100 Hz. Both copies are
        // retuned identically, so the pair must pick up new coefficients between blocks exactly as
        // the single follower does.
        if (blocks % 5 == 4)
            for (auto* f : { &narrow, &narrowAlone })
            {
                makeLowPassBiquad (f->lowPass1, 48000.0, 40.0f + (float) (blocks % 7) * 10.0f, 0.70710677f);
                makeLowPassBiquad (f->lowPass2, 48000.0, 40.0f + (float) (blocks % 7) * 10.0f, 0.70710677f);
            }

        BandLevelFollower::processPair (wide, narrow, input.data() + start, wideOut.data() + start,
                                        narrowOut.data() + start, block);
        wideAlone.process (input.data() + start, wideExpected.data() + start, block);
        narrowAlone.process (input.data() + start, narrowExpected.data() + start, block);
    }

    // memcmp requires the pair outputs to be bit-identical to the single-follower outputs, not
    // just close.
    EXPECT_EQ (0, std::memcmp (wideOut.data(), wideExpected.data(), input.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (narrowOut.data(), narrowExpected.data(), input.size() * sizeof (float)));
    // The state left behind.
    for (const auto& [lanes, alone] : { std::pair { &wide, &wideAlone }, std::pair { &narrow, &narrowAlone } })
    {
        EXPECT_EQ (lanes->level, alone->level);
        // The high-pass state is compared even for the wide follower, which was prepared without a
        // high-pass.
        for (const auto& [section, expected] : { std::pair { &lanes->highPass, &alone->highPass },
                                                 std::pair { &lanes->lowPass1, &alone->lowPass1 },
                                                 std::pair { &lanes->lowPass2, &alone->lowPass2 } })
            EXPECT_TRUE (section->x1 == expected->x1 && section->x2 == expected->x2
                         && section->y1 == expected->y1 && section->y2 == expected->y2);
    }
}

TEST (VoicesFilters, FollowerPairBuildsAgree)
{
    // Skipped unless a lane build exists and the CPU reports AVX2, since the second run needs
    // both.
    if (! followerPairLanesAvailable() || ! cpuHasAvx2())
        GTEST_SKIP() << "no second build of the follower loop on this machine";

    auto input = sig::sine (47.0, 0.7, 48000.0, 6000);
    input[3000] = std::numeric_limits<float>::infinity();
    BandLevelFollower wide[2], narrow[2];
    for (int k = 0; k < 2; ++k)
    {
        wide[k].prepare (48000.0, 250.0f, 0.0f, 5.0f, 60.0f);
        narrow[k].prepare (48000.0, 100.0f, 25.0f, 5.0f, 60.0f);
    }

    std::vector<float> wideOut[2], narrowOut[2];
    for (int k = 0; k < 2; ++k)
    {
        wideOut[k].resize (input.size());
        narrowOut[k].resize (input.size());
        // k = 0 uses the baseline build and k = 1 uses the AVX2 build on otherwise identical
        // followers and input.
        const auto build = k == 0 ? SimdBuild::baseline : SimdBuild::avx2;
        for (int start = 0, block = 0; start < (int) input.size(); start += block)
        {
            // Block lengths vary from 1 to 600 so that lane boundaries fall at many offsets.
            block = std::min ((int) input.size() - start, 1 + (start * 11) % 600);
            followPairInLanes (wide[k], narrow[k], input.data() + start, wideOut[k].data() + start,
                               narrowOut[k].data() + start, block, build);
        }
    }
    // Exact vector equality means the two builds must agree bit for bit, including across the
    // infinity at sample 3000.
    EXPECT_EQ (wideOut[0], wideOut[1]);
    EXPECT_EQ (narrowOut[0], narrowOut[1]);
    EXPECT_EQ (narrow[0].lowPass2.y1, narrow[1].lowPass2.y1);
    EXPECT_EQ (wide[0].level, wide[1].level);
}

TEST (VoicesFilters, VoiceRenderingMatchesItsSampleSteps)
{
    // The defining per-sample steps: advance, then the sine of the phase the sample sounds at, added
    // where it is not 0; a voice at rest whose targets are all 0 does not even advance.
    auto reference = [] (SineVoice& voice, const float* targets, std::vector<float>& out, int n)
    {
        // The whole block is skipped only when the voice is at rest and no target is both finite
        // and positive.
        auto idle = voice.isAtRest();
        for (int i = 0; i < n && idle; ++i)
            idle = ! (std::isfinite (targets[i]) && targets[i] > 0.0f);
        if (idle)
            return;
        for (int i = 0; i < n; ++i)
        {
            const auto phase = voice.advance (i, targets[i]);
            const auto value = (float) sineOf (phase) * voice.envelope;
            // Zero values are skipped because -0.0 + 0.0 gives +0.0, which would change the sign
            // bit that memcmp compares.
            if (value != 0.0f)
                out[(size_t) i] += value;
        }
    };

    // Long silent stretches let the envelopes decay to 0 while the voices still render.
    const int length = 14000;
    std::vector<float> targetsA ((size_t) length), targetsB ((size_t) length), dry ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        // Targets drop to 0 between samples 2000 and 11000, and in every third 400-sample stretch,
        // so the envelope both decays fully and restarts.
        targetsA[(size_t) i] = (i > 2000 && i < 11000) || (i / 400) % 3 == 2 ? 0.0f : 0.3f + 0.2f * std::sin ((float) i * 0.01f);
        targetsB[(size_t) i] = (i > 3000 && i < 12000) || (i / 700) % 2 == 1 ? 0.0f : 0.25f;
        // Every fifth dry sample is -0.0, which catches a renderer that adds a zero where the
        // reference adds nothing.
        dry[(size_t) i] = i % 5 == 0 ? -0.0f : 0.1f * std::sin ((float) i * 0.3f);
    }
    targetsA[100] = std::numeric_limits<float>::quiet_NaN();
    targetsB[200] = -std::numeric_limits<float>::infinity();

    // false renders voice a alone; true renders a and b together into the same buffer through the
    // pair path.
    for (const auto pair : { false, true })
    {
        SineVoice a, b, refA, refB;
        for (auto* v : { &a, &b })
        {
            v->prepare (48000.0, 2.0f, 12.0f);
            v->setGlideMs (10.0f);
            v->setPhaseDegrees (v == &a ? 90.0f : 200.0f);
        }
        // The references are copied after setup so they start from identical state.
        refA = a;
        refB = b;

        std::vector<float> expected (dry);
        juce::AudioBuffer<float> buffer (2, length);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, dry.data(), length);

        int blocks = 0;
        for (int start = 0, block = 0; start < length; start += block, ++blocks)
        {
            // Block lengths cycle through 1 to 520.
            block = std::min (length - start, 1 + (blocks * 97) % 520);
            // Gliding for a while, then settled on one frequency so that the glides come to rest.
            const auto hzA = blocks < 8 ? 50.0f + (float) (blocks % 5) * 7.0f : 61.0f, hzB = 2.0f * hzA + 0.5f;
            // Every fourth block from block 1 restarts at a position from -5 to 294. Some of these
            // are negative, which is clamped, and some lie past the end of the block, where they
            // stay pending.
            const auto restart = blocks % 4 == 1 ? (blocks * 13) % 300 - 5 : -1;
            for (auto* v : { &a, &refA })
            {
                v->setFrequency (hzA);
                if (restart != -1)
                    v->setResetSample (restart);
            }
            for (auto* v : { &b, &refB })
            {
                v->setFrequency (hzB);
                // b restarts only on every eighth block, three samples after a.
                if (restart != -1 && blocks % 8 == 1)
                    v->setResetSample (restart + 3);
            }

            // view refers to the buffer's own channel data from start for block samples, so
            // rendering writes into buffer in place.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, block);
            if (pair)
                SineVoice::renderAddPair (a, targetsA.data() + start, b, targetsB.data() + start, view, block);
            else
                a.renderAdd (view, block, targetsA.data() + start);

            // The reference renders into a copy of this slice, and the slice is then written back
            // into expected.
            std::vector<float> part (expected.begin() + start, expected.begin() + start + block);
            reference (refA, targetsA.data() + start, part, block);
            if (pair)
                reference (refB, targetsB.data() + start, part, block);
            std::copy (part.begin(), part.end(), expected.begin() + start);
        }

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), expected.data(), (size_t) length * sizeof (float)))
                << (pair ? "pair" : "single") << ", channel " << ch;
        // The voices' state after the last block must match too, so later blocks would continue
        // identically.
        EXPECT_EQ (a.phase, refA.phase);
        EXPECT_EQ (a.envelope, refA.envelope);
        EXPECT_EQ (a.currentHz, refA.currentHz);
        EXPECT_EQ (a.resetSample, refA.resetSample);
        EXPECT_EQ (b.phase, refB.phase);
    }
}

TEST (VoicesFilters, VoiceLaneBuildsAgree)
{
    if (! voiceLanesAvailable() || ! cpuHasAvx2())
        GTEST_SKIP() << "no second build of the voice loops on this machine";

    std::vector<float> targetsA (voiceLaneChunk), targetsB (voiceLaneChunk);
    for (int i = 0; i < voiceLaneChunk; ++i)
    {
        // A has targets only for its first 200 samples and B varies throughout, so the two lanes
        // differ within one chunk.
        targetsA[(size_t) i] = i < 200 ? 0.4f : 0.0f;
        targetsB[(size_t) i] = 0.2f + 0.1f * std::sin ((float) i * 0.05f);
    }

    SineVoice voices[2][2];
    for (auto& pair : voices)
        for (int v = 0; v < 2; ++v)
        {
            pair[v].prepare (48000.0, 2.0f, 12.0f);
            pair[v].setFrequency (v == 0 ? 431.0f : 1733.0f);  // quadrants change often
            pair[v].setPhaseDegrees (33.0f);
            // Restarts at samples 5 and 6 fall inside the first lane group, at different offsets
            // for the two voices.
            pair[v].setResetSample (5 + v);
        }

    std::vector<float> outA[2], outB[2], single[2];
    for (int k = 0; k < 2; ++k)
    {
        const auto build = k == 0 ? SimdBuild::baseline : SimdBuild::avx2;
        outA[k].resize ((size_t) voiceLaneChunk);
        outB[k].resize ((size_t) voiceLaneChunk);
        single[k].resize ((size_t) voiceLaneChunk);
        for (int block = 0; block < 6; ++block)
        {
            // Each of the six blocks is 37 samples shorter, so the chunk ends at a different lane
            // offset each time.
            const auto count = voiceLaneChunk - 37 * block;
            renderVoicePairInLanes (voices[k][0], targetsA.data(), voices[k][1], targetsB.data(), outA[k].data(),
                                    outB[k].data(), 0, count, build);
            // The second voice is rendered again alone after each pair call, so its state carries
            // forward through both the pair and single paths.
            renderVoiceInLanes (voices[k][1], targetsA.data(), single[k].data(), 0, count, build);
        }
    }
    EXPECT_EQ (outA[0], outA[1]);
    EXPECT_EQ (outB[0], outB[1]);
    EXPECT_EQ (single[0], single[1]);
    for (int v = 0; v < 2; ++v)
    {
        // Phase and envelope must match exactly across builds, not only the rendered output.
        EXPECT_EQ (voices[0][v].phase, voices[1][v].phase);
        EXPECT_EQ (voices[0][v].envelope, voices[1][v].envelope);
    }
}
