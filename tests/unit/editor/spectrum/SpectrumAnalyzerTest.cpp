/*
 * Exercises SpectrumAnalyzer through its public surface. Samples go in with push, and a call to
 * process with a positive sample rate turns the newest SpectrumAnalyzer::size samples into per-bin
 * decibel levels in spectrumDb, while binHz records the bin width of the last accepted run. The
 * tests pin the starting floor, the calibration of a full-scale sine, and agreement with a
 * directly computed Hann-windowed transform. They also cover the rise and fall of levels between
 * runs, the ring's history, the limited-frequency mode, non-finite input, and the absence of heap
 * allocation in push and process.
 */
#include "editor/spectrum/SpectrumAnalyzer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using korvath::ui::SpectrumAnalyzer;

namespace
{
// Sample rate for every run below unless a test passes its own; with a transform size of 8192 it
// gives bins of about 5.86 Hz.
constexpr double rate = 48000.0;

// Sine of hz sampled at rate, with the phase computed in double so long tones keep their frequency
// before the cast to float.
std::vector<float> sine (double hz, int count, float amplitude = 1.0f)
{
    std::vector<float> s ((size_t) count);
    for (int i = 0; i < count; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
    return s;
}

// Frequency at the centre of bin k, so a tone there falls on a single bin; bin 100 is 100 * 48000
// / 8192 ≈ 585.9 Hz.
double binCentre (int k) { return k * rate / SpectrumAnalyzer::size; }

// Index of the loudest bin; max_element returns the first of equal maxima, so ties go to the
// lowest index.
int peakBin (const std::vector<float>& db)
{
    return (int) (std::max_element (db.begin(), db.end()) - db.begin());
}
} // namespace

TEST (SpectrumAnalyzer, StartsAtTheFloorAndIgnoresRunsWithoutARate)
{
    // A fresh analyser holds 4096 levels, all at the -120 dB floor, and a bin width of 0 until its
    // first accepted run.
    SpectrumAnalyzer analyzer;
    ASSERT_EQ (analyzer.spectrumDb.size(), 4096u);
    EXPECT_TRUE (std::all_of (analyzer.spectrumDb.begin(), analyzer.spectrumDb.end(), [] (float v) { return v == -120.0f; }));
    EXPECT_EQ (analyzer.binHz, 0.0f);

    const auto tone = sine (binCentre (100), SpectrumAnalyzer::size);
    analyzer.push (tone.data(), (int) tone.size());
    // A rate of zero or below is refused: the pushed tone stays unanalysed, bin 100 stays at the
    // floor and binHz stays 0.
    analyzer.process (0.0);
    analyzer.process (-48000.0);
    EXPECT_EQ (analyzer.spectrumDb[100], -120.0f);
    EXPECT_EQ (analyzer.binHz, 0.0f);

    analyzer.process (rate);
    const auto after = analyzer.spectrumDb;
    // A refused run after an accepted one keeps both the levels and the bin width of that run,
    // 48000 / 8192 ≈ 5.86 Hz.
    analyzer.process (0.0);
    EXPECT_EQ (analyzer.spectrumDb, after);
    EXPECT_FLOAT_EQ (analyzer.binHz, (float) (rate / 8192.0));
}

TEST (SpectrumAnalyzer, FullScaleSineOnABinCentreReadsAboutZeroDb)
{
    // Bins from near the bottom to well up the range, each on a fresh analyser so no earlier level
    // carries over.
    for (const int bin : { 7, 100, 1000, 3000 })
    {
        SpectrumAnalyzer analyzer;
        const auto tone = sine (binCentre (bin), SpectrumAnalyzer::size);
        analyzer.push (tone.data(), (int) tone.size());
        analyzer.process (rate);

        EXPECT_EQ (peakBin (analyzer.spectrumDb), bin);
        // A whole number of periods on a bin centre puts the windowed energy in that bin, scaled
        // so that full scale reads 0 dB.
        EXPECT_NEAR (analyzer.spectrumDb[(size_t) bin], 0.0f, 0.05f) << bin;
        EXPECT_NEAR (analyzer.spectrumDb[(size_t) bin + 1], -6.02f, 0.1f) << bin; // Hann's neighbour bin
    }
}

TEST (SpectrumAnalyzer, MatchesTheDirectRealTransformOfTheWindowedRing)
{
    // Noise puts every bin well above the floor, and a pushed length that is not a multiple of the
    // ring's size starts the window mid-ring: every bin of the half-size transform and its split is checked.
    juce::Random random (20240611);
    std::vector<float> noise (10000);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;

    SpectrumAnalyzer analyzer;
    analyzer.push (noise.data(), (int) noise.size());
    analyzer.process (rate);

    constexpr int n = SpectrumAnalyzer::size;
    // JUCE's frequency-only transform works in place on twice the transform size; the zeros past n
    // are its working space.
    std::vector<float> reference (2 * n, 0.0f);
    // The last n samples pushed, under a symmetric Hann window whose denominator is n - 1, as the
    // analyser's ring holds them.
    for (int i = 0; i < n; ++i)
        reference[(size_t) i] = noise[noise.size() - n + (size_t) i]
                              * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (n - 1)));
    juce::dsp::FFT (SpectrumAnalyzer::order).performFrequencyOnlyForwardTransform (reference.data(), false);

    for (int k = 0; k < SpectrumAnalyzer::numBins; ++k)
    {
        const auto expected = std::max (SpectrumAnalyzer::floorDb - SpectrumAnalyzer::fallDbPerRun,
                                        20.0f * std::log10 (reference[(size_t) k] / 2048.0f + 1.0e-9f));
        ASSERT_NEAR (analyzer.spectrumDb[(size_t) k], expected, 1.0e-3f) << k;
    }
}

