#pragma once

#include "engine/monitor/NoteWaveformCapture.h"

namespace korvath::ui
{
/** Keeps the output outlines drawn over a frozen input snapshot on the notes they belong to.

    While the input outlines are held, the output capture moves on: each new onset shifts its ring by
    one slot, so its slot i would soon hold a later note than the frozen input slot i. Each tick this
    counts the onsets since the previous output snapshot by finding where the new ring continues the
    old one, and shifts the live output back by all onsets since the hold began. A slot whose note has
    left the ring keeps the outline it had when last seen: it was complete (or cut short) long before
    eight later onsets pushed it out. */
class HeldOutputAlignment
{
public:
    /** Call once per tick with the live output snapshot and whether the input snapshot was held this
        tick; returns the output slots that belong to the input snapshot's slots. */
    const monitor::NoteWaveformSnapshot& update (const monitor::NoteWaveformSnapshot& liveOutput, bool inputHeld);

    /** How many onsets separate two snapshots of one capture: the smallest shift s such that every slot
        of `later` below 8 - s continues slot j + s of `earlier`; 8 when none does. */
    static int onsetsBetween (const monitor::NoteWaveformSnapshot& earlier, const monitor::NoteWaveformSnapshot& later) noexcept;

    /** Whether `later` can be the same note onset as `earlier`, seen again after more points arrived. */
    static bool continues (const monitor::NoteWaveformSlot& earlier, const monitor::NoteWaveformSlot& later) noexcept;

private:
    monitor::NoteWaveformSnapshot previous;
    monitor::NoteWaveformSnapshot aligned;
    int onsetsSinceHold = 0;
};
} // namespace korvath::ui
