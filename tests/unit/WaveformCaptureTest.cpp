/*
 * Exercises NoteWaveformCapture, which takes audio blocks through push together with an onset
 * offset and a note number. It reduces each run of samples to min/max points and keeps a ring of
 * per-note slots, which getSnapshot copies out with the newest note at slots[7]. prepare fixes the
 * rate, the window and the point count, while requestReset is asked for from the reading side. The
 * cases pin how a block is split at an onset, when a slot counts as truncated, which onsets are
 * ignored, and that push allocates nothing. They also check that a snapshot taken on another
 * thread never shows one slot holding two notes' samples.
 */
#include "engine/monitor/NoteWaveformCapture.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using korvath::monitor::NoteWaveformCapture;
using korvath::monitor::NoteWaveformSnapshot;

namespace
{
/** Captures are large; keep them off the test stack. */
std::unique_ptr<NoteWaveformCapture> preparedCapture (double rate = 48000.0)
{
    auto c = std::make_unique<NoteWaveformCapture>();
    // A 400 ms window with at most 128 points, so at the default 48 kHz each point covers 19200 /
    // 128 = 150 samples, the figure the later tests count in.
    c->prepare (rate, 400.0f, 128);
    return c;
}

void pushConstant (NoteWaveformCapture& c, float value, int n, int onset, int note)
{
    // With n of 0 the block is empty and push receives a length of 0, which the truncation test
    // uses to open a note that has no samples.
    std::vector<float> block ((size_t) n, value);
    c.push (block.data(), n, onset, note);
}

int activeSlotCount (const NoteWaveformSnapshot& s)
{
    int count = 0;
    for (const auto& slot : s.slots)
        count += slot.active ? 1 : 0;
    return count;
}
} // namespace

TEST (WaveformCaptureTest, PreparedWindowAndPointsPerSampleRate)
{
    // Each expected perPoint is the window in samples divided by the point count, rounded down:
    // 44100 × 0.4 = 17640, and 17640 / 128 = 137.8 gives 137. A rate of zero or below falls back
    // to 48000, and maxPoints is held to 1..128. A window too short for one sample per point, such
    // as 1 ms = 48 samples, still gives 1.
    struct Case { double rate; float windowMs; int maxPoints; int points; int perPoint; double rateUsed; };
    const Case cases[] = {
        { 48000.0, 400.0f, 128, 128, 150, 48000.0 },
        { 44100.0, 400.0f, 128, 128, 137, 44100.0 },
        { 8000.0, 400.0f, 128, 128, 25, 8000.0 },
        { 192000.0, 400.0f, 128, 128, 600, 192000.0 },
        { 0.0, 400.0f, 128, 128, 150, 48000.0 },
        { -44100.0, 400.0f, 128, 128, 150, 48000.0 },
        { 48000.0, 400.0f, 1, 1, 19200, 48000.0 },
        { 48000.0, 400.0f, 0, 1, 19200, 48000.0 },
        { 48000.0, 400.0f, 1000, 128, 150, 48000.0 },
        { 48000.0, 1.0f, 128, 128, 1, 48000.0 },
        { 48000.0, 0.0f, 128, 128, 1, 48000.0 },
    };

    for (const auto& c : cases)
    {
        // Failures are labelled by rate only, so the cases that share 48000 are told apart by
        // their order.
        SCOPED_TRACE (c.rate);
        NoteWaveformCapture capture;
        capture.prepare (c.rate, c.windowMs, c.maxPoints);
        EXPECT_EQ (capture.getNumPoints(), c.points);
        EXPECT_EQ (capture.getSamplesPerPoint(), c.perPoint);
        EXPECT_EQ (capture.getSampleRate(), c.rateUsed);

        const auto snapshot = capture.getSnapshot();
        EXPECT_EQ (snapshot.numPoints, c.points);
        // The snapshot reports the windowMs that was requested, even 0, and not one recomputed
        // from the clamped figures.
        EXPECT_EQ (snapshot.windowMs, c.windowMs);
        EXPECT_EQ (activeSlotCount (snapshot), 0);
    }
}

