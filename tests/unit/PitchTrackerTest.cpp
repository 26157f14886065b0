#include "engine/dsp/PitchTracker.h"
#include "tests/unit/AnalysisTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using korvath::dsp::PitchEstimate;
using korvath::dsp::PitchTracker;
using korvath::test::makeAnalysisTone;
using korvath::test::ToneShape;

namespace
{
/** Feeds the signal one hop at a time, so every call ends with exactly one detection. */
std::vector<PitchEstimate> trackPerHop (PitchTracker& tracker, const std::vector<float>& signal)
{
    const auto chunk = tracker.getHopLength() * tracker.getDecimationFactor();
    std::vector<PitchEstimate> detections;

    for (size_t start = 0; start + (size_t) chunk <= signal.size(); start += (size_t) chunk)
    {
        tracker.process (signal.data() + start, chunk);
        detections.push_back (tracker.getEstimate());
    }

    return detections;
}

double centsBetween (double measured, double truth)
{
    return 1200.0 * std::log2 (measured / truth);
}

struct TrackerRateCase
{
    double sampleRate;
    int decimation;
    double decimatedRate;
    int minLag, maxLag, hop;
};
} // namespace

TEST (PitchTracker, PreparationPerSampleRate)
{
    const TrackerRateCase cases[] = {
        { 8000.0, 1, 8000.0, 16, 400, 400 },
        { 44100.0, 5, 8820.0, 17, 441, 441 },
        { 48000.0, 6, 8000.0, 16, 400, 400 },
        { 88200.0, 11, 88200.0 / 11.0, 16, 401, 400 },
        { 96000.0, 12, 8000.0, 16, 400, 400 },
        { 192000.0, 24, 8000.0, 16, 400, 400 },
    };

    for (const auto& c : cases)
    {
        PitchTracker tracker;
        tracker.setSampleRate (c.sampleRate);
        SCOPED_TRACE (c.sampleRate);
        EXPECT_EQ (tracker.getDecimationFactor(), c.decimation);
        EXPECT_DOUBLE_EQ (tracker.getDecimatedRate(), c.decimatedRate);
        EXPECT_EQ (tracker.getMinLag(), c.minLag);
        EXPECT_EQ (tracker.getMaxLag(), c.maxLag);
        EXPECT_EQ (tracker.getWindowLength(), c.maxLag);
        EXPECT_EQ (tracker.getHopLength(), c.hop);
    }
}

TEST (PitchTracker, AccuracyTable)
{
    const double frequencies[] = { 30.87, 41.2, 55.0, 61.74, 82.41, 110.0, 146.83, 220.0, 311.13, 400.0 };
    const ToneShape shapes[] = { ToneShape::sine, ToneShape::saw, ToneShape::square };
    const double rates[] = { 44100.0, 48000.0 };

    double worstCents = 0.0;
    const char* worstCase = "";
    static char worstText[128];

    for (const auto rate : rates)
        for (const auto shape : shapes)
            for (const auto hz : frequencies)
            {
                PitchTracker tracker;
                tracker.setSampleRate (rate);
                const auto signal = makeAnalysisTone (shape, hz, rate, (int) (rate * 1.2), 0.1, 0.3);
                const auto detections = trackPerHop (tracker, signal);
                const auto expectedNote = (int) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0);

                SCOPED_TRACE (testing::Message() << toneShapeName (shape) << " " << hz << " Hz at " << rate);
                double caseWorst = 0.0;

                // From the third detection on, the frame holds only the tone.
                for (size_t i = 3; i < detections.size(); ++i)
                {
                    const auto& e = detections[i];
                    ASSERT_TRUE (e.valid) << "detection " << i;
                    EXPECT_EQ (e.midiNote, expectedNote) << "detection " << i;
                    caseWorst = std::max (caseWorst, std::abs (centsBetween (e.frequencyHz, hz)));
                }

                EXPECT_LT (caseWorst, hz < 100.0 ? 0.5 : hz < 250.0 ? 1.0 : 2.5);
                std::printf ("  %-6s %7.2f Hz @ %6.0f: worst %.4f cents\n", toneShapeName (shape), hz, rate, caseWorst);

                if (caseWorst > worstCents)
                {
                    worstCents = caseWorst;
                    std::snprintf (worstText, sizeof (worstText), "%s %.2f Hz at %.0f Hz", toneShapeName (shape), hz, rate);
                    worstCase = worstText;
                }
            }

    std::printf ("[ pitch    ] worst error across the table: %.4f cents (%s)\n", worstCents, worstCase);
}

