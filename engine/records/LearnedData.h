#pragma once

#include "engine/records/NoteStatistic.h"

#include <array>
#include <vector>

namespace korvath::learn
{
/** One recorded section of mono input, with a min/max overview per bucket of samples. */
struct CaptureSegment
{
    /** Appends samples and extends the bucket overview; a partly filled bucket stays pending across calls.
        A bucket size of 0 or less appends the samples but leaves the overview untouched. */
    void append (const float* data, int count, int bucketSize);

    /** Empties the segment but keeps its memory, so that filling it again to the same length allocates nothing. */
    void clear() noexcept;

    // What an empty pending bucket holds: any sample replaces both.
    static constexpr float noPendingMin = 1.0e9f;
    static constexpr float noPendingMax = -1.0e9f;

    std::vector<float> samples;
    std::vector<float> bucketMin;
    std::vector<float> bucketMax;
    float pendingMin = noPendingMin;
    float pendingMax = noPendingMax;
    int pendingCount = 0;
};

/** A learned note envelope for one register. */
struct EnvelopeCurve
{
    static constexpr int numPoints = 128;

    std::array<float, numPoints> shape {};
    float lengthMs = 500.0f;
    float attackMs = 0.0f;
    int noteCount = 0;
    bool valid = false;
};

/** Three envelope curves by register: below 55 Hz, 55 Hz up to below 110 Hz, 110 Hz and above. */
struct LearnedEnvelope
{
    static constexpr int numCurves = 3;

    std::array<EnvelopeCurve, numCurves> curves {};
    bool valid = false;
};

/** Per-MIDI-note correction in dB for the harmonics and presence stages; an invalid curve means none. */
struct CorrectionCurve
{
    static constexpr int numNotes = 128;

    bool valid = false;
    std::array<float, numNotes> db {};
};

/** The outcome of one per-note analysis. */
struct LearnResult
{
    /** True when the result counts as an analysis: statistics present, some audio analysed and a reference level. */
    bool isUsable() const noexcept;

    double analyzedSeconds = 0.0;
    int lowestNote = 12;
    std::vector<monitor::NoteStatistic> noteStats;
    int observedLowNote = -1;
    int observedHighNote = -1;
    float medianObservedLevelDb = -120.0f;
    float referenceLevel = 0.0f;
    LearnedEnvelope envelope;
    std::vector<float> noteLoudnessSone;
    float modelMeanDeviationPhon = 0.0f;
    float modelMaxDeviationPhon = 0.0f;
    int modelMaxDeviationNote = -1;
    bool modelValid = false;
};
} // namespace korvath::learn