TEST (WaveformCaptureTest, FirstOnsetLandsNewestAndPointsComplete)
{
    auto c = preparedCapture();

    // Before any onset nothing is recorded.
    pushConstant (*c, 0.5f, 512, -1, -1);
    EXPECT_EQ (activeSlotCount (c->getSnapshot()), 0);

    // 149 samples, one short of a 150-sample point, running from -100 to 48, so the point cannot
    // complete until one more sample arrives.
    std::vector<float> ramp (149);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i - 100.0f;
    c->push (ramp.data(), 149, 0, 40);

    auto s = c->getSnapshot();
    EXPECT_EQ (activeSlotCount (s), 1);
    EXPECT_TRUE (s.slots[7].active);
    EXPECT_EQ (s.slots[7].note, 40);
    // The onset opened the newest slot, but 149 samples do not yet make a point.
    EXPECT_EQ (s.slots[7].pointCount, 0);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_FALSE (s.slots[(size_t) i].active);
        EXPECT_EQ (s.slots[(size_t) i].note, -1);
    }

    const float last = 7.0f;
    // The 150th sample completes point 0; 7 lies inside the ramp's range, so min and max stay -100
    // and 48.
    c->push (&last, 1, -1, 40);
    s = c->getSnapshot();
    EXPECT_EQ (s.slots[7].pointCount, 1);
    EXPECT_EQ (s.slots[7].minValues[0], -100.0f);
    EXPECT_EQ (s.slots[7].maxValues[0], 48.0f);

    // The slot holds 128 points and then ignores the rest of the note.
    pushConstant (*c, 0.25f, 150 * 200, -1, 40);
    s = c->getSnapshot();
    // 30000 samples would make 200 points; the count stops at 128, the last one written with 0.25,
    // and filling up is not truncation.
    EXPECT_EQ (s.slots[7].pointCount, 128);
    EXPECT_EQ (s.slots[7].maxValues[127], 0.25f);
    EXPECT_FALSE (s.slots[7].truncated);
}

TEST (WaveformCaptureTest, OnsetInsideABlockSplitsItBetweenSlots)
{
    auto c = preparedCapture();
    // Samples 0..299 are 1.0 and 300..399 are -1.0, so each note's points show which side of the
    // split they came from.
    std::vector<float> block (400, 1.0f);
    std::fill (block.begin() + 300, block.end(), -1.0f);

    // Note 40 opens with 300 samples, two full points.
    c->push (block.data(), 300, 0, 40);
    // Offset 300 sends the first 300 samples to note 40, four points of 1.0, and moves it down to
    // slot 6, truncated because it ended before 128 points. Note 41 then starts with the 100
    // samples of -1.0, under one point.
    c->push (block.data(), 400, 300, 41);

    const auto s = c->getSnapshot();
    EXPECT_EQ (s.slots[6].note, 40);
    EXPECT_EQ (s.slots[6].pointCount, 4);
    EXPECT_TRUE (s.slots[6].truncated);
    EXPECT_EQ (s.slots[6].maxValues[3], 1.0f);
    EXPECT_EQ (s.slots[7].note, 41);
    EXPECT_FALSE (s.slots[7].truncated);
    EXPECT_EQ (s.slots[7].pointCount, 0);

    // An onset at n: the whole block goes to the previous note, and the new slot opens empty.
    c->push (block.data(), 400, 400, -1);
    const auto t = c->getSnapshot();
    // Note 41 had 100 samples, and the 400 more make 500: three points of 150 with 50 left over.
    // The new slot keeps note -1 as passed.
    EXPECT_EQ (t.slots[6].note, 41);
    EXPECT_EQ (t.slots[6].pointCount, 3);
    EXPECT_TRUE (t.slots[6].truncated);
    EXPECT_TRUE (t.slots[7].active);
    EXPECT_EQ (t.slots[7].note, -1);
    EXPECT_EQ (t.slots[7].pointCount, 0);
}

TEST (WaveformCaptureTest, SlotOrderAndOverwriteAfterNineOnsets)
{
    auto c = preparedCapture();
    // Each note gets 300 samples of its own number, two points, so the minima identify which note
    // a slot holds.
    for (int note = 30; note < 39; ++note)
        pushConstant (*c, (float) note, 300, 0, note);

    const auto s = c->getSnapshot();
    EXPECT_EQ (activeSlotCount (s), 8);
    for (int i = 0; i < 8; ++i)
    {
        // Nine onsets for eight slots: the oldest survivor sits at index 0 and the newest at 7.
        EXPECT_EQ (s.slots[(size_t) i].note, 31 + i) << "note 30 was overwritten by the ninth onset";
        EXPECT_EQ (s.slots[(size_t) i].pointCount, 2);
        EXPECT_EQ (s.slots[(size_t) i].minValues[1], (float) (31 + i));
    }
}

TEST (WaveformCaptureTest, TruncatedOnlyWhenTheNextOnsetCutsASlotShort)
{
    struct Case { int pointsBeforeOnset; bool truncated; };
    // 0 points (an onset on an empty block) and 127 points count as cut short; 128 fills the slot,
    // and 130 is capped at 128, so neither of these is truncated.
    for (auto k : { Case { 50, true }, Case { 0, true }, Case { 127, true }, Case { 128, false }, Case { 130, false } })
    {
        SCOPED_TRACE (k.pointsBeforeOnset);
        auto c = preparedCapture();
        // 150 samples per point at 48 kHz, so this pushes exactly pointsBeforeOnset points.
        pushConstant (*c, 0.1f, 150 * k.pointsBeforeOnset, 0, 40);
        pushConstant (*c, 0.2f, 10, 0, 41);

        const auto s = c->getSnapshot();
        EXPECT_EQ (s.slots[6].pointCount, std::min (k.pointsBeforeOnset, 128));
        EXPECT_EQ (s.slots[6].truncated, k.truncated);
        EXPECT_FALSE (s.slots[7].truncated);
    }
}