TEST (PitchTracker, SteadySineAt55HzMatchesTheWorkedExample)
{
    PitchTracker tracker;
    tracker.setSampleRate (48000.0);
    const auto detections = trackPerHop (tracker, makeAnalysisTone (ToneShape::sine, 55.0, 48000.0, 48000, 0.1));

    ASSERT_GT (detections.size(), 10u);
    EXPECT_EQ (detections.back().confidence, tracker.getConfidence());

    for (size_t i = 2; i < detections.size(); ++i)
    {
        const auto& e = detections[i];
        ASSERT_TRUE (e.valid);
        EXPECT_NEAR (e.frequencyHz, 55.0f, 0.01f);
        EXPECT_NEAR (e.notePosition, 33.0f, 0.005f);
        EXPECT_EQ (e.midiNote, 33);
        EXPECT_GE (e.confidence, 0.85f);
        EXPECT_LE (e.confidence, 0.9f);
    }
}

TEST (PitchTracker, QuietSineIsSilence)
{
    PitchTracker tracker;
    tracker.setSampleRate (48000.0);
    const auto detections = trackPerHop (tracker, makeAnalysisTone (ToneShape::sine, 55.0, 48000.0, 24000, 0.0001));

    for (const auto& e : detections)
    {
        EXPECT_FALSE (e.valid);
        EXPECT_EQ (e.midiNote, -1);
        EXPECT_EQ (e.confidence, 0.0f);
    }
}

TEST (PitchTracker, StableNoteNeedsTwoAgreeingHopsExceptAfterUnvoiced)
{
    constexpr double rate = 48000.0;
    const auto note33 = 440.0 * std::pow (2.0, (33 - 69) / 12.0);
    const auto note38 = 440.0 * std::pow (2.0, (38 - 69) / 12.0);

    PitchTracker tracker;
    tracker.setSampleRate (rate);
    const auto chunk = tracker.getHopLength() * tracker.getDecimationFactor();

    auto signal = makeAnalysisTone (ToneShape::sine, note33, rate, chunk * 10, 0.1);
    const auto second = makeAnalysisTone (ToneShape::sine, note38, rate, chunk * 10, 0.1);
    signal.insert (signal.end(), second.begin(), second.end());
    const auto detections = trackPerHop (tracker, signal);

    size_t firstOf38 = 0;

    for (size_t i = 0; i < detections.size() && firstOf38 == 0; ++i)
        if (detections[i].valid && std::lround (detections[i].notePosition) == 38)
            firstOf38 = i;

    ASSERT_GT (firstOf38, 9u);
    EXPECT_EQ (detections[firstOf38 - 1].midiNote, 33);
    EXPECT_EQ (detections[firstOf38].midiNote, 33) << "one hop of 38 is not enough";
    EXPECT_NEAR (detections[firstOf38].frequencyHz, note38, 0.5);
    ASSERT_EQ (std::lround (detections[firstOf38 + 1].notePosition), 38);
    EXPECT_EQ (detections[firstOf38 + 1].midiNote, 38);

    // After an unvoiced hop there is no stable note: the next voiced hop sets it at once.
    const std::vector<float> silence ((size_t) chunk * 3, 0.0f);
    EXPECT_FALSE (trackPerHop (tracker, silence).back().valid);
    const auto resumed = trackPerHop (tracker, makeAnalysisTone (ToneShape::sine, note33, rate, chunk * 3, 0.1));

    for (const auto& e : resumed)
    {
        if (! e.valid)
            continue;

        EXPECT_EQ (e.midiNote, std::lround (e.notePosition));
        break;
    }
}

TEST (PitchTracker, ValidEstimatesAreAlwaysInRangeWhateverTheInput)
{
    constexpr double rate = 44100.0;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    std::vector<float> signal;
    // White noise, sparse clicks, a rectangle pulse train and a low sine under heavy noise.
    for (int i = 0; i < 22050; ++i)
        signal.push_back (0.3f * uniform (random));
    for (int i = 0; i < 22050; ++i)
        signal.push_back (i % 997 == 0 ? 0.9f : 0.0f);
    for (int i = 0; i < 22050; ++i)
        signal.push_back ((i % 211) < 7 ? 0.5f : -0.02f);
    const auto low = makeAnalysisTone (ToneShape::sine, 21.0, rate, 22050, 0.05);
    for (int i = 0; i < 22050; ++i)
        signal.push_back (low[(size_t) i] + 0.05f * uniform (random));

    PitchTracker tracker;
    tracker.setSampleRate (rate);
    const auto lowest = (float) (tracker.getDecimatedRate() / tracker.getMaxLag());
    const auto highest = (float) (tracker.getDecimatedRate() / tracker.getMinLag());

    for (const auto& e : trackPerHop (tracker, signal))
    {
        if (! e.valid)
        {
            EXPECT_EQ (e.midiNote, -1);
            continue;
        }

        EXPECT_TRUE (std::isfinite (e.frequencyHz));
        EXPECT_GE (e.frequencyHz, lowest);
        EXPECT_LE (e.frequencyHz, highest);
        EXPECT_TRUE (std::isfinite (e.notePosition));
        EXPECT_GE (e.notePosition, 0.0f);
        EXPECT_GE (e.midiNote, 0);
        EXPECT_GE (e.confidence, 0.0f);
        EXPECT_LE (e.confidence, 1.0f);
    }
}

