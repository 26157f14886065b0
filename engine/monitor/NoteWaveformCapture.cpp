/*
 * Records a min/max outline of the audio after each note onset into a ring of slots, and lets
 * other threads copy them. Each slot is guarded by a sequence counter. The writer makes it odd
 * before changing fields and even afterwards, and readSlot accepts a copy only if the counter was
 * even and unchanged across it. push handles pending resets and onsets, write fills the current
 * slot one completed point at a time, and getSnapshot copies the ring oldest first.
 */
#include "engine/monitor/NoteWaveformCapture.h"

#include <algorithm>
#include <cmath>

namespace korvath::monitor
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// A snapshot that keeps losing the race against the writer shows the slot empty for one frame.
constexpr int maxReadAttempts = 64;
} // namespace

void NoteWaveformCapture::beginWrite (SharedSlot& slot) noexcept
{
    // The counter goes odd first; the release fence orders it ahead of the relaxed stores that
    // follow.
    slot.sequence.store (slot.sequence.load (relaxed) + 1, relaxed);
    std::atomic_thread_fence (std::memory_order_release);
}

void NoteWaveformCapture::endWrite (SharedSlot& slot) noexcept
{
    slot.sequence.store (slot.sequence.load (relaxed) + 1, std::memory_order_release);
}

bool NoteWaveformCapture::readSlot (const SharedSlot& slot, NoteWaveformSlot& out) noexcept
{
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        const auto before = slot.sequence.load (std::memory_order_acquire);
        // An odd counter means a write is under way; the attempt is spent and retried.
        if ((before & 1u) != 0)
            continue;

        out.active = slot.active.load (relaxed);
        out.truncated = slot.truncated.load (relaxed);
        out.note = slot.note.load (relaxed);
        // Clamped so that indexing by pointCount stays within the arrays.
        out.pointCount = std::clamp (slot.pointCount.load (relaxed), 0, maxPoints);
        for (int i = 0; i < maxPoints; ++i)
        {
            out.minValues[(size_t) i] = slot.minValues[(size_t) i].load (relaxed);
            out.maxValues[(size_t) i] = slot.maxValues[(size_t) i].load (relaxed);
        }

        std::atomic_thread_fence (std::memory_order_acquire);
        // An unchanged even counter means no write overlapped the copy.
        if (slot.sequence.load (relaxed) == before)
            return true;
    }

    return false;
}

void NoteWaveformCapture::prepare (double newSampleRate, float newWindowMs, int maximumPoints)
{
    const auto rate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // Counts below 2 become 1.
    auto points = std::min (maximumPoints, maxPoints);
    if (points < 2)
        points = 1;

    const auto windowSamples = std::llround ((double) newWindowMs * rate * 0.001);
    // For example, 100 ms at 48 kHz over 200 points gives 4800 / 200 = 24 samples per point; fewer
    // than 2 becomes 1, and the value is capped at 2^30.
    const auto perPoint = windowSamples / points;

    sampleRate.store (rate);
    windowMs.store (newWindowMs);
    numPoints.store (points);
    samplesPerPoint = perPoint < 2 ? 1 : (int) std::min<long long> (perPoint, 1 << 30);

    reset();
    // reset has just run, so an earlier request is dropped.
    resetRequested.store (false);
}

void NoteWaveformCapture::reset()
{
    for (auto& slot : slots)
    {
        beginWrite (slot);
        slot.active.store (false, relaxed);
        slot.truncated.store (false, relaxed);
        slot.note.store (-1, relaxed);
        slot.pointCount.store (0, relaxed);
        endWrite (slot);
    }

    // Set to the last slot so that the first openSlot writes slot 0.
    currentSlot.store (numSlots - 1);
    sampleInPoint = 0;
    currentActive = false;
    currentPointCount = 0;
}

