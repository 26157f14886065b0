/*
 * Tests the saturator stage: its five shaping curves, the rules for its band edges and drive, its
 * small-signal gain, its switching behaviour, its aliasing under oversampling and its handling of
 * odd block sizes, layouts and non-finite input. Helpers build sines, run them block by block
 * through a freshly prepared stage, and measure one frequency with a single-bin DFT or take peaks
 * after a settling stretch. A double-precision copy of each curve's formula is the reference that
 * shapeSample is measured against. The last tests check that every SIMD lane grouping and every
 * wider build of the kernel gives the same bits as the scalar curves, JUCE's half-band oversampler
 * and the baseline build.
 */
#include "engine/simd/CpuFeatures.h"
#include "engine/stages/Saturator.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using korvath::dsp::Saturator;

namespace
{
// Phase is taken from the sample index in double precision, so the sine starts at zero and does
// not drift over long tones.
std::vector<float> satTone (double fs, double hz, float amplitude, int numSamples)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / fs);
    return x;
}

/** Runs a mono signal through the stage as identical stereo channels; returns the left output. */
std::vector<float> satRun (Saturator& sat, const std::vector<float>& input, const Saturator::Params& params, int blockSize = 512)
{
    // One stereo buffer of blockSize frames is reused for every chunk; process is never asked for
    // more frames than it holds.
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> out;
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        // The last chunk may be short: 24000 samples in blocks of 512 give 46 full blocks (23552
        // samples) and a final 448.
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (input.begin() + (long) start, n, buffer.getWritePointer (ch));
        sat.process (buffer, n, params);
        // Both channels carry the same input, so only the left output is collected.
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
    }
    return out;
}

/** Amplitude of one frequency over x[from, from + length), by a single-bin DFT. */
double satAmplitudeAt (const std::vector<float>& x, size_t from, size_t length, double hz, double fs)
{
    // The sum correlates x with a unit phasor at hz; 2|sum|/length is the peak of a sine at that
    // frequency when the window holds whole periods, e.g. 12000 samples of 1 kHz at 48 kHz hold
    // exactly 250.
    std::complex<double> sum;
    const auto w = juce::MathConstants<double>::twoPi * hz / fs;
    for (size_t i = 0; i < length; ++i)
        sum += (double) x[from + i] * std::polar (1.0, -w * (double) i);
    return 2.0 * std::abs (sum) / (double) length;
}

