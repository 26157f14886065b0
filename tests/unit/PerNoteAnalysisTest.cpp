/*
 * Builds synthetic bass performances with known notes, levels, harmonic balance and envelopes,
 * runs analyzeCapture over them and checks the per-note statistics, loudness, reference level and
 * envelope curves it returns. appendPerformanceNote writes one note and its trailing gap,
 * makePerformanceSegment puts 0.3 s of silence before the notes and appends the samples to a
 * CaptureSegment, and makeBassPerformance builds the two-segment fixture most tests share. Further
 * tests cover empty, silent and non-finite input, linear level scaling, and a note loudness
 * compared with a fixed reference value.
 */
#include "engine/learn/LoudnessModel.h"
#include "engine/learn/PerNoteAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using korvath::learn::analyzeCapture;
using korvath::learn::CaptureSegment;
using korvath::learn::LearnResult;

namespace
{
// One synthetic note: amplitude is the fundamental's peak, seconds the whole note length including
// its attack and release.
struct PerformanceNote
{
    int midi;
    float amplitude;
    float seconds;
    float decaySeconds; // 0 for a held note
};

float midiToHzForPerformance (int midi)
{
    // Equal temperament with MIDI 69 at 440 Hz, so note 33 gives 55 Hz and note 28 about 41.2 Hz.
    return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f);
}

/** A bass note with harmonics at half and a quarter of the fundamental's amplitude (-6 and -12 dB),
    a 20 ms attack, then either held or decaying exponentially, a 10 ms release, then silence. */
void appendPerformanceNote (std::vector<float>& out, double sampleRate, const PerformanceNote& note, float gapSeconds)
{
    const auto hz = (double) midiToHzForPerformance (note.midi);
    const auto length = (int) (note.seconds * sampleRate);
    // At 48 kHz the attack is 960 samples and the release 480.
    const auto attack = (int) (0.02 * sampleRate);
    const auto release = (int) (0.01 * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        // Linear ramp from 0 up to 1 over the attack.
        auto env = i < attack ? (double) i / attack : 1.0;
        if (note.decaySeconds > 0.0f && i >= attack)
            env = std::exp (-(double) (i - attack) / (note.decaySeconds * sampleRate));
        // Over the last release samples the envelope is scaled down linearly, reaching 1/release
        // at the final sample.
        if (i > length - release)
            env *= (double) (length - i) / release;
        const auto phase = 6.283185307179586 * hz * t;
        // Partials at 1, 0.5 and 0.25 of the fundamental's amplitude are the -6 and -12 dB the
        // tests look for.
        out.push_back ((float) (note.amplitude * env * (std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase))));
    }
    // Silence after each note keeps the notes apart for the analysis.
    out.insert (out.end(), (size_t) (gapSeconds * sampleRate), 0.0f);
}

CaptureSegment makePerformanceSegment (double sampleRate, const std::vector<PerformanceNote>& notes, float gapSeconds)
{
    std::vector<float> samples;
    // 0.3 s of silence before the first note.
    samples.insert (samples.end(), (size_t) (0.3 * sampleRate), 0.0f);
    for (const auto& n : notes)
        appendPerformanceNote (samples, sampleRate, n, gapSeconds);

    CaptureSegment segment;
    segment.append (samples.data(), (int) samples.size(), 512);
    return segment;
}

/** Two segments: a held chromatic run from A1 to E2 (note 36 played 12 dB softer), and plucked
    notes that decay, two in each register (E1/F#1, B1/D2, A2/B2). */
std::vector<CaptureSegment> makeBassPerformance (double sampleRate)
{
    std::vector<PerformanceNote> held;
    // 0.05 is a quarter of 0.2, so note 36 sits 20·log10(0.25) ≈ -12 dB below its neighbours.
    for (int midi = 33; midi <= 40; ++midi)
        held.push_back ({ midi, midi == 36 ? 0.05f : 0.2f, 1.2f, 0.0f });

    std::vector<PerformanceNote> plucked;
    // Plucked notes last 0.9 s and decay with a 0.3 s time constant.
    for (int midi : { 28, 30, 35, 38, 45, 47 })
        plucked.push_back ({ midi, 0.2f, 0.9f, 0.3f });

    return { makePerformanceSegment (sampleRate, held, 0.4f), makePerformanceSegment (sampleRate, plucked, 0.5f) };
}

