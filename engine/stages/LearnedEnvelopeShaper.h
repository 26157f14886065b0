#pragma once

#include "engine/records/LearnedData.h"

namespace korvath::dsp
{
/** Shapes the sub layer's level per sample: the source's own contour, or while a note plays and a learned
    curve is chosen, the learned note shape, cross-fading back to the contour over its last quarter. */
struct LearnedEnvelopeShaper
{
    double sampleRate = 48000.0;
    float msPerSample = 1000.0f / 48000.0f;
    const learn::EnvelopeCurve* curve = nullptr;
    float positionMs = 0.0f;
    bool noteActive = false;
    float peak = 0.0f;
    float peakDecay = 0.9999f;
    float onThreshold = 0.15f;
    float offThreshold = 0.05f;

    void prepare (double newSampleRate, float peakDecayMs, float newOnThreshold, float newOffThreshold) noexcept;

    /** One sample: body level a against reference r; returns 0..1. */
    float step (float a, float r) noexcept;

    /** A block of body levels against one reference, exactly as step per sample. Writes each sample's
        value to values unless it is null (it may not overlap a); returns the last sample's value, 0 for
        an empty block. */
    float process (const float* a, int n, float r, float* values) noexcept;

private:
    float startPositionMs() const noexcept;
    float learnedValue() const noexcept;
    float processContour (const float* a, int n, float r, float* values) noexcept;
};
} // namespace korvath::dsp