// Largest magnitude from index from to the end; callers skip the start so the fade-in after
// prepare does not count.
float satPeak (const std::vector<float>& x, size_t from)
{
    auto peak = 0.0f;
    for (auto i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// The central difference over ±0.001 is the curve's slope at zero for an already driven input, and
// the stage multiplies by drive first, so the inverse of slope × drive brings small signals back
// to unity; for a slope of one at drive 4.5 this is about 0.222. The 0.001 floor keeps a flat
// curve from dividing by zero.
float satMakeUp (int type, float drive)
{
    const auto slope = (Saturator::shapeSample (type, 0.001f, drive) - Saturator::shapeSample (type, -0.001f, drive)) / 0.002f;
    return 1.0f / (std::max (slope, 0.001f) * drive);
}

// Indexed by curve type 0 to 4, for messages and printed figures.
constexpr const char* satCurveNames[] { "Classic", "Tube", "Tape", "Transistor", "Fuzz" };
} // namespace

// Every type, including the out-of-range 9 and -1, must map zero to exactly zero at every drive.
TEST (Saturator, CurvesPassZeroWithTheirSymmetryAndTransistorSaturatesAtOne)
{
    for (const auto type : { 0, 1, 2, 3, 4, 9, -1 })
        for (const auto drive : { 1.0f, 4.5f, 11.5f })
            EXPECT_EQ (Saturator::shapeSample (type, 0.0f, drive), 0.0f) << type;

    for (const auto x : { 0.01f, 0.3f, 1.0f, 1.7f, 6.0f })
    {
        // Classic, Tape and Transistor must be exactly odd (f(-x) = -f(x)); Tube and Fuzz must not
        // be, which is what gives them even harmonics.
        for (const auto type : { 0, 2, 3 })
            EXPECT_EQ (Saturator::shapeSample (type, -x, 3.0f), -Saturator::shapeSample (type, x, 3.0f)) << type << " at " << x;
        for (const auto type : { 1, 4 })
            EXPECT_NE (Saturator::shapeSample (type, -x, 3.0f), -Saturator::shapeSample (type, x, 3.0f)) << type << " at " << x;
        // Type 7 is out of range and is expected to behave exactly as tanh, the same fallback as
        // the default branch of satFormula.
        EXPECT_EQ (Saturator::shapeSample (7, x, 3.0f), std::tanh (x));
    }

    // Transistor clamps at 1.5, where 1.5 − 1.5³ × 0.14814815 = 1.5 − 0.5 = 1, so anything at or
    // beyond the clamp gives ±1.
    for (const auto x : { 1.5f, 1.5001f, 2.0f, 40.0f })
    {
        EXPECT_FLOAT_EQ (Saturator::shapeSample (3, x, 1.0f), 1.0f) << x;
        EXPECT_FLOAT_EQ (Saturator::shapeSample (3, -x, 1.0f), -1.0f) << x;
    }
    // Just inside the clamp the cubic is still below one: 1.4 − 2.744 × 0.14814815 ≈ 0.9935.
    EXPECT_LT (Saturator::shapeSample (3, 1.4f, 1.0f), 1.0f);
}

namespace
{
/** The five curves as written, in double precision: what the stage is measured against. */
double satFormula (int type, double x, double drive)
{
    // Types outside 1 to 4 fall to tanh, Classic included.
    switch (type)
    {
        case 1:
        {
            // The Tube bias grows with drive (never below 1 × 0.22); subtracting tanh(b) moves the
            // curve back through zero, and the shift makes it asymmetric.
            const auto b = std::max (drive, 1.0) * 0.22;
            return std::tanh (x + b) - std::tanh (b);
        }
        case 2: return x / (std::abs (x) + 1.0);
        case 3:
        {
            const auto c = std::clamp (x, -1.5, 1.5);
            // The float constant is widened to double, so the reference uses the value a float
            // holds; the cubic's slope 1 − 3c² × 0.14814815 is about zero at c = 1.5, so it meets
            // the clamp smoothly.
            return c - c * c * c * (double) 0.14814815f;
        }
        case 4:
        {
            // The 0.3 offset makes Fuzz asymmetric; the subtracted 1 − exp(−0.3) is the value at x
            // = 0, so zero still maps to zero.
            const auto u = 1.6 * x + 0.3;
            return (u < 0.0 ? -1.0 : 1.0) * (1.0 - std::exp (-std::abs (u))) - (1.0 - std::exp (-0.3));
        }
        default: return std::tanh (x);
    }
}

// Two figures in decibels, filled in by satCharacter.
struct SatCharacter
{
    double peakDb;   // output peak over input peak
    double secondDb; // second harmonic over the fundamental
};

/** A sine of the given peak through a curve with its make-up gain. Every curve rises monotonically,
    so the output peaks where the input does; the harmonics come from one period of 4096 points. */
template <typename Curve>
SatCharacter satCharacter (Curve&& curve, double peak, bool withHarmonics = true)
{
    // The curve passed in already includes the drive, so this inverse slope at zero is the whole
    // make-up gain and a tiny input comes out at unity.
    const auto makeUp = 0.002 / (curve (0.001) - curve (-0.001));
    // The larger of the two extremes is used because the asymmetric curves reach different heights
    // on each side; dividing by the input peak makes 0 dB mean the peak passes unchanged.
    const auto peakDb = 20.0 * std::log10 (std::max (std::abs (curve (peak)), std::abs (curve (-peak))) * makeUp / peak);
    if (! withHarmonics)
        return { peakDb, 0.0 };

    // One period sampled at 4096 points, so the first and second harmonics are exact DFT bins 1
    // and 2 of the shaped sine.
    constexpr int points = 4096;
    std::complex<double> first, second;
    for (int i = 0; i < points; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * i / points;
        const auto y = curve (peak * std::sin (phase));
        first += y * std::polar (1.0, -phase);
        second += y * std::polar (1.0, -2.0 * phase);
    }
    // The 1e-300 floor keeps the logarithm finite when a symmetric curve's second harmonic cancels
    // to zero; that yields figures far below −100 dB, which the test treats as having no second
    // harmonic.
    return { peakDb, 20.0 * std::log10 (std::max (std::abs (second), 1.0e-300) / std::abs (first)) };
}

SatCharacter satStageCharacter (int type, float amount, double peak, bool withHarmonics = true)
{
    // Drive is 1 + 0.07 × amount, e.g. 4.5 at 50 %; this path runs in float through shapeSample,
    // the way the stage computes.
    const auto drive = 1.0f + 0.07f * amount;
    return satCharacter ([&] (double x) { return (double) Saturator::shapeSample (type, drive * (float) x, drive); }, peak, withHarmonics);
}

SatCharacter satFormulaCharacter (int type, float amount, double peak, bool withHarmonics = true)
{
    // The same drive law in double through the written formula, so the two characters differ only
    // by the stage's own arithmetic.
    const auto drive = 1.0 + 0.07 * amount;
    return satCharacter ([&] (double x) { return satFormula (type, drive * x, drive); }, peak, withHarmonics);
}
} // namespace

TEST (Saturator, CurvesKeepTheirFormulaAndTheTubeLimitsOnlyAFullScalePeakBeyondTwoDecibels)
{
    // A full-scale band (peak 1) through each curve with its make-up gain, across the amount range.
    for (int type = 0; type < 5; ++type)
    {
        // Sixteen amounts, 0 % to 150 % in steps of 10.
        for (auto amount = 0.0f; amount <= 150.0f; amount += 10.0f)
        {
            const auto stage = satStageCharacter (type, amount, 1.0);
            const auto formula = satFormulaCharacter (type, amount, 1.0);
            // Tube is printed at every amount, the other curves only at 0, 50, 100 and 150 %.
            if (type == 1 || (int) amount % 50 == 0)
                std::printf ("[ saturator ] %-10s amount %3.0f %%: full-scale peak %+6.2f dB (formula %+6.2f), second harmonic %6.1f dB (formula %6.1f)\n",
                             satCurveNames[type], amount, stage.peakDb, formula.peakDb, std::max (stage.secondDb, -99.9),
                             std::max (formula.secondDb, -99.9));

            // Wherever the Tube formula stays at or below 2 dB, and for every other curve
            // everywhere, the stage must match the formula to 0.01 dB in peak and 0.05 dB in
            // second harmonic.
            if (type != 1 || formula.peakDb <= 2.0)
            {
                EXPECT_NEAR (stage.peakDb, formula.peakDb, 0.01) << satCurveNames[type] << " amount " << amount;
                // A symmetric curve's formula has essentially no second harmonic; the stage may
                // leave float rounding residue but must stay below −90 dB.
                if (formula.secondDb > -100.0)
                    EXPECT_NEAR (stage.secondDb, formula.secondDb, 0.05) << satCurveNames[type] << " amount " << amount;
                else
                    EXPECT_LT (stage.secondDb, -90.0) << satCurveNames[type] << " amount " << amount;
            }
            else
            {
                // Beyond the point where the formula's peak passes 2 dB, the peak is held there and
                // the second harmonic stays near the formula's instead of collapsing.
                EXPECT_NEAR (stage.peakDb, 2.0, 0.02) << "amount " << amount;
                // The held peak may cost some second harmonic, but no more than 4 dB against the
                // formula.
                EXPECT_GT (stage.secondDb, formula.secondDb - 4.0) << "amount " << amount;
            }
        }
    }

    // Quieter bands: every curve but the tube keeps its peak within 2 dB at any level, as its formula
    // does; the tube never peaks higher than its formula.
    for (int type = 0; type < 5; ++type)
    {
        // Tracks the highest peak ratio over all amounts and about 140 levels from 0.001 to 1 in 5
        // % steps.
        auto worstDb = -100.0;
        for (auto amount = 0.0f; amount <= 150.0f; amount += 10.0f)
            for (auto peak = 0.001; peak <= 1.0; peak *= 1.05)
            {
                const auto stagePeak = satStageCharacter (type, amount, peak, false).peakDb;
                worstDb = std::max (worstDb, stagePeak);
                // At no level may the stage's curve peak more than 0.01 dB above its formula.
                EXPECT_LT (stagePeak, satFormulaCharacter (type, amount, peak, false).peakDb + 0.01) << satCurveNames[type];
            }
        std::printf ("[ saturator ] %-10s worst curve peak ratio at any level up to full scale %+.2f dB\n", satCurveNames[type], worstDb);
        // With make-up gain, small levels pass at unity, so the worst ratio must reach about 0 dB;
        // a lower figure would mean the curves lose level everywhere.
        EXPECT_GT (worstDb, -0.01) << satCurveNames[type];
        if (type != 1)
        {
            // Only Tube is exempt from the 2 dB bound, its peak being held at full scale as
            // checked above.
            EXPECT_LT (worstDb, 2.0) << satCurveNames[type];
        }
    }

    // Through the whole stage: a 1 kHz tone inside the band, every curve, drive and level (the tube at full scale).
    Saturator sat;
    // The full stage with its band split and oversampling, so the bound at 2.5 dB is looser than
    // the bare curve's 2 dB.
    for (int type = 0; type < 5; ++type)
    {
        auto worstDb = -100.0;
        for (const auto amount : { 0.0f, 30.0f, 75.0f, 150.0f })
            for (const auto amplitude : { 0.05f, 0.2f, 0.5f, 1.0f })
            {
                // Tube is run only at full scale, the one level the hold was checked at.
                if (type == 1 && amplitude < 1.0f)
                    continue;
                // Preparing again resets all state, so each run starts from the same fade-in.
                sat.prepare (48000.0, 512, 2);
                // The parameters are enabled, curve, amount and the band edges, 90 Hz to 20 kHz
                // here, as the band-edge test uses them.
                const auto out = satRun (sat, satTone (48000.0, 1000.0, amplitude, 24000), { true, type, amount, 90.0f, 20000.0f });
                // The first quarter second (12000 samples) is skipped so the fade-in and filter
                // settling do not count.
                worstDb = std::max (worstDb, 20.0 * std::log10 (satPeak (out, 12000) / amplitude));
            }
        std::printf ("[ saturator ] %-10s worst stage peak ratio %+.2f dB\n", satCurveNames[type], worstDb);
        EXPECT_LT (worstDb, 2.5) << satCurveNames[type];
    }
}

TEST (Saturator, SmallSignalsPassAtUnityForEveryCurveAndDrive)
{
    Saturator sat;
    for (int type = 0; type < 5; ++type)
        for (const auto amount : { 0.0f, 50.0f, 100.0f, 150.0f })
        {
            const auto drive = 1.0f + 0.07f * amount;
            // The curve alone at 1e-4 of input, with its make-up gain, must come back within 0.2 %
            // of unity.
            EXPECT_NEAR (Saturator::shapeSample (type, drive * 1.0e-4f, drive) * satMakeUp (type, drive) / 1.0e-4f, 1.0f, 2.0e-3f);

            sat.prepare (48000.0, 512, 2);
            const auto in = satTone (48000.0, 1000.0, 1.0e-3f, 24000);
            const auto out = satRun (sat, in, { true, type, amount, 90.0f, 20000.0f });
            // Through the whole stage a 1e-3 tone, measured over the last quarter second (250
            // whole periods), must keep its level within 1 %.
            EXPECT_NEAR (satAmplitudeAt (out, 12000, 12000, 1000.0, 48000.0) / 1.0e-3, 1.0, 0.01)
                << satCurveNames[type] << " amount " << amount;
        }
}

TEST (Saturator, BandEdgesFollowTheRules)
{
    struct Case { double fs; float lo, hi, expectedLo, expectedHi; };
    // Each case lists the requested edges and the ones the stage must settle on; the capped upper
    // edges are 0.45 × fs (19845 at 44.1 kHz, 3600 at 8 kHz), a low edge of 5 Hz is raised to 20
    // Hz, and too narrow or too high bands are widened or lowered.
    const Case cases[] {
        { 48000.0, 400.0f, 500.0f, 400.0f, 600.0f },
        { 48000.0, 90.0f, 20000.0f, 90.0f, 20000.0f },
        { 44100.0, 90.0f, 20000.0f, 90.0f, 19845.0f },
        { 48000.0, 5.0f, 500.0f, 20.0f, 500.0f },
        { 8000.0, 3000.0f, 20000.0f, 2000.0f, 3600.0f },
    };
    for (const auto& c : cases)
    {
        Saturator sat;
        sat.prepare (c.fs, 64, 2);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        // One block of silence is enough for the stage to publish its edges, activity and drive.
        sat.process (buffer, 64, { true, 0, 50.0f, c.lo, c.hi });
        // The edges are atomics the stage updates from process, read here after a single block.
        EXPECT_FLOAT_EQ (sat.loHz.load(), c.expectedLo) << c.lo << "/" << c.hi;
        EXPECT_FLOAT_EQ (sat.hiHz.load(), c.expectedHi) << c.lo << "/" << c.hi;
        EXPECT_TRUE (sat.active.load());
        // Amount 50 % gives drive 1 + 0.07 × 50 = 4.5 in every case.
        EXPECT_FLOAT_EQ (sat.drive.load(), 4.5f);
    }
}

TEST (Saturator, DriveGrowsFromOneBySevenHundredthsPerPercent)
{
    // Negative amounts clamp to a drive of 1; 150 % reaches 11.5.
    const std::pair<float, float> cases[] { { 0.0f, 1.0f }, { 50.0f, 4.5f }, { 150.0f, 11.5f }, { -20.0f, 1.0f } };
    for (auto [amount, drive] : cases)
        EXPECT_FLOAT_EQ (Saturator::driveForAmount (amount), drive) << amount;
}

TEST (Saturator, ShapesAHundredHertzToneWhileFortyHertzStaysClean)
{
    // Classic at full drive on a 0.5 tone; the third harmonic is measured over the second second,
    // which holds whole periods of both 100 Hz (100) and 40 Hz (40).
    const auto thirdHarmonicDb = [] (double hz)
    {
        Saturator sat;
        sat.prepare (48000.0, 512, 2);
        const auto out = satRun (sat, satTone (48000.0, hz, 0.5f, 96000), { true, 0, 150.0f, 90.0f, 20000.0f });
        return 20.0 * std::log10 (satAmplitudeAt (out, 48000, 48000, 3.0 * hz, 48000.0) / satAmplitudeAt (out, 48000, 48000, hz, 48000.0));
    };
    // 100 Hz lies inside the 90 Hz to 20 kHz band and is shaped, so its third harmonic is strong.
    EXPECT_GT (thirdHarmonicDb (100.0), -30.0);
    // 40 Hz lies below the band's low edge and must come through almost free of distortion.
    EXPECT_LT (thirdHarmonicDb (40.0), -50.0);
}

TEST (Saturator, SwitchingOffReturnsToTheInputThenLeavesTheBufferAlone)
{
    Saturator sat;
    sat.prepare (48000.0, 512, 2);
    // Sixty blocks of a 200 Hz tone, enough for thirty blocks on and the return path after
    // switching off.
    const auto tone = satTone (48000.0, 200.0, 0.8f, 512 * 60);
    Saturator::Params params { true, 0, 150.0f, 90.0f, 20000.0f };

    juce::AudioBuffer<float> buffer (2, 512);
    const auto runBlock = [&] (int index)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (tone.begin() + index * 512, 512, buffer.getWritePointer (ch));
        sat.process (buffer, 512, params);
    };
    const auto dryAt = [&] (int index, int i) { return tone[(size_t) (index * 512 + i)]; };

    // The first block after prepare starts from the input.
    runBlock (0);
    // The processed signal is faded in from zero, so the very first output sample is still close
    // to the input.
    EXPECT_NEAR (buffer.getSample (0, 0), dryAt (0, 0), 0.01f);
    for (int b = 1; b < 30; ++b)
        runBlock (b);
    // By block 29 the shaping must be audible: some sample of the last block must be more than
    // 0.05 from the input.
    auto processedDiffers = false;
    for (int i = 0; i < 512; ++i)
        processedDiffers |= std::abs (buffer.getSample (0, i) - dryAt (29, i)) > 0.05f;
    EXPECT_TRUE (processedDiffers);

    // Off: the processed signal fades out and the split glides back, then the input passes as it is.
    params.enabled = false;
    // The number of blocks the fade-out plus the split's glide back can span at 48 kHz, rounded up
    // to whole blocks.
    const auto blocksBack = (int) std::ceil ((Saturator::fadeSeconds + Saturator::glideSeconds) * 48000.0 / 512.0);
    for (int b = 30; b < 30 + blocksBack; ++b)
    {
        runBlock (b);
        // The stage must report itself active throughout the fade and glide.
        EXPECT_TRUE (sat.active.load()) << b;
    }
    for (int b = 30 + blocksBack; b < 34 + blocksBack; ++b)
    {
        runBlock (b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), dryAt (b, i));
    }
    EXPECT_FALSE (sat.active.load());
}