// Fails on any NaN or infinity in the scalar results, the note statistics, the loudness values or
// the envelope curves.
void expectPerNoteResultFinite (const LearnResult& r)
{
    EXPECT_TRUE (std::isfinite (r.referenceLevel));
    EXPECT_TRUE (std::isfinite (r.medianObservedLevelDb));
    EXPECT_TRUE (std::isfinite (r.modelMeanDeviationPhon));
    EXPECT_TRUE (std::isfinite (r.modelMaxDeviationPhon));
    for (const auto& s : r.noteStats)
        for (auto v : { s.medianLevelDb, s.medianConfidence, s.p10LevelDb, s.p90LevelDb, s.fundamentalDb, s.secondHarmonicDb, s.thirdHarmonicDb })
            EXPECT_TRUE (std::isfinite (v));
    for (auto v : r.noteLoudnessSone)
        EXPECT_TRUE (std::isfinite (v));
    for (const auto& c : r.envelope.curves)
    {
        EXPECT_TRUE (std::isfinite (c.attackMs));
        for (auto v : c.shape)
            EXPECT_TRUE (std::isfinite (v));
    }
}

// Compares with exact equality, since results from equivalent input must match exactly, not just
// closely.
void expectSameLearnResult (const LearnResult& a, const LearnResult& b)
{
    EXPECT_EQ (a.analyzedSeconds, b.analyzedSeconds);
    EXPECT_EQ (a.referenceLevel, b.referenceLevel);
    EXPECT_EQ (a.observedLowNote, b.observedLowNote);
    EXPECT_EQ (a.observedHighNote, b.observedHighNote);
    EXPECT_EQ (a.modelMeanDeviationPhon, b.modelMeanDeviationPhon);
    ASSERT_EQ (a.noteStats.size(), b.noteStats.size());
    for (size_t i = 0; i < a.noteStats.size(); ++i)
    {
        EXPECT_EQ (a.noteStats[i].medianLevelDb, b.noteStats[i].medianLevelDb);
        EXPECT_EQ (a.noteStats[i].secondsObserved, b.noteStats[i].secondsObserved);
    }
    EXPECT_EQ (a.noteLoudnessSone, b.noteLoudnessSone);
    for (size_t c = 0; c < a.envelope.curves.size(); ++c)
        EXPECT_EQ (a.envelope.curves[c].shape, b.envelope.curves[c].shape);
}

// Total length of all segments, used to check analyzedSeconds.
size_t totalPerformanceSamples (const std::vector<CaptureSegment>& segments)
{
    size_t n = 0;
    for (const auto& s : segments)
        n += s.samples.size();
    return n;
}
} // namespace

// Runs the known-performance test once per sample rate given at the instantiation below.
class PerNoteAnalysisAtRate : public testing::TestWithParam<double>
{
};