void NoteWaveformCapture::openSlot (int note) noexcept
{
    const auto next = (currentSlot.load (relaxed) + 1) % numSlots;
    auto& slot = slots[(size_t) next];

    beginWrite (slot);
    slot.active.store (true, relaxed);
    slot.truncated.store (false, relaxed);
    slot.note.store (note, relaxed);
    slot.pointCount.store (0, relaxed);
    endWrite (slot);

    // The slot is fully initialised before the release store makes it current.
    currentSlot.store (next, std::memory_order_release);
    sampleInPoint = 0;
    currentActive = true;
    currentPointCount = 0;
}

void NoteWaveformCapture::write (const float* samples, int start, int end) noexcept
{
    // Before the first onset no slot is open and samples are ignored; once all points are filled,
    // the rest of the note is ignored too.
    if (! currentActive || start >= end)
        return;

    const auto points = numPoints.load (relaxed);
    auto& slot = slots[(size_t) currentSlot.load (relaxed)];

    // The point being filled lives in locals while its samples are scanned, a run of samples at a time.
    auto i = start;
    while (i < end && currentPointCount < points)
    {
        auto lo = pointMin, hi = pointMax;
        if (sampleInPoint == 0)
            lo = hi = samples[i];

        // With 24 samples per point, 20 already in the point and 10 new samples, the run takes 4
        // and publishes the point, then starts the next with 6 and leaves it pending.
        const auto runEnd = std::min (end, i + std::max (1, samplesPerPoint - sampleInPoint));
        for (auto k = sampleInPoint == 0 ? i + 1 : i; k < runEnd; ++k)
        {
            lo = std::min (lo, samples[k]);
            hi = std::max (hi, samples[k]);
        }

        pointMin = lo;
        pointMax = hi;
        sampleInPoint += runEnd - i;
        i = runEnd;

        if (sampleInPoint < samplesPerPoint)
            break;

        // Only completed points are published; the one still filling stays in pointMin / pointMax.
        beginWrite (slot);
        slot.minValues[(size_t) currentPointCount].store (pointMin, relaxed);
        slot.maxValues[(size_t) currentPointCount].store (pointMax, relaxed);
        slot.pointCount.store (++currentPointCount, relaxed);
        endWrite (slot);
        sampleInPoint = 0;
    }
}

void NoteWaveformCapture::push (const float* samples, int n, int onsetOffset, int note)
{
    if (resetRequested.exchange (false))
        reset();

    // An offset outside 0..n means this block has no onset.
    if (onsetOffset < 0 || onsetOffset > n)
    {
        write (samples, 0, n);
        return;
    }

    write (samples, 0, onsetOffset);

    // A note cut off before its points filled is marked truncated.
    if (currentActive && currentPointCount < numPoints.load (relaxed))
    {
        auto& slot = slots[(size_t) currentSlot.load (relaxed)];
        beginWrite (slot);
        slot.truncated.store (true, relaxed);
        endWrite (slot);
    }

    openSlot (note);
    write (samples, onsetOffset, n);
}

NoteWaveformSnapshot NoteWaveformCapture::getSnapshot() const
{
    NoteWaveformSnapshot snapshot;
    snapshot.numPoints = numPoints.load (relaxed);
    snapshot.windowMs = windowMs.load (relaxed);

    // While a reset is pending, no slot is read.
    if (resetRequested.load())
        return snapshot;

    // An onset during the copy moves the ring; copy again so the order matches one moment.
    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        const auto current = currentSlot.load (std::memory_order_acquire);

        // Snapshot slot i is the i-th oldest, with the current slot last; a slot whose read keeps
        // failing is left empty.
        for (int i = 0; i < numSlots; ++i)
            if (! readSlot (slots[(size_t) ((current + 1 + i) % numSlots)], snapshot.slots[(size_t) i]))
                snapshot.slots[(size_t) i] = {};

        if (currentSlot.load (std::memory_order_acquire) == current)
            break;
    }

    return snapshot;
}
} // namespace korvath::monitor
