#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace korvath::monitor
{
/** One note's min/max outline: the first points after its onset. */
struct NoteWaveformSlot
{
    static constexpr int maxPoints = 128;

    bool active = false;
    bool truncated = false;
    int note = -1;
    int pointCount = 0;
    std::array<float, maxPoints> minValues {};
    std::array<float, maxPoints> maxValues {};
};

/** The message thread's copy of a capture, oldest slot first, the newest at the last index. */
struct NoteWaveformSnapshot
{
    static constexpr int numSlots = 8;

    int numPoints = 0;
    float windowMs = 0.0f;
    std::array<NoteWaveformSlot, numSlots> slots {};
};

/** Keeps min/max outlines of the first few hundred ms after each of the last eight note onsets.

    The audio thread writes (push, and prepare while no block runs); the message thread copies with
    getSnapshot and asks for a clear with requestReset. Every value the two threads share is atomic,
    and each slot carries a sequence counter that is odd while the audio thread changes it, so a
    snapshot retries a slot rather than mixing two notes in it. The audio thread never waits. */
class NoteWaveformCapture
{
public:
    static constexpr int numSlots = NoteWaveformSnapshot::numSlots;
    static constexpr int maxPoints = NoteWaveformSlot::maxPoints;

    NoteWaveformCapture() = default;
    NoteWaveformCapture (const NoteWaveformCapture&) = delete;
    NoteWaveformCapture& operator= (const NoteWaveformCapture&) = delete;

    /** Control thread, never while a block is processed. */
    void prepare (double newSampleRate, float newWindowMs, int maximumPoints);

    /** Audio thread. An onset offset in 0..n opens a new slot for the given note at that sample. */
    void push (const float* samples, int n, int onsetOffset, int note);

    /** Audio thread (or prepare): empties every slot. */
    void reset();

    /** Message thread: the ring is emptied at the start of the next push. */
    void requestReset() noexcept { resetRequested.store (true); }

    /** Message thread. */
    NoteWaveformSnapshot getSnapshot() const;

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    float getWindowMs() const noexcept { return windowMs.load (std::memory_order_relaxed); }
    int getNumPoints() const noexcept { return numPoints.load (std::memory_order_relaxed); }
    int getSamplesPerPoint() const noexcept { return samplesPerPoint; }

private:
    struct SharedSlot
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<bool> active { false };
        std::atomic<bool> truncated { false };
        std::atomic<int> note { -1 };
        std::atomic<int> pointCount { 0 };
        std::array<std::atomic<float>, maxPoints> minValues {};
        std::array<std::atomic<float>, maxPoints> maxValues {};
    };

    // Writer side of a slot change: the counter is odd between begin and end.
    static void beginWrite (SharedSlot&) noexcept;
    static void endWrite (SharedSlot&) noexcept;
    static bool readSlot (const SharedSlot&, NoteWaveformSlot&) noexcept;

    void write (const float* samples, int start, int end) noexcept;
    void openSlot (int note) noexcept;

    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<float> windowMs { 400.0f };
    std::atomic<int> numPoints { maxPoints };
    std::array<SharedSlot, numSlots> slots;
    std::atomic<int> currentSlot { numSlots - 1 };
    std::atomic<bool> resetRequested { false };

    // Audio thread only: the point being filled and a mirror of the current slot's state.
    int samplesPerPoint = 1;
    int sampleInPoint = 0;
    float pointMin = 0.0f;
    float pointMax = 0.0f;
    bool currentActive = false;
    int currentPointCount = 0;
};
} // namespace korvath::monitor