TEST_P (PerNoteAnalysisAtRate, FindsTheNotesOfAKnownPerformance)
{
    const auto rate = GetParam();
    const auto segments = makeBassPerformance (rate);
    // analyzeCapture takes the whole list of segments and the sample rate.
    const auto r = analyzeCapture (segments, rate);

    EXPECT_TRUE (r.isUsable());
    EXPECT_DOUBLE_EQ (r.analyzedSeconds, (double) totalPerformanceSamples (segments) / rate);
    // The result covers MIDI 12 to 48, 37 notes, so a note's entry is at index midi - 12.
    EXPECT_EQ (r.lowestNote, 12);
    ASSERT_EQ (r.noteStats.size(), 37u);
    ASSERT_EQ (r.noteLoudnessSone.size(), 37u);
    expectPerNoteResultFinite (r);

    const auto stat = [&r] (int midi) { return r.noteStats[(size_t) (midi - 12)]; };
    const auto sone = [&r] (int midi) { return r.noteLoudnessSone[(size_t) (midi - 12)]; };

    // Exactly the played notes are observed; the held run 33..40 is the longest observed range.
    const std::vector<int> played { 28, 30, 33, 34, 35, 36, 37, 38, 39, 40, 45, 47 };
    // Every note in the range is checked, so an observation at any unplayed note fails.
    for (int midi = 12; midi <= 48; ++midi)
    {
        const auto wasPlayed = std::find (played.begin(), played.end(), midi) != played.end();
        EXPECT_EQ (stat (midi).observed, wasPlayed) << "note " << midi;
        EXPECT_EQ (sone (midi) > 0.0f, wasPlayed) << "note " << midi;
    }
    EXPECT_EQ (r.observedLowNote, 33);
    // The plucked notes 28, 30, 45 and 47 are observed but fall outside this range.
    EXPECT_EQ (r.observedHighNote, 40);

    // A held 1.2 s note gives about 14 analyser windows of 0.085 s.
    EXPECT_NEAR (stat (34).secondsObserved, 1.19, 0.09);
    // A clean held note with harmonics is expected to be tracked with high confidence.
    EXPECT_GT (stat (34).medianConfidence, 0.8f);

    // Note 36 was played 12 dB softer; the partials sit 6 and 12 dB under the fundamental.
    const auto loudHeld = 0.5f * (stat (34).medianLevelDb + stat (37).medianLevelDb);
    EXPECT_NEAR (stat (36).medianLevelDb - loudHeld, -12.0f, 1.0f);
    EXPECT_NEAR (stat (34).fundamentalDb - stat (34).secondHarmonicDb, 6.0f, 1.0f);
    EXPECT_NEAR (stat (34).fundamentalDb - stat (34).thirdHarmonicDb, 12.0f, 1.5f);
    // The 0.001 margin lets p10 equal p90 for a perfectly steady note.
    EXPECT_LT (stat (34).p10LevelDb, stat (34).p90LevelDb + 0.001f);
    EXPECT_NEAR (r.medianObservedLevelDb, loudHeld, 1.0f); // seven of twelve observed notes are loud and held
    // Loudness grows more slowly than level, yet 12 dB less must still give under 0.7 times the
    // sone of both neighbours.
    EXPECT_LT (sone (36), 0.7f * std::min (sone (34), sone (37)));

    EXPECT_TRUE (r.modelValid);
    EXPECT_GE (r.modelMaxDeviationPhon, r.modelMeanDeviationPhon);
    // The note of largest model deviation is a real note in range and must be one that was
    // observed.
    ASSERT_GE (r.modelMaxDeviationNote, 12);
    EXPECT_TRUE (stat (r.modelMaxDeviationNote).observed);

    // The reference is the 80th percentile of the low-band level: near the held notes' amplitude.
    EXPECT_GT (r.referenceLevel, 0.15f);
    EXPECT_LT (r.referenceLevel, 0.3f);

    // Plucked notes decay with a 300 ms time constant after a 20 ms attack; the low and high
    // registers hold two each, the middle one the held run as well.
    ASSERT_TRUE (r.envelope.valid);
    // Curves 0 and 2 are the low and high registers, each holding two plucked notes.
    for (int c : { 0, 2 })
    {
        SCOPED_TRACE (c);
        const auto& curve = r.envelope.curves[(size_t) c];
        ASSERT_TRUE (curve.valid);
        EXPECT_EQ (curve.noteCount, 2);
        // The measured attack comes out above the generator's 20 ms ramp and below 60 ms.
        EXPECT_GT (curve.attackMs, 20.0f);
        EXPECT_LT (curve.attackMs, 60.0f);
        // Each shape is normalised so its peak is exactly 1.
        EXPECT_EQ (*std::max_element (curve.shape.begin(), curve.shape.end()), 1.0f);
        // The expected value takes shape[127] as 500 ms after onset, where a 300 ms decay from the
        // end of the attack has fallen to exp(-(500 - attackMs)/300); for attackMs 30 that is
        // about 0.21.
        EXPECT_NEAR (curve.shape[127], std::exp (-(500.0f - curve.attackMs) / 300.0f), 0.04f);
    }
    const auto& middle = r.envelope.curves[1];
    ASSERT_TRUE (middle.valid);
    // The middle register holds the eight held notes 33..40, which include B1 and D2, so its count
    // is at least 8.
    EXPECT_GE (middle.noteCount, 8);
    // Held notes do not decay, so the middle curve stays high where the plucked curves have
    // fallen.
    EXPECT_GT (middle.shape[127], 0.7f);
}

