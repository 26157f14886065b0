#pragma once

#include "engine/records/LearnedData.h"

#include <array>
#include <atomic>
#include <mutex>

namespace korvath::dsp
{
/** Hands learned data from the message thread to the audio thread without a lock: three copies, one
    owned by each side and one in between, whose index is swapped atomically. The writer never touches
    the copy the reader holds, however many writes arrive within one audio block; the reader picks up
    the newest complete write at its next acquire. One reader thread; writers are serialised by a lock
    that only they take, so a host restoring state off the message thread cannot corrupt a copy. */
template <typename Value>
class LearnedHandover
{
public:
    /** Writer side; never called on the audio thread. */
    void publish (const Value& value)
    {
        const std::lock_guard<std::mutex> writing (writerLock);
        slots[(size_t) writerSlot] = value;
        writerSlot = middle.exchange (writerSlot | freshFlag, std::memory_order_acq_rel) & slotMask;
    }

    /** Reader side: takes the newest published copy, if there is one, and returns the reader's copy,
        which stays unchanged until the reader's next acquire. */
    const Value& acquire() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & freshFlag) != 0)
            readerSlot = middle.exchange (readerSlot, std::memory_order_acq_rel) & slotMask;
        return slots[(size_t) readerSlot];
    }

private:
    static constexpr int slotMask = 3;
    static constexpr int freshFlag = 4;

    std::array<Value, 3> slots {};
    std::atomic<int> middle { 1 };
    std::mutex writerLock;
    int writerSlot = 2;
    int readerSlot = 0;
};

/** A learned envelope the stages may use: every curve marked valid has a finite, positive length and
    every point in 0..1. Envelopes from saved states and imported files must pass this before use. */
bool isAcceptableEnvelope (const learn::LearnedEnvelope& envelope) noexcept;

/** Correction values are limited to -3..+3 dB by the capture page and the saved state; a curve with
    any value outside that range, or a non-finite one, is refused. */
bool isAcceptableCorrectionCurve (const learn::CorrectionCurve& curve) noexcept;
} // namespace korvath::dsp
