/*
 * Tests PitchTracker's per-rate preparation, its accuracy over a table of tones, the stability of
 * the reported note, its handling of silence, noise and non-finite input, independence from block
 * size, and bit-exact agreement of each SIMD build with a plain reference. trackPerHop feeds a
 * tracker one hop of input at a time and records the estimate after each hop, and most tests
 * inspect those detections one by one. PlainPitchTracker works through the detection in scalar
 * code: two low-pass sections, decimation to about 8 kHz, a cumulative-mean-normalised difference
 * over every lag, dip picking, octave correction, parabolic refinement, a two-hop note hysteresis
 * and a harmonic-ratio confidence.
 */
#include "engine/analysis/PitchTracker.h"
#include "tests/unit/AnalysisTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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
    // Input samples per hop are the decimated hop times the factor, for example 400 × 6 = 2400 at
    // 48 kHz.
    const auto chunk = tracker.getHopLength() * tracker.getDecimationFactor();
    std::vector<PitchEstimate> detections;

    // A trailing partial chunk is dropped, so each entry corresponds to exactly one hop.
    for (size_t start = 0; start + (size_t) chunk <= signal.size(); start += (size_t) chunk)
    {
        tracker.process (signal.data() + start, chunk);
        detections.push_back (tracker.getEstimate());
    }

    return detections;
}

double centsBetween (double measured, double truth)
{
    // Cents are 1200·log2 of the ratio, so 1 % sharp is about 17.2 cents.
    return 1200.0 * std::log2 (measured / truth);
}

struct TrackerRateCase
{
    double sampleRate;
    int decimation;
    double decimatedRate;
    int minLag, maxLag, hop;
};

/** The tracker's detection written plainly: every lag of the difference summed, normalised and
    searched in full, one sample at a time. The tracker itself sums only the lags its search reads and
    runs wide builds; both must give exactly these estimates. */
class PlainPitchTracker
{
public:
    explicit PlainPitchTracker (double rate)
    {
        // The factor is floor(rate / 8000), at least 1: 44100 gives 5 and a decimated rate of 8820
        // Hz.
        decimation = std::max (1, (int) std::floor (rate / 8000.0));
        decimatedRate = rate / decimation;
        // The cutoff is 0.4 of the decimated rate, capped at 1000 Hz; at 8 kHz decimated that
        // gives 1000 rather than 3200.
        const auto cutoff = (float) std::min (0.4 * decimatedRate, 1000.0);
        const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, cutoff);
        // The same low-pass coefficients go into both sections, which run in series before
        // decimation.
        first.setCoefficients (*coefficients);
        second.setCoefficients (*coefficients);
        // Lags come from the settings' frequency limits at the decimated rate; the preparation
        // table below expects 16 and 400 at 8 kHz.
        minLag = std::max (2, (int) std::floor (decimatedRate / settings.maxHz));
        maxLag = (int) std::ceil (decimatedRate / settings.minHz);
        // The hop is at least 64 decimated samples.
        hop = std::max (64, (int) (settings.hopSeconds * decimatedRate));
    }

    void process (const float* samples, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Non-finite input is replaced by zero before the filters, so it never enters their
            // state.
            const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
            const auto y = second.processSample (first.processSample (x));
            // The filters run on every input sample, but only every decimation-th output is kept;
            // because the counter is incremented first, the first kept sample is input number
            // decimation.
            if (++decimationCounter < decimation)
                continue;
            decimationCounter = 0;
            history.push_back (y);
            // A detection runs after every hop of kept samples, matching what trackPerHop reads.
            if (++hopCounter >= hop)
            {
                hopCounter = 0;
                detect();
            }
        }
    }

    PitchEstimate estimate;