INSTANTIATE_TEST_SUITE_P (Rates, PerNoteAnalysisAtRate, testing::Values (48000.0, 44100.0));

TEST (PerNoteAnalysis, EmptyAndSilentInputsGiveDefaults)
{
    // A zero, NaN or negative sample rate gives no note statistics at all, though lowestNote still
    // reads 12.
    const auto none = analyzeCapture ({ CaptureSegment {} }, 0.0);
    EXPECT_TRUE (none.noteStats.empty());
    EXPECT_EQ (none.lowestNote, 12);
    EXPECT_EQ (none.analyzedSeconds, 0.0);
    EXPECT_TRUE (analyzeCapture ({}, std::numeric_limits<double>::quiet_NaN()).noteStats.empty());
    EXPECT_TRUE (analyzeCapture ({}, -48000.0).noteStats.empty());

    // 96000 zeros are 2 s at 48 kHz.
    std::vector<float> zeros (96000, 0.0f);
    CaptureSegment silent;
    silent.append (zeros.data(), (int) zeros.size(), 512);
    CaptureSegment tail;
    // 511 samples, one fewer than the 512 passed to append.
    tail.append (zeros.data(), 511, 512);

    struct Case { const char* name; std::vector<CaptureSegment> segments; double seconds; };
    const Case cases[] {
        { "empty list", {}, 0.0 },
        { "silence", { silent }, 2.0 },
        { "short segment", { tail }, 511.0 / 48000.0 },
        { "empty segments", { CaptureSegment {}, CaptureSegment {} }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = analyzeCapture (c.segments, 48000.0);
        EXPECT_DOUBLE_EQ (r.analyzedSeconds, c.seconds);
        // With a valid rate the 37 entries exist even when nothing was heard, unlike the
        // invalid-rate cases above.
        ASSERT_EQ (r.noteStats.size(), 37u);
        for (const auto& s : r.noteStats)
            EXPECT_FALSE (s.observed);
        EXPECT_EQ (r.observedLowNote, -1);
        EXPECT_EQ (r.observedHighNote, -1);
        // -120 dB is the level reported when no note was observed.
        EXPECT_EQ (r.medianObservedLevelDb, -120.0f);
        EXPECT_EQ (r.referenceLevel, 0.0f);
        EXPECT_FALSE (r.envelope.valid);
        EXPECT_EQ (r.noteLoudnessSone, std::vector<float> (37, 0.0f));
        EXPECT_FALSE (r.modelValid);
        EXPECT_EQ (r.modelMaxDeviationNote, -1);
        EXPECT_FALSE (r.isUsable());
    }
}

TEST (PerNoteAnalysis, NonFiniteSamplesCountAsSilence)
{
    auto clean = makeBassPerformance (48000.0);
    auto dirty = clean;
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() };
    // Every 7919th sample from index 1000 of the first segment is overwritten: with 0 in the clean
    // copy, and with NaN, +inf and -inf in turn in the dirty copy.
    for (auto& seg : { &clean, &dirty })
        for (size_t i = 1000; i < (*seg)[0].samples.size(); i += 7919)
            (*seg)[0].samples[i] = seg == &clean ? 0.0f : bad[(i / 7919) % 3];
    // One more non-finite sample in the second segment, matched by a zero in the clean copy.
    dirty[1].samples[20000] = std::numeric_limits<float>::quiet_NaN();
    clean[1].samples[20000] = 0.0f;

    const auto fromDirty = analyzeCapture (dirty, 48000.0);
    expectPerNoteResultFinite (fromDirty);
    EXPECT_TRUE (fromDirty.isUsable());
    // Equal results show non-finite samples are treated exactly as zeros.
    expectSameLearnResult (fromDirty, analyzeCapture (clean, 48000.0));
}