TEST (SpectrumAnalyzer, RisesAtOnceAndFallsFourDbPerRunToTheSilenceLevel)
{
    SpectrumAnalyzer analyzer;
    const std::vector<float> silence ((size_t) SpectrumAnalyzer::size, 0.0f);
    analyzer.push (silence.data(), (int) silence.size());
    analyzer.process (rate);
    EXPECT_NEAR (analyzer.spectrumDb[100], -124.0f, 1e-4f); // the floor falls towards the silence level too

    const auto tone = sine (binCentre (100), SpectrumAnalyzer::size);
    analyzer.push (tone.data(), (int) tone.size());
    // A louder reading replaces the held level within a single run rather than climbing towards
    // it.
    analyzer.process (rate);
    const auto loud = analyzer.spectrumDb[100];
    EXPECT_NEAR (loud, 0.0f, 0.05f);

    analyzer.push (silence.data(), (int) silence.size());
    // With silence in the ring each run lowers the held level by 4 dB, so run 30 reads loud - 120,
    // until -180 stops the fall.
    for (int run = 1; run <= 50; ++run)
    {
        analyzer.process (rate);
        EXPECT_NEAR (analyzer.spectrumDb[100], std::max (loud - 4.0f * (float) run, -180.0f), 1e-3f) << run;
    }
    // Bin 3000 only ever saw the tone's leakage, and 50 runs of 4 dB carry any level at or below 0
    // dB down to the -180 limit.
    EXPECT_NEAR (analyzer.spectrumDb[3000], -180.0f, 1e-3f);
}

TEST (SpectrumAnalyzer, RingKeepsTheNewestSamplesWithZerosBeforeTheFirstFill)
{
    // Three whole rings plus 123 samples, so the newest window does not start at the ring's
    // origin.
    const auto tone = sine (binCentre (64), 3 * SpectrumAnalyzer::size + 123);

    // One long push, uneven chunks, and the ring's own history of zeros all give the same spectra.
    SpectrumAnalyzer whole, chunked;
    whole.push (tone.data(), (int) tone.size());
    // Chunks of 1000 samples, the last one shorter, must leave the ring exactly as one push of the
    // same data does.
    for (size_t start = 0; start < tone.size(); start += 1000)
        chunked.push (tone.data() + start, (int) std::min<size_t> (1000, tone.size() - start));
    whole.process (rate);
    chunked.process (rate);
    EXPECT_EQ (whole.spectrumDb, chunked.spectrumDb);

    SpectrumAnalyzer half, zerosThenHalf;
    // Half a ring of tone on a fresh analyser is analysed after the ring's initial zeros, the same
    // as pushing 4096 explicit zeros first.
    half.push (tone.data(), 4096);
    const std::vector<float> zeros (4096, 0.0f);
    zerosThenHalf.push (zeros.data(), 4096);
    zerosThenHalf.push (tone.data(), 4096);
    half.process (rate);
    zerosThenHalf.process (rate);
    EXPECT_EQ (half.spectrumDb, zerosThenHalf.spectrumDb);
    // Even with the ring only half filled with tone, the peak lands on the tone's bin, 64.
    EXPECT_EQ (peakBin (half.spectrumDb), 64);
}

