/*
 * Checks EnergyAnalyzer's windowed level reports. Each full window of samples fed through process
 * fires onLevels once, with full-signal, three band and three harmonic levels in dB. The tests
 * compare these levels with closed-form sine powers, the band filters' analytic magnitudes and a
 * plain DFT. The analyser is prepared for a rate before the fundamental is set or samples are fed,
 * and prepare also resets the tuning. Windows carry across process calls, and silent or missing
 * readings sit at a -120 dB floor.
 */
#include "engine/analysis/EnergyAnalyzer.h"
#include "tests/unit/AnalysisTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using korvath::dsp::EnergyAnalyzer;
using korvath::test::makeAnalysisTone;
using korvath::test::ToneShape;

namespace
{
/** An analyser prepared for a rate that records every report. */
struct RecordingAnalyzer
{
    explicit RecordingAnalyzer (double sampleRate)
    {
        analyzer.prepare (sampleRate);
        // The callback captures this, so a RecordingAnalyzer must not be copied or moved once
        // built. Each report is appended to reports in the order it fires.
        analyzer.onLevels = [this] (const EnergyAnalyzer::Levels& l) { reports.push_back (l); };
    }

    // Feeds the whole vector in one process call; tests that need other splits call
    // analyzer.process directly.
    void feed (const std::vector<float>& signal) { analyzer.process (signal.data(), (int) signal.size()); }

    EnergyAnalyzer analyzer;
    std::vector<EnergyAnalyzer::Levels> reports;
};

// Mean power of a sine with peak amplitude A is A²/2, here in dB. Amplitude 1 gives 10·log10(0.5)
// ≈ -3.01 dB, and amplitude 0.3 gives 10·log10(0.045) ≈ -13.47 dB.
double sineDb (double amplitude) { return 10.0 * std::log10 (amplitude * amplitude / 2.0); }

/** Level a plain DFT at hz reads over samples [start, start + length), in the resonators' scale. */
double dftLevelDb (const std::vector<float>& x, size_t start, size_t length, double hz, double sampleRate)
{
    std::complex<double> sum;
    const auto w = 2.0 * 3.14159265358979323846 * hz / sampleRate;

    // Correlates the segment with a unit phasor turning w radians per sample. For a sine that fits
    // whole periods, |sum| is amplitude × length / 2, which the factor 2 / length below undoes.
    for (size_t n = 0; n < length; ++n)
        sum += (double) x[start + n] * std::polar (1.0, -w * (double) n);

    const auto amplitude = 2.0 * std::abs (sum) / (double) length;
    // The 1e-12 floor maps to -120 dB, the same floor the analyser reports for silence.
    return 10.0 * std::log10 (std::max (amplitude * amplitude / 2.0, 1.0e-12));
}
} // namespace

TEST (EnergyAnalyzer, WindowLengthPerSampleRate)
{
    // Each length is the rate times 0.085 s, rounded: 44100 × 0.085 = 3748.5 gives 3749. The last
    // two cases probe the low end, where 3000 × 0.085 = 255 still reads 256, while 3018 × 0.085 =
    // 256.53 rounds to 257.
    const std::pair<double, int> cases[] = { { 8000.0, 680 },   { 44100.0, 3749 }, { 48000.0, 4080 },
                                             { 88200.0, 7497 }, { 96000.0, 8160 }, { 192000.0, 16320 },
                                             { 3000.0, 256 },   { 3018.0, 257 } };

    for (const auto& [rate, length] : cases)
    {
        EnergyAnalyzer analyzer;
        analyzer.prepare (rate);
        EXPECT_EQ (analyzer.getWindowLength(), length) << rate;
        // The static helper and a prepared instance must agree for every rate.
        EXPECT_EQ (EnergyAnalyzer::windowLengthFor (rate), length) << rate;
    }
}

TEST (EnergyAnalyzer, WholePeriodSineReadsItsPowerAtTheFundamentalOnly)
{
    RecordingAnalyzer r (48000.0);
    r.analyzer.setFundamental (200.0f);
    // 4080 samples of 200 Hz at 48 kHz are exactly 17 periods. One report arrives, the full and
    // fundamental powers both equal 0.5 (-3.01 dB), and the 400 and 600 Hz resonators see nothing.
    r.feed (makeAnalysisTone (ToneShape::sine, 200.0, 48000.0, 4080, 1.0));

    ASSERT_EQ (r.reports.size(), 1u);
    const auto& l = r.reports[0];
    EXPECT_NEAR (l.fullDb, 10.0 * std::log10 (0.5), 0.001);
    EXPECT_NEAR (l.fundamentalDb, 10.0 * std::log10 (0.5), 0.001);
    EXPECT_LT (l.secondHarmonicDb, -100.0f);
    EXPECT_LT (l.thirdHarmonicDb, -100.0f);
    // blockSeconds is the window length over the rate: 4080 / 48000 = 0.085 s.
    EXPECT_DOUBLE_EQ (l.blockSeconds, 4080.0 / 48000.0);
}