TEST (WaveformCaptureTest, OnsetOutsideTheBlockIsNoOnset)
{
    // -1 and -100 lie below the block and 301 lies past the 300-sample block; an offset equal to
    // the length does count, as the split test shows.
    for (int onset : { -1, -100, 301 })
    {
        SCOPED_TRACE (onset);
        auto c = preparedCapture();
        pushConstant (*c, 0.3f, 300, 0, 40);
        pushConstant (*c, 0.6f, 300, onset, 41);

        const auto s = c->getSnapshot();
        EXPECT_EQ (activeSlotCount (s), 1);
        EXPECT_EQ (s.slots[7].note, 40);
        // All 600 samples stay with note 40: four points, the third (samples 300..449) made of
        // 0.6.
        EXPECT_EQ (s.slots[7].pointCount, 4);
        EXPECT_EQ (s.slots[7].maxValues[2], 0.6f);
    }
}

TEST (WaveformCaptureTest, RequestedResetEmptiesSnapshotsUntilTheNextPushClearsTheRing)
{
    auto c = preparedCapture();
    for (int note = 40; note < 43; ++note)
        pushConstant (*c, 0.5f, 300, 0, note);
    // The reset checks below start from three occupied slots.
    ASSERT_EQ (activeSlotCount (c->getSnapshot()), 3);

    c->requestReset();
    auto s = c->getSnapshot();
    // Right after requestReset, before any push, the snapshot already shows no slots, while the
    // prepared shape is kept.
    EXPECT_EQ (activeSlotCount (s), 0);
    EXPECT_EQ (s.numPoints, 128);
    EXPECT_EQ (s.windowMs, 400.0f);

    // The push clears before writing: the continuing note has no slot, and the next onset opens slot 0.
    pushConstant (*c, 0.5f, 300, -1, 42);
    EXPECT_EQ (activeSlotCount (c->getSnapshot()), 0);
    pushConstant (*c, 0.5f, 300, 0, 50);
    s = c->getSnapshot();
    EXPECT_EQ (activeSlotCount (s), 1);
    EXPECT_EQ (s.slots[7].note, 50);

    // A prepare also empties the ring and drops a pending request.
    c->requestReset();
    // prepare at another rate runs between the request and the next push; the push that follows
    // records note 51 as the newest slot.
    c->prepare (44100.0, 400.0f, 128);
    pushConstant (*c, 0.5f, 300, 0, 51);
    EXPECT_EQ (c->getSnapshot().slots[7].note, 51);
}

TEST (WaveformCaptureTest, PushAllocatesNothingAndSurvivesEdgeBlocks)
{
    auto c = preparedCapture (8000.0);
    std::vector<float> block (4096, 0.5f);
    // Constructed after the capture and the block exist, so only the calls below fall inside its
    // scope.
    const korvath::test::ScopedAllocationCounter allocations;

    c->push (block.data(), 0, 0, 40);
    c->push (block.data(), 0, -1, 40);
    // A one-sample block whose onset offset equals its length, together with a note change.
    c->push (block.data(), 1, 1, 41);
    for (int i = 0; i < 100; ++i)
        c->push (block.data(), 4096, i % 3 == 0 ? i % 4096 : -1, 40 + i % 5);
    c->requestReset();
    c->push (block.data(), 4096, 0, 40);

    EXPECT_EQ (allocations.count(), 0);
}

TEST (WaveformCaptureTest, SnapshotOnAnotherThreadNeverMixesNotesInASlot)
{
    // Each note's samples carry the note number, so a slot whose points disagree with its note was torn.
    auto c = preparedCapture (8000.0);
    std::atomic<bool> done { false };

    // Pushes 60000 blocks of 64 samples at 8 kHz (25 samples per point); every seventh block has
    // an onset at a different offset.
    std::thread audio ([&]
    {
        std::vector<float> block (64);
        int note = 0;
        for (int i = 0; i < 60000; ++i)
        {
            const auto onset = i % 7 == 0 ? (i / 7) % 64 : -1;
            if (onset >= 0)
                ++note;
            for (int k = 0; k < 64; ++k)
                block[(size_t) k] = (float) (onset >= 0 && k < onset ? note - 1 : note);
            c->push (block.data(), 64, onset, note);
        }
        done.store (true);
    });

    int snapshots = 0, checkedSlots = 0, mixed = 0;
    while (! done.load())
    {
        const auto s = c->getSnapshot();
        // Every fiftieth snapshot also requests a reset, so resets race with the pushes too.
        if (++snapshots % 50 == 0)
            c->requestReset();

        for (const auto& slot : s.slots)
        {
            if (! slot.active)
                continue;
            ++checkedSlots;
            // A point is torn if its min or max differs from its slot's note number.
            for (int p = 0; p < slot.pointCount; ++p)
                if (slot.minValues[(size_t) p] != (float) slot.note || slot.maxValues[(size_t) p] != (float) slot.note)
                    ++mixed;
        }
    }
    audio.join();

    EXPECT_GT (snapshots, 0);
    EXPECT_EQ (mixed, 0);
    SUCCEED() << checkedSlots << " slots checked";
}
