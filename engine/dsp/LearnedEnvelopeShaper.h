#pragma once

#include "engine/learn/LearnedData.h"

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

private:
    float startPositionMs() const noexcept;
    float learnedValue() const noexcept;
};
} // namespace korvath::dsp
