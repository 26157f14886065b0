#pragma once

#include "engine/records/LearnedData.h"

#include <vector>

namespace korvath::learn
{
/** The low-band level and detected pitch of one recorded segment, decimated to about 1 kHz. */
struct NoteEnvelopeTrack
{
    std::vector<float> levels;  // envelope-follower level, linear amplitude
    std::vector<float> pitchHz; // detected fundamental at the same instants, 0 where none
    double rateHz = 0.0;        // rate of both lists
};

/** One note found in a track: [start, end) in track samples and its pitch near the start (0 if none). */
struct NoteEvent
{
    int start = 0;
    int end = 0;
    float frequencyHz = 0.0f;
};

/** Thresholds of the note-envelope learner; the ratios scale with the performance's reference level. */
struct EnvelopeSettings
{
    float windowMs = 500.0f;
    float onsetRatio = 0.35f;
    float startRatio = 0.05f;
    float releaseRatio = 0.06f;
    float peakRatio = 0.25f;
    int minNotes = 2;
};

/** Cuts a track into note events, in time order. */
std::vector<NoteEvent> extractNoteEvents (const NoteEnvelopeTrack& track, float referenceLevel, const EnvelopeSettings& settings);

/** Averages the start of every clear note, normalised to its peak, into one curve per register. */
LearnedEnvelope analyzeNoteEnvelopes (const std::vector<NoteEnvelopeTrack>& tracks,
                                      float referenceLevel,
                                      const EnvelopeSettings& settings);
} // namespace korvath::learn