private:
    // Clears the estimate and the hysteresis, so the next voiced hop sets the note at once.
    void unvoiced()
    {
        estimate = {};
        candidate = -1;
        count = 0;
    }

    void detect()
    {
        // The frame is the latest 2·maxLag decimated samples, zero-padded at the front until that
        // much history exists.
        const auto n = 2 * maxLag;
        std::vector<float> frame (history.end() - (std::ptrdiff_t) std::min ((size_t) n, history.size()), history.end());
        frame.insert (frame.begin(), (size_t) n - frame.size(), 0.0f);

        double squares = 0.0;
        for (auto v : frame)
            squares += (double) v * (double) v;
        // Written as a negated >= so a NaN RMS is also treated as silence.
        if (! (std::sqrt (squares / n) >= (double) settings.silenceRms))
            return unvoiced();

        // nd[t] = t·d(t) / (d(1) + … + d(t)), where d(t) sums (x[j] − x[j+t])² over j < maxLag; nd
        // is 1 while the running sum is zero. Each d is summed in float and the running sum in
        // double; this exact order is what the builds must match bit for bit.
        std::vector<float> nd ((size_t) maxLag + 1, 0.0f);
        double running = 0.0;
        for (int t = 1; t <= maxLag; ++t)
        {
            float d = 0.0f;
            for (int j = 0; j < maxLag; ++j)
            {
                const auto e = frame[(size_t) j] - frame[(size_t) (j + t)];
                d += e * e;
            }
            running += (double) d;
            nd[(size_t) t] = running > 0.0 ? (float) (t * (double) d / running) : 1.0f;
        }

        // globalMin starts at 1, so only lags below 1 become the global minimum; dip is the first
        // lag past minLag below the threshold and no higher than the lag before it.
        float globalMin = 1.0f;
        int globalLag = -1, dip = -1;
        for (int t = minLag; t <= maxLag; ++t)
        {
            const auto v = nd[(size_t) t];
            if (v < globalMin)
            {
                globalMin = v;
                globalLag = t;
            }
            if (dip < 0 && t > minLag && v < settings.threshold && v <= nd[(size_t) t - 1])
                dip = t;
        }

        auto lag = dip >= 0 ? dip : globalLag;
        // A global minimum of 0.9 or more means no usable periodicity.
        if (lag < minLag || lag > maxLag || globalMin >= 0.9f)
            return unvoiced();

        // Walks downhill to the local minimum, first toward longer lags and then toward shorter
        // ones.
        while (lag + 1 <= maxLag && nd[(size_t) lag + 1] < nd[(size_t) lag])
            ++lag;
        while (lag - 1 >= minLag && nd[(size_t) lag - 1] < nd[(size_t) lag])
            --lag;

        // At most two octave corrections: if a lag within ±3 of half the current lag has nd below
        // both max(1.6·nd[lag], threshold) and 0.35, the lag moves there, so 400 can become 200
        // and then 100.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto half = lag / 2;
            if (half < minLag)
                break;
            auto best = half;
            auto bestValue = nd[(size_t) half];
            for (int k = std::max (minLag, half - 3); k <= std::min (half + 3, maxLag); ++k)
                if (nd[(size_t) k] < bestValue)
                    bestValue = nd[(size_t) (best = k)];
            if (! (bestValue < std::max (1.6f * nd[(size_t) lag], settings.threshold) && bestValue < 0.35f))
                break;
            lag = best;
        }

        // Parabolic refinement through three neighbours, only at an interior lag that is a local
        // minimum; with a=0.3, b=0.1, c=0.2 the denominator is 0.6 and the lag moves by 0.1/0.6 ≈
        // +0.17.
        auto refined = (float) lag;
        if (lag > minLag && lag < maxLag)
        {
            const auto a = nd[(size_t) lag - 1], b = nd[(size_t) lag], c = nd[(size_t) lag + 1];
            const auto den = 2.0f * (a - 2.0f * b + c);
            if (b <= a && b <= c && std::abs (den) > 1.0e-12f)
                refined = (float) lag + (a - c) / den;
        }

        const auto frequency = (float) decimatedRate / refined;
        // Continuous MIDI position, so 55 Hz gives 33.0.
        const auto position = 12.0f * std::log2 (frequency / 440.0f) + 69.0f;
        // Rejects a non-finite frequency, a refined lag outside the search range and a position
        // below MIDI 0 or NaN.
        if (! std::isfinite (frequency) || ! (refined >= (float) minLag && refined <= (float) maxLag) || ! (position >= 0.0f))
            return unvoiced();

        // The reported note changes only when two consecutive hops agree: with stable note 33, a
        // first hop of 38 sets candidate 38 with count 1 and midiNote stays 33; the next hop of 38
        // brings count to 2 and midiNote becomes 38.
        const auto note = (int) std::lround (position);
        if (note == candidate)
        {
            count = std::min (count + 1, 2);
            if (count >= 2)
                estimate.midiNote = note;
        }
        else
        {
            candidate = note;
            count = 1;
        }
        // With no stable note yet, as after unvoiced(), the first voiced hop reports its own note
        // at once.
        if (count < 2 && estimate.midiNote < 0)
            estimate.midiNote = note;

        estimate.valid = true;
        estimate.frequencyHz = frequency;
        estimate.notePosition = position;
        // Confidence is 1 − nd at the lag, clamped to 0..1, scaled by the harmonic ratio.
        estimate.confidence = std::min (1.0f, std::max (0.0f, 1.0f - nd[(size_t) lag])) * harmonicRatio (frame, frequency);
    }

    // Goertzel amplitudes of up to six harmonics below 0.45 of the decimated rate, summed for f,
    // 2f and f/2; the result is f's score over the better alternative, capped at 1, and 1 when
    // both alternatives are negligible.
    float harmonicRatio (const std::vector<float>& frame, float f) const
    {
        std::array<double, 3> scores {};
        const std::array<float, 3> candidates { f, 2.0f * f, f / 2.0f };
        for (size_t g = 0; g < 3; ++g)
        {
            for (int k = 1; k <= 6 && candidates[g] > 0.0f && (double) k * candidates[g] < 0.45 * decimatedRate; ++k)
            {
                const auto c = 2.0f * std::cos (6.2831855f * (float) k * candidates[g] / (float) decimatedRate);
                float s1 = 0.0f, s2 = 0.0f;
                for (auto x : frame)
                {
                    const auto s = c * s1 - s2 + x;
                    s2 = s1;
                    s1 = s;
                }
                // The Goertzel power s1² + s2² − c·s1·s2 is clamped at zero, since rounding can
                // push it slightly negative.
                const auto power = std::max (0.0, (double) s1 * s1 + (double) s2 * s2 - (double) c * s1 * s2);
                scores[g] += 2.0 * std::sqrt (power) / (double) frame.size();
            }
        }
        const auto alternative = std::max (scores[1], scores[2]);
        return alternative > 1.0e-9 ? (float) std::min (scores[0] / alternative, 1.0) : 1.0f;
    }

    PitchTracker::Settings settings;
    korvath::dsp::AnalysisSection first, second;
    // These defaults are all overwritten by the constructor.
    int decimation = 1, decimationCounter = 0, hopCounter = 0, minLag = 2, maxLag = 2, hop = 64;
    double decimatedRate = 8000.0;
    std::vector<float> history;
    // The last note seen and how many consecutive hops have agreed on it, capped at 2.
    int candidate = -1, count = 0;
};
} // namespace