TEST (EnergyAnalyzer, BandLevelsMatchTheSectionsAnalyticMagnitude)
{
    // Each frequency puts a whole number of half periods into a window, so the window's mean
    // power of a settled sine is exactly half its squared amplitude.
    const double rates[] = { 44100.0, 48000.0 };
    const int halfPeriods[] = { 5, 9, 14, 20, 34, 60, 100 };
    constexpr double amplitude = 0.3;

    for (const auto rate : rates)
        for (const auto m : halfPeriods)
        {
            RecordingAnalyzer r (rate);
            const auto window = r.analyzer.getWindowLength();
            // Puts m half periods in each window. At 48 kHz with 4080 samples, m = 5 gives 5 ×
            // 48000 / 8160 ≈ 29.4 Hz and m = 100 gives about 588 Hz, which spans all three bands.
            const auto hz = m * rate / (2.0 * window);
            // Six windows let the band filters settle; only the last report is checked.
            r.feed (makeAnalysisTone (ToneShape::sine, hz, rate, window * 6, amplitude));
            ASSERT_EQ (r.reports.size(), 6u);

            // The analytic magnitude of the six designs, each pair in series.
            using Design = juce::dsp::IIR::Coefficients<float>;
            // Three bands built as high-pass/low-pass pairs: 25–80 Hz, 80–250 Hz and 250–800 Hz.
            // gain(first) multiplies a pair's magnitudes at hz, so a band's expected level is the
            // sine power of amplitude × gain.
            const Design::Ptr designs[] = { Design::makeHighPass (rate, 25.0f),  Design::makeLowPass (rate, 80.0f),
                                            Design::makeHighPass (rate, 80.0f),  Design::makeLowPass (rate, 250.0f),
                                            Design::makeHighPass (rate, 250.0f), Design::makeLowPass (rate, 800.0f) };

            auto gain = [&] (int first)
            {
                return designs[first]->getMagnitudeForFrequency (hz, rate) * designs[first + 1]->getMagnitudeForFrequency (hz, rate);
            };

            const auto& l = r.reports.back();
            SCOPED_TRACE (testing::Message() << hz << " Hz at " << rate);
            EXPECT_NEAR (l.fullDb, sineDb (amplitude), 0.01);
            EXPECT_NEAR (l.lowBandDb, sineDb (amplitude * gain (0)), 0.1);
            EXPECT_NEAR (l.midBandDb, sineDb (amplitude * gain (2)), 0.1);
            EXPECT_NEAR (l.highBandDb, sineDb (amplitude * gain (4)), 0.1);
        }
}