namespace
{
// Worst figures over all switches; the defaults start beyond any plausible measurement so the
// first real one replaces them.
struct SatSwitching
{
    double stepDb = -100.0; // largest sample-to-sample step around a switch, over the steady signal's
    double dipDb = 100.0;   // lowest level around a switch, over the lower of the two steady levels
};

/** A note at hz switched off mid-note and on again after 0.6 s each, at a few phases, through the
    default band (90 Hz to 20 kHz) at 48 kHz. Levels are peaks over half a period around each sample. */
SatSwitching satSwitching (double hz, int type, int blockSize)
{
    // The window reaches a quarter period each side, half a period in all: 300 samples each side
    // at 40 Hz, whose period is 1200 samples.
    constexpr double fs = 48000.0;
    const auto halfWindow = (int) std::ceil (fs / hz / 4.0);
    // 0.6 s in whole blocks, e.g. 56 blocks of 512 at 48 kHz; each phase moves both switches one
    // block later.
    const auto blocksPerStretch = (int) (0.6 * fs / blockSize);
    SatSwitching worst;
    for (int phase = 0; phase < 3; ++phase)
    {
        const auto offBlock = blocksPerStretch + phase, onBlock = offBlock + blocksPerStretch;
        // The tone covers three stretches: on, off, and on again.
        const auto tone = satTone (fs, hz, 0.5f, (onBlock + blocksPerStretch) * blockSize);
        Saturator sat;
        sat.prepare (fs, blockSize, 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        std::vector<float> out;
        for (int b = 0; b * blockSize < (int) tone.size(); ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n (tone.begin() + b * blockSize, blockSize, buffer.getWritePointer (ch));
            // Enabled is false only from offBlock up to, not including, onBlock.
            sat.process (buffer, blockSize, { b < offBlock || b >= onBlock, type, 50.0f, 90.0f, 20000.0f });
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        const auto largestStep = [&] (int from, int to)
        {
            auto step = 0.0;
            // Reads out[i − 1], so from must be at least 1.
            for (int i = from; i < to; ++i)
                step = std::max (step, (double) std::abs (out[(size_t) i] - out[(size_t) i - 1]));
            return step;
        };
        const auto lowestLevel = [&] (int from, int to)
        {
            auto lowest = 1.0e9;
            for (int i = from; i < to; ++i)
            {
                auto level = 0.0;
                // Reads halfWindow samples either side of each i, so the callers' ranges must stay
                // that far inside the output.
                for (int j = i - halfWindow; j <= i + halfWindow; ++j)
                    level = std::max (level, (double) std::abs (out[(size_t) j]));
                lowest = std::min (lowest, level);
            }
            return lowest;
        };

        // Steady stretches: the last quarter second before each switch.
        const auto stretch = (int) (0.25 * fs);
        // onStart begins the steady on stretch before switching off, offStart the steady off
        // stretch before switching on, both 0.25 s (12000 samples) long.
        const auto onStart = offBlock * blockSize - stretch, offStart = onBlock * blockSize - stretch;
        // The larger of the two steady steps and the lower of the two steady levels are the
        // references, so the switch is measured against the less favourable steady state.
        const auto steadyStep = std::max (largestStep (onStart, onStart + stretch), largestStep (offStart, offStart + stretch));
        const auto steadyLevel = std::min (lowestLevel (onStart, onStart + stretch), lowestLevel (offStart, offStart + stretch));
        for (const auto switchBlock : { offBlock, onBlock })
        {
            // Each switch is examined from one block before it to 0.3 s after, covering the fade
            // and the glide.
            const auto from = switchBlock * blockSize - blockSize, to = from + (int) (0.3 * fs);
            worst.stepDb = std::max (worst.stepDb, 20.0 * std::log10 (largestStep (from, to) / steadyStep));
            worst.dipDb = std::min (worst.dipDb, 20.0 * std::log10 (lowestLevel (from, to) / steadyLevel));
        }
    }
    return worst;
}
} // namespace

TEST (Saturator, SwitchingMidNoteNeitherClicksNorDips)
{
    // Classic and Tube (whose band carries an offset for the DC blocker), in short, common and long blocks.
    constexpr int blockSizes[] { 64, 512, 2048 };
    // Frequencies below, near and above the 90 Hz low edge, where the split's movement matters
    // most.
    for (const auto hz : { 40.0, 55.0, 70.0, 90.0, 110.0, 150.0, 200.0 })
    {
        SatSwitching worst[3];
        for (size_t k = 0; k < 3; ++k)
            for (const auto type : { 0, 1 })
            {
                // For each block size the worst figures are kept over both curves.
                const auto figures = satSwitching (hz, type, blockSizes[k]);
                worst[k].stepDb = std::max (worst[k].stepDb, figures.stepDb);
                worst[k].dipDb = std::min (worst[k].dipDb, figures.dipDb);
            }

        std::printf ("[ saturator ] switching a %3.0f Hz note off and on, largest step and level dip relative to steady:", hz);
        for (size_t k = 0; k < 3; ++k)
            std::printf ("  %4d-sample blocks %+5.1f dB %+6.1f dB", blockSizes[k], worst[k].stepDb, worst[k].dipDb);
        std::printf ("\n");
        for (size_t k = 0; k < 3; ++k)
        {
            // Around a switch no step may exceed the steady one by 1 dB and no level may fall more
            // than 1 dB below steady.
            EXPECT_LT (worst[k].stepDb, 1.0) << hz << " Hz, blocks of " << blockSizes[k];
            EXPECT_GT (worst[k].dipDb, -1.0) << hz << " Hz, blocks of " << blockSizes[k];
        }
    }
}

TEST (Saturator, OversamplingKeepsAliasesDownAtFullDrive)
{
    // At 44.1 kHz every harmonic of 2 kHz and every alias of one lies on a multiple of 100 Hz;
    // aliases are those that are not multiples of 2 kHz.
    constexpr double fs = 44100.0;
    // 0.5 s windows hold whole periods of every multiple of 100 Hz, so each 100 Hz bin is measured
    // without leakage from the others. If every alias bin were exactly zero the result would be
    // minus infinity.
    const auto worstAliasDb = [] (const std::vector<float>& x, size_t from, size_t length, double rate)
    {
        const auto fundamental = satAmplitudeAt (x, from, length, 2000.0, rate);
        auto worst = 0.0;
        // Every 100 Hz bin below 22.05 kHz except the 2 kHz harmonics themselves.
        for (int hz = 100; hz < 22050; hz += 100)
            if (hz % 2000 != 0)
                worst = std::max (worst, satAmplitudeAt (x, from, length, hz, rate));
        return 20.0 * std::log10 (worst / fundamental);
    };

    for (int type = 0; type < 5; ++type)
    {
        Saturator sat;
        // Blocks of 441 are 10 ms; the first 0.2 s (8820 samples) are skipped before the
        // half-second measurement.
        sat.prepare (fs, 441, 2);
        const auto out = satRun (sat, satTone (fs, 2000.0, 0.5f, 22050 + 8820), { true, type, 150.0f, 90.0f, 20000.0f }, 441);
        const auto measured = worstAliasDb (out, 8820, 22050, fs);

        // The same tone shaped at the doubled rate and ideally band-limited: what 2x cannot avoid.
        // And shaped at the base rate with no oversampling, for comparison.
        const auto drive = 11.5f;
        const auto makeUp = satMakeUp (type, drive);
        // Shapes a tone directly with the curve and make-up gain at the given rate, with no
        // filtering.
        const auto shapedAt = [&] (double rate, int samples)
        {
            auto x = satTone (rate, 2000.0, 0.5f, samples);
            for (auto& v : x)
                v = Saturator::shapeSample (type, drive * v, drive) * makeUp;
            return x;
        };
        // At 88.2 kHz the bins up to 22.05 kHz hold only what doubling the rate still folds into
        // the audio band, the floor that any 2x scheme keeps.
        const auto ideal = worstAliasDb (shapedAt (2.0 * fs, 44100), 0, 44100, 2.0 * fs);
        const auto naive = worstAliasDb (shapedAt (fs, 22050), 0, 22050, fs);

        std::printf ("[ saturator ] %-10s 2 kHz at full drive: worst alias %.1f dB (ideal 2x %.1f dB, no oversampling %.1f dB)\n",
                     satCurveNames[type], measured, ideal, naive);
        // The stage must come within 3 dB of that floor, with the floor counted as no lower than
        // −60 dB.
        EXPECT_LT (measured, std::max (ideal, -60.0) + 3.0) << satCurveNames[type];
        // It must also beat shaping at the base rate by at least 6 dB.
        EXPECT_LT (measured, naive - 6.0) << satCurveNames[type];
    }
}

TEST (Saturator, EdgeBlocksRatesLayoutsAndNonFiniteInputStaySafe)
{
    // Tube at full drive, the curve with an offset for the DC blocker.
    const Saturator::Params params { true, 1, 150.0f, 90.0f, 20000.0f };

    // Longer than prepared: skipped, buffer untouched.
    Saturator sat;
    sat.prepare (48000.0, 256, 2);
    juce::AudioBuffer<float> longBuffer (2, 1024);
    for (int i = 0; i < 1024; ++i)
        longBuffer.setSample (0, i, std::sin ((float) i * 0.05f)), longBuffer.setSample (1, i, 0.25f);
    juce::AudioBuffer<float> copy (longBuffer);
    // 1024 frames after preparing for 256 must leave the buffer bit for bit unchanged.
    sat.process (longBuffer, 1024, params);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (longBuffer.getSample (ch, i), copy.getSample (ch, i));

    // Unprepared, empty, mono and three-channel buffers.
    Saturator unprepared;
    // A stage never prepared must not process, nor report itself active.
    unprepared.process (copy, 256, params);
    EXPECT_FALSE (unprepared.active.load());

    for (const auto fs : { 8000.0, 44100.0, 192000.0 })
        for (const auto layout : { 0, 1, 2, 3 })
        {
            // Always prepared for two channels, while the buffer carries zero to three.
            sat.prepare (fs, 64, 2);
            juce::AudioBuffer<float> buffer (layout, 64);
            auto tone = satTone (fs, 300.0, 0.9f, 64 * 50);
            // A NaN lands in block 1 and minus infinity in block 10.
            tone[100] = std::numeric_limits<float>::quiet_NaN();
            tone[700] = -std::numeric_limits<float>::infinity();
            // Counts heap allocations made by the process calls alone, after prepare; the count
            // must not grow.
            korvath::test::ScopedAllocationCounter counter;
            const auto before = counter.count();
            for (int b = 0; b < 50; ++b)
            {
                for (int ch = 0; ch < layout; ++ch)
                    std::copy_n (tone.begin() + b * 64, 64, buffer.getWritePointer (ch));
                // Block lengths vary: every seventh block (0, 7, 14, …) is empty, other multiples
                // of five take one frame, the rest 64.
                sat.process (buffer, b % 7 == 0 ? 0 : (b % 5 == 0 ? 1 : 64), params);
                // From block 30 on, the non-finite inputs must have left no trace in the stage's
                // state on any processed channel.
                if (b >= 30)
                {
                    for (int ch = 0; ch < layout; ++ch)
                        for (int i = 0; i < 64; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << fs << " layout " << layout;
                }
                // The third channel is beyond the two prepared, so it must come through exactly as
                // given, NaN included.
                if (layout == 3)
                    for (int i = 0; i < 64; ++i)
                    {
                        const auto expected = tone[(size_t) (b * 64 + i)];
                        ASSERT_TRUE (buffer.getSample (2, i) == expected || (std::isnan (expected) && std::isnan (buffer.getSample (2, i))));
                    }
            }
            EXPECT_EQ (counter.count(), before) << fs << " layout " << layout;
            EXPECT_TRUE (sat.active.load());
        }
}

namespace
{
using korvath::dsp::SaturatorCurves;
using korvath::dsp::SaturatorKernel;
using korvath::dsp::SaturatorLanes;

/** Inputs for the lane checks: a sweep over the float range and the edges of the curves. */
std::vector<float> satLaneInputs()
{
    // Signed zeros, denormals, values either side of 1.5 and of 20, the largest floats, infinities
    // and NaNs of both signs.
    std::vector<float> inputs { 0.0f, -0.0f, 1.0e-45f, -1.0e-45f, 1.0e-38f, -1.0e-30f, 1.0e-8f, 0.001f, -0.001f, 0.5f,
                                1.5f, -1.5f, 1.5001f, 19.999998f, 20.0f, -20.0f, 20.000002f, -20.000002f, 21.0f, 1.0e30f,
                                -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };
    // A geometric sweep in 0.03 % steps from 1e-6 to 40, each value with both signs: about 58000
    // pairs.
    for (auto x = 1.0e-6f; x < 40.0f; x *= 1.0003f)
        inputs.insert (inputs.end(), { x, -x });
    // A fine linear sweep through the middle of the range; accumulating in float gives irregular
    // values rather than exact multiples of the step.
    for (auto x = -12.0f; x < 12.0f; x += 0.0007f)
        inputs.push_back (x);
    return inputs;
}

// Comparing the bit patterns tells −0 from +0 and lets NaNs compare equal to themselves, which a
// float comparison would not.
std::uint32_t satBitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// Copies groups of 4 × frames values into the lane vectors, shapes them in place and copies them
// back; a partial group left at the end is not processed.
template <int curve, size_t framesPerPart, size_t frames>
KORVATH_LANES_INLINE void satShapeLanes (const std::vector<float>& in, std::vector<float>& out, float drive)
{
    const SaturatorCurves<korvath::dsp::BlockTanh> curves (drive);
    SaturatorLanes::Floats x[frames];
    // Each Floats holds four values, one per lane, so eight frames take 32 values.
    constexpr auto valuesPerGroup = 4 * frames;
    for (size_t i = 0; i + valuesPerGroup <= in.size(); i += valuesPerGroup)
    {
        std::memcpy (x, in.data() + i, sizeof (x));
        SaturatorLanes::shape<curve, framesPerPart> (x, curves);
        std::memcpy (out.data() + i, x, sizeof (x));
    }
}

constexpr size_t satGroupings = 6;

/** One curve in groups of one, two and four frames with one frame per double vector, and of two,
    four and eight frames with two: out[satGroupings x curve + grouping]. */
template <int curve>
KORVATH_LANES_INLINE void satShapeInGroups (const std::vector<float>& in, std::vector<std::vector<float>>& out, float drive)
{
    // Six consecutive output vectors belong to each curve, one per grouping.
    auto* first = out.data() + satGroupings * curve;
    satShapeLanes<curve, 1, 1> (in, first[0], drive);
    satShapeLanes<curve, 1, 2> (in, first[1], drive);
    satShapeLanes<curve, 1, 4> (in, first[2], drive);
    satShapeLanes<curve, 2, 2> (in, first[3], drive);
    satShapeLanes<curve, 2, 4> (in, first[4], drive);
    satShapeLanes<curve, 2, 8> (in, first[5], drive);
}

// The baseline wrapper and each target-marked wrapper below call this same body, so one set of
// lane code is checked under every build the test selects.
KORVATH_LANES_INLINE void satShapeAllCurves (const std::vector<float>& in, std::vector<std::vector<float>>& out, float drive)
{
    satShapeInGroups<0> (in, out, drive);
    satShapeInGroups<1> (in, out, drive);
    satShapeInGroups<2> (in, out, drive);
    satShapeInGroups<3> (in, out, drive);
    satShapeInGroups<4> (in, out, drive);
}

void satShapeAllCurvesBaseline (const std::vector<float>& in, std::vector<std::vector<float>>& out, float drive)
{
    satShapeAllCurves (in, out, drive);
}

#if KORVATH_HAS_AVX2_PATH
KORVATH_AVX2_TARGET void satShapeAllCurvesAvx2 (const std::vector<float>& in, std::vector<std::vector<float>>& out, float drive)
{
    satShapeAllCurves (in, out, drive);
}
#endif

#if KORVATH_HAS_AVX512_PATH
KORVATH_AVX512_TARGET void satShapeAllCurvesAvx512 (const std::vector<float>& in, std::vector<std::vector<float>>& out, float drive)
{
    satShapeAllCurves (in, out, drive);
}
#endif

/** The kernel with a low band split at 150 Hz and 3 kHz at 48 kHz (stable sections of the right kind). */
void satSetTestSplit (SaturatorKernel& kernel)
{
    // Each low-pass and high-pass pair shares its last two coefficients, so both halves of a split
    // have the same poles.
    const korvath::dsp::TransposedSection lowPassLo { 9.4597e-05f, 1.8919e-04f, 9.4597e-05f, -1.9722f, 0.97260f },
        highPassLo { 0.98620f, -1.9724f, 0.98620f, -1.9722f, 0.97260f },
        lowPassHi { 0.030469f, 0.060938f, 0.030469f, -1.4542f, 0.57608f },
        highPassHi { 0.75757f, -1.5151f, 0.75757f, -1.4542f, 0.57608f };
    kernel.setSplit (lowPassLo, highPassLo, lowPassHi, highPassHi);
}
} // namespace

TEST (SaturatorLanes, EveryLaneComputesTheScalarCurveToTheBit)
{
    using Build = SaturatorKernel::Build;
    using Shaper = void (*) (const std::vector<float>&, std::vector<std::vector<float>>&, float);
    // The baseline build is always checked; the wider ones are added only where compiled in.
    std::vector<std::pair<Build, Shaper>> builds { { Build::baseline, satShapeAllCurvesBaseline } };
#if KORVATH_HAS_AVX2_PATH
    builds.emplace_back (Build::avx2, satShapeAllCurvesAvx2);
#endif
#if KORVATH_HAS_AVX512_PATH
    builds.emplace_back (Build::avx512, satShapeAllCurvesAvx512);
#endif

    auto inputs = satLaneInputs();
    // Trimmed to a multiple of 32, the largest group, so every grouping processes every input.
    inputs.resize (inputs.size() / 32 * 32);
    std::vector<std::vector<float>> lanes (5 * satGroupings, std::vector<float> (inputs.size()));

    for (const auto& [build, shaper] : builds)
    {
        // Builds the running CPU cannot execute are skipped rather than failed.
        if (! SaturatorKernel::canRun (build))
            continue;

        for (const auto drive : { 1.0f, 2.3f, 11.5f })
        {
            const SaturatorCurves<korvath::dsp::BlockTanh> curves (drive);
            // One call fills all 30 vectors: five curves in six groupings.
            shaper (inputs, lanes, drive);
            for (size_t i = 0; i < inputs.size(); ++i)
            {
                const float scalar[] { curves.shape<0> (inputs[i]), curves.shape<1> (inputs[i]), curves.shape<2> (inputs[i]),
                                       curves.shape<3> (inputs[i]), curves.shape<4> (inputs[i]) };
                // Every grouping of curve k / 6 must give exactly the bits of the scalar curve.
                for (size_t k = 0; k < lanes.size(); ++k)
                    ASSERT_EQ (satBitsOf (lanes[k][i]), satBitsOf (scalar[k / satGroupings]))
                        << satCurveNames[k / satGroupings] << " at " << inputs[i] << " drive " << drive << " build " << (int) build
                        << " grouping " << k % satGroupings;
            }
        }
    }
}

TEST (SaturatorKernel, HalfBandLanesMatchJuceOversamplingToTheBit)
{
    constexpr int blockSize = 96;
    // A 2x polyphase IIR half-band oversampler on two channels, the reference the kernel's
    // half-band lanes must reproduce.
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    reference.initProcessing (blockSize);
    SaturatorKernel kernel;

    // Loud, then decaying into the range where the filter states snap to zero, then silent.
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> lanes (2 * blockSize);
    // A mild asymmetric bend stands in for the curve, applied the same way on both paths.
    const auto bend = [] (float v) { return v + 0.3f * v * v; };
    for (int block = 0; block < 60; ++block)
    {
        // Twenty loud blocks, then thirty falling by 8 dB each (10^−0.4 per block), then silence.
        const auto level = block < 20 ? 1.0f : (block < 50 ? std::pow (10.0f, -0.4f * (float) (block - 19)) : 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));

        for (int i = 0; i < blockSize; ++i)
        {
            auto& s = kernel.state;
            // Both channels go in the first two lanes, the others zero; up-sampling yields one
            // frame that is bent and down-sampled straight back.
            auto frame = SaturatorKernel::upSample (s.up, SaturatorLanes::Floats { buffer.getSample (0, i), buffer.getSample (1, i), 0.0f, 0.0f });
            frame = SaturatorLanes::Floats { bend (frame[0]), bend (frame[1]), bend (frame[2]), bend (frame[3]) };
            const auto band = SaturatorKernel::downSample (s.down, s.downDelay, frame);
            lanes[(size_t) (2 * i)] = band[0];
            lanes[(size_t) (2 * i + 1)] = band[1];
        }
        // States are snapped once per block, after all its samples, so snapping happens at the
        // same block boundaries as in the reference run.
        SaturatorKernel::snapHalfBandStates (kernel.state);

        // The block wraps buffer, so the reference writes its result back into buffer, where it is
        // compared with the kernel's interleaved output.
        juce::dsp::AudioBlock<float> audio (buffer);
        auto up = reference.processSamplesUp (audio);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.setSample ((int) ch, (int) i, bend (up.getSample ((int) ch, (int) i)));
        reference.processSamplesDown (audio);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (satBitsOf (lanes[(size_t) (2 * i + ch)]), satBitsOf (buffer.getSample (ch, i))) << "block " << block << " channel " << ch << " sample " << i;
    }
}

TEST (SaturatorKernel, WiderBuildsMatchTheBaselineToTheBit)
{
    using Build = SaturatorKernel::Build;
    // Without AVX2 there is nothing wider to compare; AVX-512 is skipped on its own below.
    if (! SaturatorKernel::canRun (Build::avx2))
        GTEST_SKIP() << "no AVX2";

    juce::Random random (3);
    for (const auto build : { Build::avx2, Build::avx512 })
    {
        if (! SaturatorKernel::canRun (build))
            continue;

        for (int curve = 0; curve < 5; ++curve)
            for (const auto numChannels : { 1, 2 })
            {
                // Two kernels with the same split, fed identical copies of the input, one run on
                // the baseline build and one on the wider.
                SaturatorKernel baseline, wider;
                satSetTestSplit (baseline);
                satSetTestSplit (wider);
                juce::AudioBuffer<float> a (2, 203), b (2, 203);
                auto mixA = 0.0f, mixB = 0.0f;
                for (int block = 0; block < 20; ++block)
                {
                    // Whole and short chunks, groups of frames and single ones, chunks shorter than a pipeline.
                    const auto n = std::array<int, 7> { 203, 1, 4, 5, 6, 64, 130 }[(size_t) block % 7];
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 203; ++i)
                            a.setSample (ch, i, (block % 3 == 0 ? 4.0f : 0.7f) * (random.nextFloat() * 2.0f - 1.0f));
                    // Only in block 5 does a NaN replace sample 5 of the left channel; in every
                    // other block the sample is written back unchanged.
                    a.setSample (0, block, block == 5 ? std::numeric_limits<float>::quiet_NaN() : a.getSample (0, block));
                    b.makeCopyOf (a);

                    SaturatorKernel::Settings settings;
                    settings.curve = curve;
                    // Drive climbs by 0.5 per block, from 1 up to 10.5.
                    settings.drive = 1.0f + 0.5f * (float) block;
                    settings.makeUp = 0.8f;
                    // The step brings the mix from its current value to 1 over the chunk; process
                    // returns the mix reached, which feeds the next block.
                    settings.mixStep = (1.0f - mixA) / (float) n;
                    settings.fadeFromSplitSum = block % 3 == 1;
                    settings.mix = mixA;
                    // Each kernel carries its own mix forward, so any divergence between builds
                    // shows up in the returned mix too.
                    mixA = baseline.process (a.getArrayOfWritePointers(), numChannels, n, settings, Build::baseline);
                    settings.mix = mixB;
                    mixB = wider.process (b.getArrayOfWritePointers(), numChannels, n, settings, build);

                    ASSERT_EQ (satBitsOf (mixA), satBitsOf (mixB));
                    // All 203 samples of both channels are compared, including those beyond the
                    // processed chunk and the channel left out when only one is processed.
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 203; ++i)
                            ASSERT_EQ (satBitsOf (a.getSample (ch, i)), satBitsOf (b.getSample (ch, i)))
                                << satCurveNames[curve] << " build " << (int) build << " channels " << numChannels << " block " << block
                                << " sample " << i;
                }
            }
    }
}