TEST (PitchTracker, PreparationPerSampleRate)
{
    // At 44100 the factor 5 gives 8820 Hz and lags 17 to 441; at 88200 the factor 11 gives 8018.18
    // Hz, where the ceiling makes maxLag 401 while the hop stays 400.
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
        // The window length reported equals maxLag in every case.
        EXPECT_EQ (tracker.getWindowLength(), c.maxLag);
        EXPECT_EQ (tracker.getHopLength(), c.hop);
    }
}

TEST (PitchTracker, AccuracyTable)
{
    // Ten tones from B0 up to 400 Hz, each in three shapes at two rates.
    const double frequencies[] = { 30.87, 41.2, 55.0, 61.74, 82.41, 110.0, 146.83, 220.0, 311.13, 400.0 };
    const ToneShape shapes[] = { ToneShape::sine, ToneShape::saw, ToneShape::square };
    const double rates[] = { 44100.0, 48000.0 };

    double worstCents = 0.0;
    const char* worstCase = "";
    // Static, so the text worstCase points to stays valid after the loop.
    static char worstText[128];

    for (const auto rate : rates)
        for (const auto shape : shapes)
            for (const auto hz : frequencies)
            {
                PitchTracker tracker;
                tracker.setSampleRate (rate);
                const auto signal = makeAnalysisTone (shape, hz, rate, (int) (rate * 1.2), 0.1, 0.3);
                const auto detections = trackPerHop (tracker, signal);
                // The expected note is the nearest MIDI number to the true frequency.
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

                // The allowed error grows with frequency: 0.5 cents below 100 Hz, 1 below 250 Hz,
                // 2.5 above.
                EXPECT_LT (caseWorst, hz < 100.0 ? 0.5 : hz < 250.0 ? 1.0 : 2.5);
                // Printed per case so the test log shows the whole table.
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

    // One second gives well over ten hops at 48 kHz.
    ASSERT_GT (detections.size(), 10u);
    // getConfidence matches the confidence of the last estimate.
    EXPECT_EQ (detections.back().confidence, tracker.getConfidence());

    // The first two detections are skipped; from the third on, each must match the 55 Hz tone
    // closely.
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
    // At amplitude 0.0001 every hop is expected to be unvoiced, with midiNote -1 and zero
    // confidence.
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

    // Finds the first hop whose rounded position is 38; zero doubles as not found, which the
    // ASSERT below rejects.
    for (size_t i = 0; i < detections.size() && firstOf38 == 0; ++i)
        if (detections[i].valid && std::lround (detections[i].notePosition) == 38)
            firstOf38 = i;

    // The first ten hops hold only note 33, so the change cannot come before hop 10.
    ASSERT_GT (firstOf38, 9u);
    EXPECT_EQ (detections[firstOf38 - 1].midiNote, 33);
    // The frequency has already moved to 38 while the reported note holds at 33 for one hop.
    EXPECT_EQ (detections[firstOf38].midiNote, 33) << "one hop of 38 is not enough";
    EXPECT_NEAR (detections[firstOf38].frequencyHz, note38, 0.5);
    ASSERT_EQ (std::lround (detections[firstOf38 + 1].notePosition), 38);
    EXPECT_EQ (detections[firstOf38 + 1].midiNote, 38);

    // After an unvoiced hop there is no stable note: the next voiced hop sets it at once.
    const std::vector<float> silence ((size_t) chunk * 3, 0.0f);
    // Three hops of silence reach an unvoiced hop, which clears the stable note.
    EXPECT_FALSE (trackPerHop (tracker, silence).back().valid);
    const auto resumed = trackPerHop (tracker, makeAnalysisTone (ToneShape::sine, note33, rate, chunk * 3, 0.1));

    // Only the first voiced hop is checked: its note must equal its own rounded position.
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
    // A fixed seed keeps the noise the same on every run.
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
    // Valid frequencies must lie between decimatedRate/maxLag and decimatedRate/minLag, 20 to
    // about 519 Hz at 44100, so the 21 Hz sine sits near the floor.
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

    // A 400-sample burst cycling through NaN, +inf and -inf.
    for (size_t i = 4000; i < 4400; ++i)
        signal[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                  : (i % 3 == 1) ? std::numeric_limits<float>::infinity()
                                 : -std::numeric_limits<float>::infinity();

    const auto detections = trackPerHop (tracker, signal);
    const auto chunk = (size_t) (tracker.getHopLength() * tracker.getDecimationFactor());
    // At 48 kHz the chunk is 2400 samples, so settled is 4400/2400 + 4 = 5.
    const auto settled = 4400 / chunk + 4; // the frame and the anti-alias sections are clean again

    for (size_t i = 0; i < detections.size(); ++i)
    {
        // Frequency and confidence stay finite through the burst as well as after it.
        EXPECT_TRUE (std::isfinite (detections[i].frequencyHz));
        EXPECT_TRUE (std::isfinite (detections[i].confidence));

        if (i >= settled)
        {
            EXPECT_TRUE (detections[i].valid);
            EXPECT_NEAR (detections[i].frequencyHz, 73.42f, 0.05f);
            // 73.42 Hz rounds to MIDI 38.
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

    // Block sizes start at 1 and grow by 37 each call, wrapping below 700, so hop boundaries fall
    // at many offsets within a block.
    for (size_t start = 0, size = 1; start < signal.size(); start += size, size = size % 700 + 37)
        pieces.process (signal.data() + start, (int) std::min (size, signal.size() - start));

    const auto a = whole.getEstimate();
    const auto b = pieces.getEstimate();
    EXPECT_TRUE (a.valid);
    // Exact equality: splitting the input must not change any result bit.
    EXPECT_EQ (a.frequencyHz, b.frequencyHz);
    EXPECT_EQ (a.midiNote, b.midiNote);
    EXPECT_EQ (a.confidence, b.confidence);
}

TEST (PitchTracker, EveryBuildMatchesTheFullSearchBitForBit)
{
    using korvath::dsp::SimdBuild;
    // memcmp compares the bit patterns, so NaN payloads and signed zeros must match as well.
    auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (const auto rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
    {
        // Notes of every shape across the range, each with some noise, then noise alone.
        std::vector<float> signal;
        // Notes 24 to 70 in steps of 3, the shape chosen by the note modulo 3, each 0.3 s with
        // light noise.
        for (int note = 24; note <= 70; note += 3)
        {
            const auto shape = note % 3 == 0 ? ToneShape::sine : note % 3 == 1 ? ToneShape::saw : ToneShape::square;
            for (auto v : makeAnalysisTone (shape, 440.0 * std::pow (2.0, (note - 69) / 12.0), rate, (int) (0.3 * rate), 0.2))
                signal.push_back (v + 0.01f * noise (random));
        }
        for (int i = 0; i < (int) (0.3 * rate); ++i)
            signal.push_back (0.2f * noise (random));

        // The full search, written plainly, gives the expected estimates.
        PlainPitchTracker plain (rate);
        // Used only to get the chunk length for feeding the plain tracker.
        PitchTracker sizing;
        sizing.setSampleRate (rate);
        const auto chunk = sizing.getHopLength() * sizing.getDecimationFactor();
        std::vector<PitchEstimate> expected;
        for (size_t start = 0; start + (size_t) chunk <= signal.size(); start += (size_t) chunk)
        {
            plain.process (signal.data() + start, chunk);
            expected.push_back (plain.estimate);
        }
        int voiced = 0;

        for (const auto& e : expected)
            voiced += e.valid ? 1 : 0;

        // More than half the hops must be voiced, so the comparison exercises the voiced path and
        // not just silence.
        EXPECT_GT (voiced, (int) expected.size() / 2) << rate;

        for (const auto build : { SimdBuild::baseline, SimdBuild::avx2, SimdBuild::avx512 })
        {
            // Builds the running CPU cannot execute are skipped.
            if (! korvath::dsp::canRunSimdBuild (build))
                continue;

            PitchTracker wide;
            // The build is limited before the sample rate is set, in the order shown.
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
