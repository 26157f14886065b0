/*
 * Fixed constants shared by both generators; gateLow and gateHigh multiply the running level to
 * give where gateOpening starts and ends its 0-to-1 ramp, and needValue returns 0 below
 * minConfidence.
 */
#pragma once

namespace korvath::dsp
{
/** Fixed tuning shared by the sub synthesiser and the harmonics generator. */
struct GeneratorTuning
{
    float rangeHysteresisSemitones = 1.0f;
    float autoCrossoverSemitones = 7.0f;
    float minConfidence = 0.4f;
    float maxAddedLevel = 0.5f;
    float glideMs = 10.0f;
    float followerAttackMs = 5.0f;
    float followerReleaseMs = 60.0f;
    float clipThreshold = 0.999f;
    float levelAttackMs = 150.0f;
    float levelReleaseMs = 8000.0f;
    float gateLow = 0.05f;
    float gateHigh = 0.15f;
    float envelopeOnThreshold = 0.15f;
    float envelopeOffThreshold = 0.05f;
    float envelopePeakDecayMs = 700.0f;
    float voiceAttackMs = 2.0f;
    float voiceReleaseMs = 12.0f;
};
} // namespace korvath::dsp
