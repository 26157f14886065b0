/*
 * Counts output onsets by matching consecutive output snapshots slot by slot. While the input is
 * held, it copies the live output into a kept snapshot, shifted up by the onsets counted since the
 * hold began.
 */
#include "editor/monitor/HeldOutputAlignment.h"

#include <algorithm>
#include <cstring>

namespace korvath::ui
{
using monitor::NoteWaveformSlot;
using monitor::NoteWaveformSnapshot;

bool HeldOutputAlignment::continues (const NoteWaveformSlot& earlier, const NoteWaveformSlot& later) noexcept
{
    if (earlier.active != later.active)
        return false;
    // Two empty slots count as the same, so an empty tail never breaks a match.
    if (! earlier.active)
        return true;

    // A slot only ever gains points and, once cut short, stays truncated; its stored points never change.
    const auto points = std::clamp (earlier.pointCount, 0, NoteWaveformSlot::maxPoints);
    return earlier.note == later.note
        && later.pointCount >= earlier.pointCount
        && (later.truncated || ! earlier.truncated)
        && std::memcmp (earlier.minValues.data(), later.minValues.data(), sizeof (float) * (size_t) points) == 0
        && std::memcmp (earlier.maxValues.data(), later.maxValues.data(), sizeof (float) * (size_t) points) == 0;
}

int HeldOutputAlignment::onsetsBetween (const NoteWaveformSnapshot& earlier, const NoteWaveformSnapshot& later) noexcept
{
    constexpr auto n = NoteWaveformSnapshot::numSlots;
    // Shift 0 is tried first. With one onset in between, later slots 0..6 match earlier slots
    // 1..7, and the result is 1.
    for (int shift = 0; shift < n; ++shift)
    {
        auto match = true;
        for (int j = 0; j + shift < n && match; ++j)
            match = continues (earlier.slots[(size_t) (j + shift)], later.slots[(size_t) j]);
        if (match)
            return shift;
    }
    return n;
}

const NoteWaveformSnapshot& HeldOutputAlignment::update (const NoteWaveformSnapshot& liveOutput, bool inputHeld)
{
    constexpr auto n = NoteWaveformSnapshot::numSlots;
    // When released, the count starts again at 0; while held, it grows and stops at n, where no
    // slot is copied.
    onsetsSinceHold = inputHeld ? std::min (n, onsetsSinceHold + onsetsBetween (previous, liveOutput)) : 0;
    previous = liveOutput;

    aligned.numPoints = liveOutput.numPoints;
    aligned.windowMs = liveOutput.windowMs;
    // With a count of 2, slots 2..7 take live slots 0..5, and slots 0 and 1 keep what they held
    // before.
    for (int i = onsetsSinceHold; i < n; ++i)
        aligned.slots[(size_t) i] = liveOutput.slots[(size_t) (i - onsetsSinceHold)];

    return aligned;
}
} // namespace korvath::ui