// Halving every sample must lower levels by 20·log10(0.5) ≈ -6.02 dB and halve the reference,
// leaving the note range and curve counts as they were.
TEST (PerNoteAnalysis, LevelsScaleWithTheInput)
{
    const auto full = makeBassPerformance (48000.0);
    auto half = full;
    for (auto& seg : half)
        for (auto& x : seg.samples)
            x *= 0.5f;

    const auto a = analyzeCapture (full, 48000.0);
    const auto b = analyzeCapture (half, 48000.0);
    EXPECT_NEAR (b.referenceLevel / a.referenceLevel, 0.5f, 0.01f);
    EXPECT_NEAR (b.noteStats[34 - 12].medianLevelDb - a.noteStats[34 - 12].medianLevelDb, -6.02f, 0.1f);
    EXPECT_EQ (b.observedLowNote, a.observedLowNote);
    EXPECT_EQ (b.observedHighNote, a.observedHighNote);
    // Only a decrease is checked, since sone does not scale linearly with amplitude.
    EXPECT_LT (b.noteLoudnessSone[34 - 12], a.noteLoudnessSone[34 - 12]);
    for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ (b.envelope.curves[c].noteCount, a.envelope.curves[c].noteCount);
}

TEST (PerNoteAnalysis, NoteLoudnessComesFromTheCalibratedSpectrum)
{
    // A steady 55 Hz sine of amplitude 0.1: mean power 0.005, i.e. 82 dB SPL at the fixed calibration.
    // The reference comes from a direct DFT of Hann-windowed frames of that sine, summed over the
    // critical bands in double precision: 9.816 sone, a little above the 9.592 of the same power in
    // one bin because the window's leakage reaches band 1.
    constexpr double rate = 48000.0;
    // Four seconds of a steady tone, at MIDI 33 exactly.
    std::vector<float> tone ((size_t) (4.0 * rate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) (0.1 * std::sin (6.283185307179586 * 55.0 * (double) i / rate));
    CaptureSegment segment;
    segment.append (tone.data(), (int) tone.size(), 512);

    const auto r = analyzeCapture ({ segment }, rate);
    const auto expected = 9.8162f;
    // The fixed calibration adds 105 dB to the power in dB: 10·log10(0.005) ≈ -23.0, giving about
    // 82.0.
    const auto levelDb = (float) (10.0 * std::log10 (0.005) + 105.0);
    const float bin[] { 55.0f };
    // The single-bin value, from the same power placed entirely at 55 Hz, is checked against the
    // 9.592 sone quoted above.
    EXPECT_NEAR (korvath::learn::bandLoudness (&levelDb, bin, 1), 9.5922f, 0.001f);

    ASSERT_EQ (r.noteLoudnessSone.size(), 37u);
    // The tolerance is 0.5 % of the expected value.
    EXPECT_NEAR (r.noteLoudnessSone[33 - 12], expected, 0.005f * expected);
    // Only note 33 was played, so every other note must have zero loudness.
    for (size_t i = 0; i < r.noteLoudnessSone.size(); ++i)
        if (i != 33 - 12)
        {
            EXPECT_EQ (r.noteLoudnessSone[i], 0.0f) << "note " << i + 12;
        }
}
