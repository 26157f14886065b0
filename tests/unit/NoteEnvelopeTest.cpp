#include "engine/learn/NoteEnvelopeAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using korvath::learn::analyzeNoteEnvelopes;
using korvath::learn::EnvelopeSettings;
using korvath::learn::extractNoteEvents;
using korvath::learn::NoteEnvelopeTrack;

namespace
{
// Tracks run at 1 kHz, so one track sample is one millisecond; the reference level is 1.
NoteEnvelopeTrack makeEnvelopeTrack()
{
    NoteEnvelopeTrack t;
    t.rateHz = 1000.0;
    return t;
}

void appendEnvelopeLevels (NoteEnvelopeTrack& t, std::initializer_list<float> values, float pitch = 0.0f)
{
    for (auto v : values)
    {
        t.levels.push_back (v);
        t.pitchHz.push_back (pitch);
    }
}

void appendEnvelopeSilence (NoteEnvelopeTrack& t, int samples)
{
    t.levels.insert (t.levels.end(), (size_t) samples, 0.0f);
    t.pitchHz.insert (t.pitchHz.end(), (size_t) samples, 0.0f);
}

// A 10 ms linear attack to 1, then a decay with a 200 ms time constant, cut to silence after lengthMs.
float envelopeNoteLevel (int ms)
{
    return ms < 10 ? (float) (ms + 1) / 10.0f : std::exp (-(float) (ms - 9) / 200.0f);
}

int appendEnvelopeNote (NoteEnvelopeTrack& t, float pitchHz, int lengthMs, int gapMs = 300)
{
    const auto start = (int) t.levels.size();
    for (int ms = 0; ms < lengthMs; ++ms)
    {
        t.levels.push_back (envelopeNoteLevel (ms));
        t.pitchHz.push_back (pitchHz);
    }
    appendEnvelopeSilence (t, gapMs);
    return start;
}
} // namespace

TEST (NoteEnvelope, NoEventsWithoutReferenceOrShortTrack)
{
    auto t = makeEnvelopeTrack();
    appendEnvelopeSilence (t, 50);
    appendEnvelopeNote (t, 80.0f, 400);

    EXPECT_TRUE (extractNoteEvents (t, 0.0f, {}).empty());
    EXPECT_TRUE (extractNoteEvents (t, -1.0f, {}).empty());
    EXPECT_EQ (extractNoteEvents (t, 1.0f, {}).size(), 1u);

    auto shortTrack = makeEnvelopeTrack();
    appendEnvelopeLevels (shortTrack, { 0.0f, 1.0f, 1.0f }, 80.0f);
    EXPECT_TRUE (extractNoteEvents (shortTrack, 1.0f, {}).empty());

    const auto env = analyzeNoteEnvelopes ({ t, t, t }, 0.0f, {});
    EXPECT_FALSE (env.valid);
    for (const auto& c : env.curves)
        EXPECT_EQ (c.noteCount, 0);
}

TEST (NoteEnvelope, OnsetWalksBackAlongTheRisingRun)
{
    // on = 0.35, floor = 0.05, off = 0.06. The onset is at index 7 (0.4); the run is followed back
    // while the earlier level is above 0.05 and not above the later one: to index 3 (0.06).
    auto t = makeEnvelopeTrack();
    appendEnvelopeLevels (t, { 0.0f, 0.2f, 0.03f, 0.06f, 0.1f, 0.2f, 0.3f, 0.4f, 0.8f, 0.5f, 0.3f, 0.2f, 0.05f, 0.0f });
    const auto events = extractNoteEvents (t, 1.0f, {});
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].start, 3);
    EXPECT_EQ (events[0].end, 12); // first level at or below the release threshold
    EXPECT_EQ (events[0].frequencyHz, 0.0f);

    // A dip in the run stops the walk: 0.25 after 0.3 is a fall going backwards from the onset.
    auto dip = makeEnvelopeTrack();
    appendEnvelopeLevels (dip, { 0.0f, 0.1f, 0.3f, 0.25f, 0.4f, 0.2f, 0.0f, 0.0f });
    const auto dipEvents = extractNoteEvents (dip, 1.0f, {});
    ASSERT_EQ (dipEvents.size(), 1u);
    EXPECT_EQ (dipEvents[0].start, 3);
    EXPECT_EQ (dipEvents[0].end, 6);
}

TEST (NoteEnvelope, EndAndReArmRules)
{
    // Two crossings of the onset threshold without reaching the release threshold are one note,
    // which never ends before the track does.
    auto sustained = makeEnvelopeTrack();
    appendEnvelopeLevels (sustained, { 0.0f, 0.5f, 0.2f, 0.5f, 0.1f, 0.6f, 0.07f, 0.4f });
    const auto one = extractNoteEvents (sustained, 1.0f, {});
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].start, 1);
    EXPECT_EQ (one[0].end, 8);

    // Falling to the release threshold (0.06 inclusive) re-arms; the next rise is a second note,
    // whose rising run reaches back to the re-arming sample, where the first note ended.
    auto rearmed = makeEnvelopeTrack();
    appendEnvelopeLevels (rearmed, { 0.0f, 0.5f, 0.2f, 0.06f, 0.5f, 0.2f, 0.0f, 0.9f, 0.0f });
    const auto events = extractNoteEvents (rearmed, 1.0f, {});
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].start, 1);
    EXPECT_EQ (events[0].end, 3);
    EXPECT_EQ (events[1].start, 3);
    EXPECT_EQ (events[1].end, 6);
    EXPECT_EQ (events[2].start, 7);
    EXPECT_EQ (events[2].end, 8);
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_LE (events[i - 1].end, events[i].start);
}