TEST (EnergyAnalyzer, HarmonicLevelsOfAKnownTone)
{
    constexpr double rate = 48000.0;
    constexpr double a1 = 0.5, a2 = 0.2, a3 = 0.05;

    auto makeTone = [&] (double hz, int length)
    {
        auto tone = makeAnalysisTone (ToneShape::sine, hz, rate, length, a1);
        const auto second = makeAnalysisTone (ToneShape::sine, 2.0 * hz, rate, length, a2, 0.4);
        const auto third = makeAnalysisTone (ToneShape::sine, 3.0 * hz, rate, length, a3, 1.1);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] += second[i] + third[i];
        return tone;
    };

    {
        // 200 Hz: whole periods of every harmonic in the window.
        RecordingAnalyzer r (rate);
        r.analyzer.setFundamental (200.0f);
        // Both windows are checked, because 200, 400 and 600 Hz complete whole periods in 4080
        // samples (17, 34 and 51).
        r.feed (makeTone (200.0, 4080 * 2));
        ASSERT_EQ (r.reports.size(), 2u);

        for (const auto& l : r.reports)
        {
            EXPECT_NEAR (l.fundamentalDb, sineDb (a1), 0.5);
            EXPECT_NEAR (l.secondHarmonicDb, sineDb (a2), 0.5);
            EXPECT_NEAR (l.thirdHarmonicDb, sineDb (a3), 0.5);
        }
    }

    {
        // 55 Hz: the window cuts the periods, and the resonators read the leakage a DFT over the
        // same window reads.
        RecordingAnalyzer r (rate);
        r.analyzer.setFundamental (55.0f);
        // At 55 Hz a window holds 4080 × 55 / 48000 ≈ 4.68 periods. Only the second report is
        // compared, against a DFT over samples 4080 to 8159, the span that window covered.
        const auto tone = makeTone (55.0, 4080 * 2);
        r.feed (tone);
        ASSERT_EQ (r.reports.size(), 2u);

        const float measured[] = { r.reports[1].fundamentalDb, r.reports[1].secondHarmonicDb, r.reports[1].thirdHarmonicDb };

        for (int k = 1; k <= 3; ++k)
        {
            // The resonators run at the float-rounded tuning, as the analyser computes it.
            const auto tuned = std::acos (2.0f * std::cos (6.2831855f * (float) k * 55.0f / 48000.0f) / 2.0f)
                             * rate / (2.0 * 3.14159265358979323846);
            // tuned sends 2·cos(w) through float and back, giving the frequency the resonator
            // actually runs at. That is the frequency the DFT must probe to agree within 0.02 dB.
            EXPECT_NEAR (measured[k - 1], dftLevelDb (tone, 4080, 4080, tuned, rate), 0.02) << "harmonic " << k;
        }

        // Guards that 55 Hz really leaks; if the reading matched sineDb(a1), the DFT comparison
        // would prove nothing.
        EXPECT_GT (std::abs (measured[0] - sineDb (a1)), 0.1) << "the cut periods leak";
    }
}

TEST (EnergyAnalyzer, FundamentalTuningToleranceAndRetune)
{
    EnergyAnalyzer analyzer;
    analyzer.prepare (48000.0);

    analyzer.setFundamental (100.0f);
    // A 0.5 Hz change keeps the old tuning, while 1.5 Hz retunes. 0 switches the fundamental off,
    // and a NaN afterwards leaves it at 0.
    analyzer.setFundamental (100.5f);
    EXPECT_EQ (analyzer.getFundamental(), 100.0f);
    analyzer.setFundamental (101.5f);
    EXPECT_EQ (analyzer.getFundamental(), 101.5f);
    analyzer.setFundamental (0.0f);
    EXPECT_EQ (analyzer.getFundamental(), 0.0f);
    analyzer.setFundamental (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (analyzer.getFundamental(), 0.0f);
}

TEST (EnergyAnalyzer, WindowsFollowEachOtherAcrossCalls)
{
    RecordingAnalyzer r (48000.0);
    // 10000 samples make two 4080-sample windows with 1840 left over. The next 2239 bring that to
    // 4079, one short of a window, and the single sample after them completes the third.
    r.feed (std::vector<float> (10000, 0.25f));
    EXPECT_EQ (r.reports.size(), 2u);
    r.feed (std::vector<float> (2239, 0.25f));
    EXPECT_EQ (r.reports.size(), 2u);
    r.feed (std::vector<float> (1, 0.25f));
    EXPECT_EQ (r.reports.size(), 3u) << "1840 samples carried over plus 2240";

    // Splitting the signal differently changes nothing.
    const auto tone = makeAnalysisTone (ToneShape::saw, 61.0, 48000.0, 4080 * 3, 0.2);
    RecordingAnalyzer whole (48000.0), pieces (48000.0);
    whole.analyzer.setFundamental (61.0f);
    pieces.analyzer.setFundamental (61.0f);
    whole.feed (tone);

    // Chunk sizes run 1, 54, 107, 160 and on, adding 53 until they pass 900, then wrapping through
    // the modulo. This puts chunk edges at many points inside windows, and the last chunk is
    // clipped to what remains.
    for (size_t start = 0, size = 1; start < tone.size(); start += size, size = size % 900 + 53)
        pieces.analyzer.process (tone.data() + start, (int) std::min (size, tone.size() - start));

    ASSERT_EQ (whole.reports.size(), 3u);
    ASSERT_EQ (pieces.reports.size(), 3u);

    // Comparisons are exact, so splitting the input must not change the filter or resonator
    // arithmetic at all.
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (whole.reports[i].lowBandDb, pieces.reports[i].lowBandDb);
        EXPECT_EQ (whole.reports[i].highBandDb, pieces.reports[i].highBandDb);
        EXPECT_EQ (whole.reports[i].thirdHarmonicDb, pieces.reports[i].thirdHarmonicDb);
    }
}

