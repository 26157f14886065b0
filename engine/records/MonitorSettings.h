#pragma once

namespace korvath::monitor
{
/** Thresholds, weights and ranges that decide which analysis events count,
    how a note's level is formed and which notes are judged. */
struct MonitorSettings
{
    float windowSeconds = 300.0f;
    float floorDb = -72.0f;
    float lowBandWeight = 0.5f;
    float midBandWeight = 0.35f;
    float highBandWeight = 0.15f;
    float minObservedSeconds = 0.5f;
    float minNoteConfidence = 0.5f;
    float minEventConfidence = 0.4f;
    float harmonicWindowDb = 25.0f;
    int lowestNote = 12;
    int highestNote = 48;
    float assumedSplAt0Dbfs = 105.0f;
};
} // namespace korvath::monitor
