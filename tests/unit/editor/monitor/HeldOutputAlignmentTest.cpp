#include "editor/monitor/HeldOutputAlignment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using korvath::monitor::NoteWaveformCapture;
using korvath::monitor::NoteWaveformSnapshot;
using korvath::ui::HeldOutputAlignment;

namespace
{
struct OutputCapture
{
    OutputCapture() { capture->prepare (48000.0, 400.0f, 128); }

    /** A block of a constant level: with an onset it starts a new note. */
    void play (float level, int samples, int note = -1)
    {
        std::vector<float> block ((size_t) samples, level);
        capture->push (block.data(), samples, note >= 0 ? 0 : -1, note);
    }

    std::unique_ptr<NoteWaveformCapture> capture = std::make_unique<NoteWaveformCapture>();
};

/** Every drawn output slot continues the output slot taken with the frozen input; the count is how many are drawn. */
int checkPairedWith (const NoteWaveformSnapshot& frozen, const NoteWaveformSnapshot& drawn)
{
    int active = 0;
    for (size_t i = 0; i < frozen.slots.size(); ++i)
        if (drawn.slots[i].active)
        {
            ++active;
            EXPECT_TRUE (HeldOutputAlignment::continues (frozen.slots[i], drawn.slots[i])) << "slot " << i;
        }
    return active;
}
} // namespace

TEST (HeldOutputAlignment, OutputStaysOnTheNotesOfTheHeldInput)
{
    // The same note three times at different levels: only the outlines tell the onsets apart.
    for (const bool repeatedNote : { false, true })
    {
        SCOPED_TRACE (repeatedNote);
        OutputCapture output;
        HeldOutputAlignment alignment;
        const auto note = [repeatedNote] (int n) { return repeatedNote ? 40 : n; };

        output.play (0.1f, 3000, note (30));
        output.play (0.2f, 3000, note (31));
        output.play (0.3f, 1000, note (32));
        const auto frozen = alignment.update (output.capture->getSnapshot(), false);
        EXPECT_EQ (checkPairedWith (frozen, frozen), 3);

        // Held, the newest note keeps filling: nothing shifts, and the output gains points.
        output.play (0.3f, 2000);
        const auto grown = alignment.update (output.capture->getSnapshot(), true);
        EXPECT_EQ (checkPairedWith (frozen, grown), 3);
        EXPECT_GT (grown.slots[7].pointCount, frozen.slots[7].pointCount);

        // Two new onsets between ticks, then one more: the live ring moved on by three slots.
        output.play (0.4f, 1500, note (33));
        output.play (0.5f, 1500, note (34));
        const auto shifted = alignment.update (output.capture->getSnapshot(), true);
        EXPECT_EQ (checkPairedWith (frozen, shifted), 3);
        EXPECT_EQ (shifted.slots[7].pointCount, grown.slots[7].pointCount);
        EXPECT_TRUE (shifted.slots[7].truncated);

        output.play (0.6f, 1500, note (35));
        EXPECT_EQ (checkPairedWith (frozen, alignment.update (output.capture->getSnapshot(), true)), 3);

        // Eight more onsets push the held notes out of the ring, one per tick and then several
        // between two ticks: each held cell keeps the output of its own note as it was last seen.
        const auto beforeLeaving = alignment.update (output.capture->getSnapshot(), true);
        for (int i = 0; i < 12; ++i)
        {
            output.play (0.7f, 300, note (36 + i));
            if (i < 3 || i > 9)
            {
                const auto drawn = alignment.update (output.capture->getSnapshot(), true);
                EXPECT_EQ (checkPairedWith (frozen, drawn), 3) << i;
                for (size_t s = 5; s < 8; ++s)
                    EXPECT_EQ (drawn.slots[s].pointCount, beforeLeaving.slots[s].pointCount) << i;
            }
        }

        // Released: the live output is drawn as it is.
        const auto live = output.capture->getSnapshot();
        const auto released = alignment.update (live, false);
        for (size_t i = 0; i < live.slots.size(); ++i)
            EXPECT_EQ (released.slots[i].note, live.slots[i].note);
    }
}

TEST (HeldOutputAlignment, ACaptureResetWhileHeldKeepsTheHeldOutputsAndPairsNoLaterNote)
{
    // A host that prepares the processor again empties the capture under a held strip.
    OutputCapture output;
    HeldOutputAlignment alignment;
    output.play (0.2f, 3000, 28);
    output.play (0.3f, 3000, 31);
    const auto frozen = alignment.update (output.capture->getSnapshot(), false);

    output.capture->requestReset();
    output.play (0.0f, 100);
    EXPECT_EQ (checkPairedWith (frozen, alignment.update (output.capture->getSnapshot(), true)), 2);

    // New notes after the reset, even the held notes played again, are no notes of the held input.
    output.play (0.4f, 3000, 28);
    output.play (0.4f, 3000, 31);
    EXPECT_EQ (checkPairedWith (frozen, alignment.update (output.capture->getSnapshot(), true)), 2);
}

TEST (HeldOutputAlignment, OnsetsBetweenSnapshots)
{
    NoteWaveformSnapshot empty, one, two;
    one.slots[7].active = true;
    one.slots[7].note = 40;
    two.slots[6] = one.slots[7];
    two.slots[7].active = true;
    two.slots[7].note = 41;

    EXPECT_EQ (HeldOutputAlignment::onsetsBetween (empty, empty), 0);
    EXPECT_EQ (HeldOutputAlignment::onsetsBetween (empty, one), 1);
    EXPECT_EQ (HeldOutputAlignment::onsetsBetween (one, two), 1);
    EXPECT_EQ (HeldOutputAlignment::onsetsBetween (empty, two), 2);
    EXPECT_EQ (HeldOutputAlignment::onsetsBetween (two, empty), 8); // cleared
    EXPECT_EQ (HeldOutputAlignment::onsetsBetween (two, one), 8);
}
