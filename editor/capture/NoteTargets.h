#pragma once

#include "engine/records/LearnedData.h"

#include <vector>

namespace korvath::ui
{
/** One note of a learned result, judged against the target loudness. */
struct NoteTarget
{
    bool observed = false;
    float phon = 0.0f;       // loudness at the note's median level
    float phonLow = 0.0f;    // at its 10th-percentile level
    float phonHigh = 0.0f;   // at its 90th-percentile level
    float correction = 0.0f; // phon, within -maxCutPhon..+maxBoostPhon
};

/** Per-note loudness, the target it is corrected towards and the corrections, from one learned result. */
struct NoteTargets
{
    bool valid = false;
    int lowestNote = 12;
    float targetPhon = 0.0f;
    float referenceLevel = 0.0f; // the result's, linear; handed on to the engine
    std::vector<NoteTarget> entries;
    float loudnessDeviationBefore = 0.0f; // RMS of (phon - target) over the observed notes
    float loudnessDeviationAfter = 0.0f;  // the same with the corrections applied
};

struct CorrectionLimits
{
    float maxBoostPhon = 3.0f;
    float maxCutPhon = 3.0f;
    float assumedSplAt0Dbfs = 105.0f; // dB SPL that a full-scale signal is taken to have
};

enum class TargetChoice
{
    Median,
    HighestNote
};

/** Loudness in phon of a note's three partials, each at its level plus levelOffsetDb. */
float noteLoudnessPhon (const monitor::NoteStatistic& stat, float frequencyHz, float levelOffsetDb,
                        const CorrectionLimits& limits) noexcept;

/** A difference from the target limited to -maxCutPhon..+maxBoostPhon; one that is not a number gives 0. */
float limitedCorrection (float difference, const CorrectionLimits& limits) noexcept;

/** The upper middle phon of the observed entries (the middle one for an odd count); 0 when none. */
float medianObservedPhon (const NoteTargets& targets);

/** Targets of an unusable result come back not valid and without entries. A note whose loudness is
    not a finite number cannot be judged: it counts as unobserved. */
NoteTargets computeNoteTargets (const learn::LearnResult& result, TargetChoice choice, int highestObservedNote,
                                const CorrectionLimits& limits);
} // namespace korvath::ui