TEST (EnergyAnalyzer, NoFundamentalAtTheEndOfAWindowReadsMinus120)
{
    RecordingAnalyzer r (48000.0);
    const auto tone = makeAnalysisTone (ToneShape::sine, 200.0, 48000.0, 4080, 0.5);
    r.analyzer.setFundamental (200.0f);
    // The fundamental is cleared 80 samples before the window closes. The harmonic readings at the
    // window's end then read the -120 floor, although 4000 samples carried the tone, while the
    // full level is unaffected.
    r.analyzer.process (tone.data(), 4000);
    r.analyzer.setFundamental (0.0f);
    r.analyzer.process (tone.data() + 4000, 80);

    ASSERT_EQ (r.reports.size(), 1u);
    EXPECT_NEAR (r.reports[0].fullDb, sineDb (0.5), 0.01);
    EXPECT_EQ (r.reports[0].fundamentalDb, -120.0f);
    EXPECT_EQ (r.reports[0].secondHarmonicDb, -120.0f);
    EXPECT_EQ (r.reports[0].thirdHarmonicDb, -120.0f);

    // Silence reads the floor everywhere.
    RecordingAnalyzer quiet (48000.0);
    quiet.feed (std::vector<float> (4080, 0.0f));
    ASSERT_EQ (quiet.reports.size(), 1u);
    for (auto v : { quiet.reports[0].fullDb, quiet.reports[0].lowBandDb, quiet.reports[0].midBandDb, quiet.reports[0].highBandDb })
        EXPECT_EQ (v, -120.0f);
}

TEST (EnergyAnalyzer, PrepareForgetsTheTuningSoANewRateRetunes)
{
    RecordingAnalyzer r (48000.0);
    r.analyzer.setFundamental (200.0f);
    // prepare at 96 kHz forgets the 200 Hz tuning, so setting the same value again retunes. 8160
    // samples are 17 periods at the new rate, reading -3.01 dB again, and the window stays 0.085
    // s.
    r.analyzer.prepare (96000.0);
    r.analyzer.setFundamental (200.0f);
    r.feed (makeAnalysisTone (ToneShape::sine, 200.0, 96000.0, 8160, 1.0));

    ASSERT_EQ (r.reports.size(), 1u);
    EXPECT_NEAR (r.reports[0].fundamentalDb, 10.0 * std::log10 (0.5), 0.001);
    EXPECT_NEAR (r.reports[0].blockSeconds, 0.085, 1.0e-12);
}

TEST (EnergyAnalyzer, RecoversWithinOneWindowAfterNonFiniteInput)
{
    constexpr double rate = 48000.0;
    RecordingAnalyzer r (rate);
    r.analyzer.setFundamental (200.0f);

    // One full window of samples alternating +inf and NaN.
    std::vector<float> burst (4080, std::numeric_limits<float>::quiet_NaN());
    for (size_t i = 0; i < burst.size(); i += 2)
        burst[i] = std::numeric_limits<float>::infinity();
    r.feed (burst);

    const auto tone = makeAnalysisTone (ToneShape::sine, 200.0, rate, 4080 * 3, 1.0);
    r.feed (tone);
    // One burst window plus three tone windows. Every level of every report, the burst's included,
    // must be finite.
    ASSERT_EQ (r.reports.size(), 4u);

    for (const auto& l : r.reports)
        for (auto v : { l.fullDb, l.lowBandDb, l.midBandDb, l.highBandDb, l.fundamentalDb, l.secondHarmonicDb, l.thirdHarmonicDb })
            EXPECT_TRUE (std::isfinite (v));

    // The first clean window already reads the tone.
    EXPECT_NEAR (r.reports[1].fullDb, 10.0 * std::log10 (0.5), 0.001);
    // The second report is the first clean window, and its full and fundamental levels already
    // match a unit sine.
    EXPECT_NEAR (r.reports[1].fundamentalDb, 10.0 * std::log10 (0.5), 0.001);

    RecordingAnalyzer clean (rate);
    clean.feed (tone);
    // After three tone windows, the band filters match an analyser that never saw the burst.
    EXPECT_NEAR (r.reports.back().midBandDb, clean.reports.back().midBandDb, 0.001);
    EXPECT_NEAR (r.reports.back().lowBandDb, clean.reports.back().lowBandDb, 0.001);
}