TEST (PitchTracker, RecoversFromANonFiniteBurst)
{
    constexpr double rate = 48000.0;
    PitchTracker tracker;
    tracker.setSampleRate (rate);

    auto signal = makeAnalysisTone (ToneShape::saw, 73.42, rate, 48000, 0.2);

    for (size_t i = 4000; i < 4400; ++i)
        signal[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                  : (i % 3 == 1) ? std::numeric_limits<float>::infinity()
                                 : -std::numeric_limits<float>::infinity();

    const auto detections = trackPerHop (tracker, signal);
    const auto chunk = (size_t) (tracker.getHopLength() * tracker.getDecimationFactor());
    const auto settled = 4400 / chunk + 4; // the frame and the anti-alias sections are clean again

    for (size_t i = 0; i < detections.size(); ++i)
    {
        EXPECT_TRUE (std::isfinite (detections[i].frequencyHz));
        EXPECT_TRUE (std::isfinite (detections[i].confidence));

        if (i >= settled)
        {
            EXPECT_TRUE (detections[i].valid);
            EXPECT_NEAR (detections[i].frequencyHz, 73.42f, 0.05f);
            EXPECT_EQ (detections[i].midiNote, 38);
        }
    }
}

TEST (PitchTracker, ResultDoesNotDependOnBlockSize)
{
    constexpr double rate = 44100.0;
    const auto signal = makeAnalysisTone (ToneShape::square, 98.0, rate, 30000, 0.1);
    PitchTracker whole, pieces;
    whole.setSampleRate (rate);
    pieces.setSampleRate (rate);

    whole.process (signal.data(), (int) signal.size());

    for (size_t start = 0, size = 1; start < signal.size(); start += size, size = size % 700 + 37)
        pieces.process (signal.data() + start, (int) std::min (size, signal.size() - start));

    const auto a = whole.getEstimate();
    const auto b = pieces.getEstimate();
    EXPECT_TRUE (a.valid);
    EXPECT_EQ (a.frequencyHz, b.frequencyHz);
    EXPECT_EQ (a.midiNote, b.midiNote);
    EXPECT_EQ (a.confidence, b.confidence);
}

TEST (PitchTracker, EveryBuildMatchesTheBaselineBitForBit)
{
    using korvath::dsp::SimdBuild;
    auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const auto rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
    {
        // Notes of every shape across the range, each with some noise, then noise alone.
        std::vector<float> signal;
        for (int note = 24; note <= 70; note += 3)
        {
            const auto shape = note % 3 == 0 ? ToneShape::sine : note % 3 == 1 ? ToneShape::saw : ToneShape::square;
            for (auto v : makeAnalysisTone (shape, 440.0 * std::pow (2.0, (note - 69) / 12.0), rate, (int) (0.3 * rate), 0.2))
                signal.push_back (v + 0.01f * noise (random));
        }
        for (int i = 0; i < (int) (0.3 * rate); ++i)
            signal.push_back (0.2f * noise (random));

        PitchTracker baseline;
        baseline.limitBuild (SimdBuild::baseline);
        baseline.setSampleRate (rate);
        const auto expected = trackPerHop (baseline, signal);
        int voiced = 0;

        for (const auto& e : expected)
            voiced += e.valid ? 1 : 0;

        EXPECT_GT (voiced, (int) expected.size() / 2) << rate;

        for (const auto build : { SimdBuild::avx2, SimdBuild::avx512 })
        {
            if (! korvath::dsp::canRunSimdBuild (build))
                continue;

            PitchTracker wide;
            wide.limitBuild (build);
            wide.setSampleRate (rate);
            const auto actual = trackPerHop (wide, signal);
            ASSERT_EQ (expected.size(), actual.size());

            for (size_t i = 0; i < expected.size(); ++i)
            {
                const auto where = ::testing::Message() << rate << " Hz, build " << (int) build << ", hop " << i;
                EXPECT_EQ (expected[i].valid, actual[i].valid) << where;
                EXPECT_EQ (expected[i].midiNote, actual[i].midiNote) << where;
                EXPECT_TRUE (sameBits (expected[i].frequencyHz, actual[i].frequencyHz)) << where;
                EXPECT_TRUE (sameBits (expected[i].notePosition, actual[i].notePosition)) << where;
                EXPECT_TRUE (sameBits (expected[i].confidence, actual[i].confidence)) << where;
            }
        }
    }
}
