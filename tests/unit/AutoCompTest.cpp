/*
 * Tests the AutoComp stage, which in Fill mode lifts quieter passages and in Level mode also
 * presses louder ones down, with a slow loudness match on top and meters published through ui
 * atomics. Signals are mono sine tones copied to both channels; compRun feeds them in blocks,
 * compGainDb turns input and output into a per-sample gain in dB and compRangeDb bounds it over a
 * span of time. The tests check the coefficients, bit-identical pass-through when there is nothing
 * to do, the frozen disabled state, the gain limits, the absence of a start-up dip, non-finite and
 * extreme input and allocation, and compare Fill mode with compFillModel, a double-precision
 * sample-by-sample model.
 */
#include "engine/stages/AutoComp.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using korvath::dsp::AutoComp;

namespace
{
constexpr double compFs = 48000.0;

/** A sine whose amplitude steps through (seconds, amplitude) segments with continuous phase. */
std::vector<float> compSteppedTone (float hz, std::initializer_list<std::pair<double, float>> segments)
{
    std::vector<float> x;
    double phase = 0.0;
    for (const auto& [seconds, amplitude] : segments)
    {
        // e.g. 0.5 s gives 24000 samples; phase carries over between segments, so an amplitude
        // step adds no phase jump.
        for (long i = 0, n = std::lround (seconds * compFs); i < n; ++i)
        {
            x.push_back (amplitude * (float) std::sin (phase));
            phase += juce::MathConstants<double>::twoPi * hz / compFs;
        }
    }
    return x;
}

/** Runs a mono signal through the stage as identical stereo channels; returns the left output. */
std::vector<float> compRun (AutoComp& comp, const std::vector<float>& input, bool levelMode, float amount = 100.0f,
                            bool enabled = true, int blockSize = 256)
{
    // The buffer keeps blockSize samples; a shorter last block passes its own n to process.
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> out;
    out.reserve (input.size());
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (input.begin() + (long) start, input.begin() + (long) start + n, buffer.getWritePointer (ch));
        comp.process (buffer, n, enabled, amount, levelMode);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

/** Total gain in dB per sample wherever the input is far enough from a zero crossing, else NaN. */
std::vector<float> compGainDb (const std::vector<float>& in, const std::vector<float>& out, float minimum)
{
    std::vector<float> g (in.size(), std::numeric_limits<float>::quiet_NaN());
    for (size_t i = 0; i < in.size(); ++i)
        if (std::abs (in[i]) > minimum)
            g[i] = 20.0f * std::log10 (out[i] / in[i]);
    return g;
}

std::pair<float, float> compRangeDb (const std::vector<float>& g, double fromSeconds, double toSeconds)
{
    auto lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
    // Seconds become sample indices at 48 kHz, e.g. 2.0 to 2.5 s covers 96000 to 119999; if every
    // sample there is NaN the pair stays {max, lowest}.
    for (auto i = (size_t) (fromSeconds * compFs); i < std::min (g.size(), (size_t) (toSeconds * compFs)); ++i)
        if (! std::isnan (g[i]))
            lo = std::min (lo, g[i]), hi = std::max (hi, g[i]);
    return { lo, hi };
}
} // namespace

TEST (AutoComp, CoefficientsBeforeAndAfterPrepare)
{
    AutoComp comp;
    const auto& c = comp.getCoefficients();
    EXPECT_FLOAT_EQ (c.lowpass, 0.02f);
    EXPECT_FLOAT_EQ (c.meanSquare, 0.05f);
    EXPECT_FLOAT_EQ (c.fillAttack, 0.01f);
    EXPECT_FLOAT_EQ (c.fillRelease, 0.001f);
    EXPECT_FLOAT_EQ (c.gainSmoothing, 0.02f);
    EXPECT_FLOAT_EQ (c.loudnessMatch, 0.001f);
    EXPECT_FLOAT_EQ (c.levelFollower, 0.001f);

    comp.prepare (48000.0);
    // Single precision: the slowest factors carry up to half a percent of rounding.
    const auto expectFactor = [] (float actual, double expected) { EXPECT_NEAR (actual / expected, 1.0, 0.005) << expected; };
    // One-pole factor for time constant T: 1 − e^(−1/(T·fs)), e.g. 25 ms gives 1 − e^(−1/1200) ≈
    // 0.000833.
    const auto tc = [] (double seconds) { return 1.0 - std::exp (-1.0 / (seconds * 48000.0)); };
    expectFactor (c.lowpass, 1.0 - std::exp (-juce::MathConstants<double>::twoPi * 120.0 / 48000.0));
    // The lowpass factor is for 120 Hz: 1 − e^(−2π·120/48000) = 1 − e^(−0.015708) ≈ 0.015585.
    EXPECT_NEAR (c.lowpass, 0.015585, 1.0e-6);
    expectFactor (c.meanSquare, tc (0.025));
    expectFactor (c.fillAttack, tc (0.2));
    expectFactor (c.fillRelease, tc (2.5));
    expectFactor (c.gainSmoothing, tc (0.03));
    expectFactor (c.loudnessMatch, tc (4.0));
    // The Level follower shares the 2.5 s fill-release factor.
    EXPECT_EQ (c.levelFollower, c.fillRelease);
}

TEST (AutoComp, SilenceAndZeroAmountPassBitIdentical)
{
    for (const auto levelMode : { false, true })
    {
        AutoComp comp;
        comp.prepare (compFs);
        const std::vector<float> silence (4800, 0.0f);
        // Silence must come back unchanged, with the stage inactive and the meters at their −140
        // dB floor.
        EXPECT_EQ (compRun (comp, silence, levelMode), silence);
        EXPECT_FALSE (comp.ui.active.load());
        EXPECT_EQ (comp.ui.detectorDb.load(), -140.0f);
        EXPECT_EQ (comp.ui.levelDb.load(), -140.0f);

        // Re-preparing gives the zero-amount run a fresh state.
        comp.prepare (compFs);
        const auto tone = compSteppedTone (1000.0f, { { 0.5, 0.1f }, { 0.5, 0.01f }, { 0.5, 0.5f } });
        // At amount 0 even a tone stepping between −20, −40 and −6 dB peak passes bit-identical.
        EXPECT_EQ (compRun (comp, tone, levelMode, 0.0f), tone) << "level mode " << levelMode;
        EXPECT_FALSE (comp.ui.active.load());
    }
}

TEST (AutoComp, DisabledStageIsFrozenAndResumes)
{
    const auto first = compSteppedTone (1000.0f, { { 0.5, 0.3f }, { 0.2, 0.05f } });
    const auto second = compSteppedTone (700.0f, { { 0.5, 0.1f } });

    AutoComp straight, paused;
    straight.prepare (compFs);
    paused.prepare (compFs);
    compRun (straight, first, false);
    // Both instances first see the same signal, so their states match.
    compRun (paused, first, false);
    const auto detector = paused.ui.detectorDb.load();
    const auto level = paused.ui.levelDb.load();

    const auto loud = compSteppedTone (300.0f, { { 0.3, 0.9f } });
    EXPECT_EQ (compRun (paused, loud, false, 100.0f, false), loud);
    EXPECT_FALSE (paused.ui.active.load());
    EXPECT_EQ (paused.ui.gainDb.load(), 0.0f);
    EXPECT_EQ (paused.ui.detectorDb.load(), detector);
    EXPECT_EQ (paused.ui.levelDb.load(), level);

    // The paused instance then behaves exactly like one that never saw the loud tone, so disabled
    // blocks leave all processing state as it was.
    EXPECT_EQ (compRun (paused, second, false), compRun (straight, second, false));
}

TEST (AutoComp, DetectorReadsFortyHertzAboutTenDecibelsLower)
{
    const auto readLevel = [] (float hz)
    {
        AutoComp comp;
        comp.prepare (compFs);
        compRun (comp, compSteppedTone (hz, { { 0.5, 0.5f } }), false);
        return comp.ui.levelDb.load();
    };

    const auto high = readLevel (2000.0f);
    // A 0.5-peak sine has RMS 0.3536, about −9.03 dB, which a 2 kHz tone reads nearly unchanged.
    EXPECT_NEAR (high, 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.2f);
    // compFillModel's detector subtracts a 120 Hz one-pole low-pass, a first-order high-pass; at
    // 40 Hz, a third of 120, its gain is about (1/3)/√(1 + 1/9) ≈ 0.316, roughly −10 dB.
    EXPECT_NEAR (high - readLevel (40.0f), 10.0f, 0.5f);
}

TEST (AutoComp, GainStaysWithinEachModesLimits)
{
    // A rise by 34 dB: Fill never attenuates through its gain;
    // Level presses down, never below -12 dB even at 150 %, where 1 + a x delta alone would
    // go negative. The loudness match catches up quickly here, so the press stays above the floor.
    const auto rise = compSteppedTone (1000.0f, { { 2.0, 0.01f }, { 0.5, 0.5f } });
    for (const auto amount : { 100.0f, 150.0f })
    {
        AutoComp fill, level;
        fill.prepare (compFs);
        level.prepare (compFs);
        EXPECT_GE (compRangeDb (compGainDb (rise, compRun (fill, rise, false, amount), 0.005f), 2.0, 2.5).first, -0.05f);

        const auto [lo, hi] = compRangeDb (compGainDb (rise, compRun (level, rise, true, amount), 0.005f), 2.0, 2.5);
        EXPECT_GE (lo, -12.05f) << amount;
        // A low end below −4 dB shows Level mode really pressed down rather than staying at unity.
        EXPECT_LT (lo, -4.0f) << amount;
        EXPECT_LE (hi, 0.05f) << amount;
    }

    // A drop by 34 dB: both modes lift by +9 dB at most.
    const auto drop = compSteppedTone (1000.0f, { { 2.0, 0.5f }, { 0.5, 0.01f } });
    for (const auto levelMode : { false, true })
    {
        AutoComp comp;
        comp.prepare (compFs);
        const auto hi = compRangeDb (compGainDb (drop, compRun (comp, drop, levelMode), 0.005f), 2.0, 2.5).second;
        // 0.5 to 0.01 is a 34 dB drop; the lift must pass 8 dB, with 0.05 dB of margin over the
        // limit.
        EXPECT_GT (hi, 8.0f) << "level mode " << levelMode;
        EXPECT_LE (hi, 9.05f) << "level mode " << levelMode;
    }
}

TEST (AutoComp, LimitsInDecibelsAreTheGainLimits)
{
    // Both forms of each limit must agree to 1e−5 dB, so code using either sees the same bounds.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (AutoComp::maxBoost), AutoComp::maxBoostDb, 1.0e-5f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (AutoComp::levelFloor), AutoComp::levelFloorDb, 1.0e-5f);
}

TEST (AutoComp, StartsWithoutADipAfterPrepare)
{
    for (const auto levelMode : { false, true })
    {
        AutoComp comp;
        comp.prepare (compFs);
        const auto tone = compSteppedTone (1000.0f, { { 3.0, 0.1f } });
        const auto g = compGainDb (tone, compRun (comp, tone, levelMode), 0.01f);
        // In compFillModel the fill follower starts at the first open reading and is held above it
        // for 125 ms, so the ratio stays near 1 while the mean square settles; the stage must stay
        // within ±0.5 dB for all three seconds.
        const auto [lo, hi] = compRangeDb (g, 0.0, 3.0);
        EXPECT_GE (lo, -0.5f) << "level mode " << levelMode;
        EXPECT_LE (hi, 0.5f) << "level mode " << levelMode;
    }
}

TEST (AutoComp, EmptyBlockRecomputesDisplayFromHeldState)
{
    AutoComp comp;
    comp.prepare (compFs);
    compRun (comp, compSteppedTone (1000.0f, { { 1.0, 0.5f }, { 0.1, 0.05f } }), false);
    ASSERT_TRUE (comp.ui.active.load());
    const auto detector = comp.ui.detectorDb.load();
    const auto level = comp.ui.levelDb.load();

    juce::AudioBuffer<float> empty (2, 0);
    comp.process (empty, 0, true, 100.0f, false);
    // The stage reads inactive although the held detector and level readings show its state was
    // kept.
    EXPECT_FALSE (comp.ui.active.load());
    EXPECT_EQ (comp.ui.gainDb.load(), 0.0f);
    EXPECT_EQ (comp.ui.detectorDb.load(), detector);
    EXPECT_EQ (comp.ui.levelDb.load(), level);
}

namespace
{
/** The Fill-mode algorithm written out in double precision, sample by sample; returns the total gain. */
std::vector<double> compFillModel (const AutoComp::Coefficients& c, const std::vector<float>& x)
{
    // lp and ms form the detector, fill is the fill follower, delta the smoothed excess gain, pin
    // and pout the powers before and after gain for the loudness match, and hold the samples left
    // in the start hold.
    double lp = 0, ms = 0, fill = 0, delta = 0, pin = 0, pout = 0;
    int hold = 0;
    std::vector<double> totals;
    for (const auto sample : x)
    {
        // Subtracting a one-pole low-pass leaves d, the high-passed signal the detector measures.
        lp += (sample - lp) * c.lowpass;
        const auto d = sample - lp;
        ms += (d * d - ms) * c.meanSquare;
        const auto rms = std::sqrt (ms);
        // The gate opens above −72 dB RMS; the 1e−7 check keeps log10 away from zero.
        const auto open = rms > 1.0e-7 && 20.0 * std::log10 (rms) > -72.0;
        if (open)
        {
            // The first open sample seeds fill with the current RMS and starts a 125 ms
            // (6000-sample) hold.
            if (fill <= 0)
                fill = rms, hold = (int) std::lround (0.125 * compFs);
            else
                fill += (rms - fill) * (rms > fill ? c.fillAttack : c.fillRelease);
            if (hold > 0)
                --hold, fill = std::max (fill, rms);
        }
        // fill/rms is the lift that would bring the level back to fill, kept between 1 and
        // 2.8183829 (0 to +9 dB); minus 1 it is the excess, 0 while closed. E.g. a 6 dB drop gives
        // fill/rms ≈ 1.995 and e ≈ 0.995.
        const auto e = open ? std::min (2.8183829, std::max (1.0, fill / rms)) - 1.0 : 0.0;
        delta += (e - delta) * c.gainSmoothing;
        // Fill mode never goes below unity gain.
        const auto gain = std::max (1.0 + delta, 1.0);
        // The powers update only while the gate is open, so silence does not move the match.
        if (open)
        {
            pin += (d * d - pin) * c.loudnessMatch;
            pout += (d * d * gain * gain - pout) * c.loudnessMatch;
        }
        // The match restores the input power, held within ±12 dB, and is 1 until both powers
        // exceed 1e−12.
        const auto match = pin > 1.0e-12 && pout > 1.0e-12 ? std::clamp (std::sqrt (pin / pout), 0.25118864, 3.9810717) : 1.0;
        totals.push_back (match * gain);
    }
    return totals;
}
} // namespace

TEST (AutoComp, FillModeLiftsASixDecibelDropAsTraced)
{
    // 10^(−6/20) ≈ 0.5012, so the tone falls from 0.1 to about 0.0501 after 1.5 s.
    const auto drop = (float) std::pow (10.0, -6.0 / 20.0);
    const auto tone = compSteppedTone (1000.0f, { { 1.5, 0.1f }, { 3.0, 0.1f * drop } });

    AutoComp comp;
    comp.prepare (compFs);
    const auto out = compRun (comp, tone, false);
    const auto model = compFillModel (comp.getCoefficients(), tone);

    const auto g = compGainDb (tone, out, 0.02f);
    auto worst = 0.0;
    for (size_t i = 0; i < g.size(); ++i)
        if (! std::isnan (g[i]))
            worst = std::max (worst, std::abs (g[i] - 20.0 * std::log10 (model[i])));
    // Every measured sample must agree with the model within 0.02 dB.
    EXPECT_LT (worst, 0.02);
    EXPECT_NEAR (comp.ui.gainDb.load(), 20.0 * std::log10 (model.back()), 0.01);

    // Steady before the drop; after it the 30 ms smoothing lifts toward +6 dB while the fill
    // follower releases over 2.5 s and the 4 s loudness match pulls the level back.
    const auto [steadyLo, steadyHi] = compRangeDb (g, 0.5, 1.5);
    EXPECT_GT (steadyLo, -0.1f);
    EXPECT_LT (steadyHi, 0.1f);
    const auto at = [&] (double seconds) { return 20.0 * std::log10 (model[(size_t) (seconds * compFs)]); };
    // 30 ms after the drop the model's lift is about 2.2 dB, within 1 dB either way.
    EXPECT_NEAR (at (1.53), 2.2, 1.0);
    const auto peak = compRangeDb (g, 1.5, 2.0).second;
    EXPECT_GT (peak, 4.0f);
    EXPECT_LT (peak, 6.0f);
    // By 4.49 s the lift is more than 3 dB below its peak yet still above 0 dB.
    EXPECT_LT (at (4.49), peak - 3.0);
    EXPECT_GT (at (4.49), 0.0);
}

TEST (AutoComp, NonFiniteInputDoesNotLatchAndProcessingAllocatesNothing)
{
    AutoComp comp;
    comp.prepare (compFs);
    auto tone = compSteppedTone (1000.0f, { { 1.0, 0.1f } });
    tone[1000] = std::numeric_limits<float>::quiet_NaN();
    tone[2000] = std::numeric_limits<float>::infinity();

    std::vector<float> out;
    {
        korvath::test::ScopedAllocationCounter counter;
        juce::AudioBuffer<float> buffer (2, 512);
        // The buffer is allocated inside the counter's scope, so the count taken after it is the
        // baseline.
        const auto allocationsBefore = counter.count();
        for (size_t start = 0; start + 512 <= tone.size(); start += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (tone.begin() + (long) start, 512, buffer.getWritePointer (ch));
            // Level mode at 150 %, each block followed by an empty call.
            comp.process (buffer, 512, true, 150.0f, true);
            comp.process (buffer, 0, true, 150.0f, true);
            // From sample 4096 on, about 2000 samples after the infinity, every output must be
            // finite.
            if (start >= 4096)
            {
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
            }
        }
        EXPECT_EQ (counter.count(), allocationsBefore);
    }
    EXPECT_TRUE (std::isfinite (comp.ui.levelDb.load()));
    // The level reading returns to the tone's RMS, 0.1/√2 ≈ −23 dB, so the non-finite samples are
    // not latched into it.
    EXPECT_NEAR (comp.ui.levelDb.load(), 20.0f * std::log10 (0.1f / std::sqrt (2.0f)), 0.5f);
}

TEST (AutoComp, SamplesAtTheTopOfTheFloatRangeStayFiniteUnderALift)
{
    AutoComp comp;
    comp.prepare (compFs);
    // A drop from 0.5 to 0.05 at 150 % leaves a lift above 3 dB.
    compRun (comp, compSteppedTone (1000.0f, { { 1.0, 0.5f }, { 1.0, 0.05f } }), false, 150.0f);
    ASSERT_GT (comp.ui.gainDb.load(), 3.0f);

    // Opposite channels cancel in the detector, so the lift holds while they pass; seven samples run
    // through both the four-sample groups and the single-sample tail.
    juce::AudioBuffer<float> buffer (2, 7);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), std::numeric_limits<float>::max(), 7);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -std::numeric_limits<float>::max(), 7);
    comp.process (buffer, 7, true, 150.0f, false);

    for (int i = 0; i < 7; ++i)
    {
        // Each output must stay exactly ±max: a gain above 1 must not turn these samples into
        // infinity.
        EXPECT_EQ (buffer.getSample (0, i), std::numeric_limits<float>::max()) << i;
        EXPECT_EQ (buffer.getSample (1, i), -std::numeric_limits<float>::max()) << i;
    }
}