TEST (SpectrumAnalyzer, ALimitedAnalyserComputesTheShownBinsAsTheFullOneAndLeavesTheRestAtTheFloor)
{
    // Noise reaches every bin; 1 kHz lies at bin 170.67 at 48 kHz, 1024 at 8 kHz and 85.33 at 96 kHz,
    // where the bins the rate before computed return to the floor.
    juce::Random random (7);
    std::vector<float> noise (SpectrumAnalyzer::size);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;

    // The limited analyser is given 1000 Hz and computes only bins up to about that frequency;
    // both analysers see the same noise.
    SpectrumAnalyzer full, limited (1000.0f);
    full.push (noise.data(), (int) noise.size());
    limited.push (noise.data(), (int) noise.size());
    // Each bin count is two more than 1 kHz's bin index rounded up: 170.67 gives 173, 1024 gives
    // 1026 and 85.33 gives 88. The rates run 48 kHz, 8 kHz, then 96 kHz, so the last step shrinks
    // the shown range from 1026 to 88 bins.
    for (const auto& [sampleRate, shownBins] : { std::pair { 48000.0, 173 }, std::pair { 8000.0, 1026 }, std::pair { 96000.0, 88 } })
    {
        full.process (sampleRate);
        limited.process (sampleRate);
        EXPECT_EQ (limited.binHz, full.binHz);
        // Shown bins must equal the full analyser's bit for bit; every other bin must sit exactly
        // at floorDb rather than falling by fallDbPerRun like a silent bin.
        for (int k = 0; k < SpectrumAnalyzer::numBins; ++k)
            ASSERT_EQ (limited.spectrumDb[(size_t) k], k < shownBins ? full.spectrumDb[(size_t) k] : SpectrumAnalyzer::floorDb)
                << sampleRate << " Hz, bin " << k;
    }
}

TEST (SpectrumAnalyzer, NonFiniteSamplesNeverLatchABin)
{
    SpectrumAnalyzer analyzer;
    auto tone = sine (binCentre (100), SpectrumAnalyzer::size);
    // One NaN and both infinities land inside the analysed window.
    tone[10] = std::numeric_limits<float>::quiet_NaN();
    tone[20] = std::numeric_limits<float>::infinity();
    tone[30] = -std::numeric_limits<float>::infinity();
    analyzer.push (tone.data(), (int) tone.size());
    analyzer.process (rate);

    EXPECT_TRUE (std::all_of (analyzer.spectrumDb.begin(), analyzer.spectrumDb.end(), [] (float v) { return std::isfinite (v); }));
    // The tone still dominates, so the non-finite samples neither poison the whole spectrum nor
    // hide the peak.
    EXPECT_EQ (peakBin (analyzer.spectrumDb), 100);
}

TEST (SpectrumAnalyzer, PushAndProcessAllocateNothing)
{
    SpectrumAnalyzer analyzer;
    const auto tone = sine (110.0, 20000);

    // Counts heap allocations made while it lives. A null pointer and a zero count are pushed too,
    // and the second run changes the rate to 44.1 kHz, so none of these paths may allocate.
    korvath::test::ScopedAllocationCounter counter;
    analyzer.push (tone.data(), (int) tone.size());
    analyzer.push (nullptr, 10);
    analyzer.push (tone.data(), 0);
    analyzer.process (rate);
    analyzer.process (44100.0);
    EXPECT_EQ (counter.count(), 0);
}