TEST (NoteEnvelope, PitchIsTheUpperMedianBetween30And150Ms)
{
    auto t = makeEnvelopeTrack();
    appendEnvelopeSilence (t, 10);
    const auto start = appendEnvelopeNote (t, 0.0f, 400);
    // Values before 30 ms and from 150 ms on are outside the window and must not count.
    t.pitchHz[(size_t) start + 29] = 1000.0f;
    t.pitchHz[(size_t) start + 150] = 1000.0f;
    t.pitchHz[(size_t) start + 30] = 50.0f;
    t.pitchHz[(size_t) start + 60] = 70.0f;
    t.pitchHz[(size_t) start + 90] = 60.0f;
    t.pitchHz[(size_t) start + 149] = 40.0f;

    const auto events = extractNoteEvents (t, 1.0f, {});
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].start, start);
    EXPECT_EQ (events[0].frequencyHz, 60.0f); // sorted 40, 50, 60, 70: position 2

    // A pitch list shorter than the window is read only as far as it goes.
    t.pitchHz.resize ((size_t) start + 61);
    EXPECT_EQ (extractNoteEvents (t, 1.0f, {})[0].frequencyHz, 70.0f); // 50, 70: position 1
}

TEST (NoteEnvelope, RegisterCurvesNeedTwoNotes)
{
    auto t = makeEnvelopeTrack();
    appendEnvelopeSilence (t, 20);
    appendEnvelopeNote (t, 80.0f, 300);
    appendEnvelopeNote (t, 40.0f, 300);
    appendEnvelopeNote (t, 200.0f, 300);
    appendEnvelopeNote (t, 0.0f, 300); // no pitch: ignored

    const auto once = analyzeNoteEnvelopes ({ t }, 1.0f, {});
    EXPECT_FALSE (once.valid);
    for (const auto& c : once.curves)
        EXPECT_FALSE (c.valid);

    appendEnvelopeNote (t, 80.0f, 300);
    appendEnvelopeNote (t, 55.0f, 300); // 55 Hz belongs to the middle register
    const auto env = analyzeNoteEnvelopes ({ t }, 1.0f, {});
    ASSERT_TRUE (env.valid);
    EXPECT_FALSE (env.curves[0].valid);
    EXPECT_FALSE (env.curves[2].valid);

    const auto& c = env.curves[1];
    ASSERT_TRUE (c.valid);
    EXPECT_EQ (c.noteCount, 3);
    EXPECT_FLOAT_EQ (c.lengthMs, 500.0f);
    EXPECT_NEAR (c.attackMs, 9.0f, 1.0e-4f);
    EXPECT_EQ (*std::max_element (c.shape.begin(), c.shape.end()), 1.0f);

    // Point k samples the note at trunc(k * 500 / 127) ms; the note stops at 300 ms, so from
    // point 77 (303 ms) on the curve is silence.
    float largest = 0.0f;
    for (int k = 0; k < 128; ++k)
        largest = std::max (largest, k * 500 / 127 < 300 ? envelopeNoteLevel (k * 500 / 127) : 0.0f);
    for (int k = 0; k < 128; ++k)
    {
        const auto ms = k * 500 / 127;
        const auto expected = ms < 300 ? envelopeNoteLevel (ms) / largest : 0.0f;
        EXPECT_NEAR (c.shape[(size_t) k], expected, 1.0e-5f) << "point " << k;
    }
    EXPECT_GT (c.shape[76], 0.0f);
    EXPECT_EQ (c.shape[77], 0.0f);
}

TEST (NoteEnvelope, NotesAcrossTracksAndRatesShareCurves)
{
    // One note per track still adds up across tracks; a track without a rate adds nothing.
    auto a = makeEnvelopeTrack();
    appendEnvelopeSilence (a, 5);
    appendEnvelopeNote (a, 40.0f, 600);

    auto b = a;
    b.rateHz = 2000.0; // same samples at twice the rate: the 500 ms window spans 1000 samples
    auto noRate = a;
    noRate.rateHz = 0.0;

    EXPECT_FALSE (analyzeNoteEnvelopes ({ a, noRate }, 1.0f, {}).valid);

    const auto env = analyzeNoteEnvelopes ({ a, b, noRate }, 1.0f, {});
    ASSERT_TRUE (env.curves[0].valid);
    EXPECT_EQ (env.curves[0].noteCount, 2);
    EXPECT_NEAR (env.curves[0].attackMs, (9.0f + 4.5f) / 2.0f, 1.0e-4f);

    EnvelopeSettings three;
    three.minNotes = 3;
    EXPECT_FALSE (analyzeNoteEnvelopes ({ a, b }, 1.0f, three).valid);
}
