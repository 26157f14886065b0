/*
 * Produces one envelope value per sample from a level a and a reference r. Their ratio opens a
 * note above onThreshold and closes it at offThreshold or below. While a note is active, a learned
 * curve is read at the elapsed time, fading over its last quarter into a contour of a against a
 * decaying peak. prepare clears the curve, so step yields only the contour until one is set.
 */
#include "engine/dsp/LearnedEnvelopeShaper.h"

#include <algorithm>
#include <cmath>

namespace korvath::dsp
{
namespace
{
constexpr int lastShapePoint = learn::EnvelopeCurve::numPoints - 1;
}

void LearnedEnvelopeShaper::prepare (double newSampleRate, float peakDecayMs, float newOnThreshold,
                                     float newOffThreshold) noexcept
{
    sampleRate = newSampleRate;
    const auto rate = std::max (newSampleRate, 1.0);
    msPerSample = (float) (1000.0 / rate);
    // Per-sample decay factor for the peak, with a time constant of at least 1 ms.
    peakDecay = (float) std::exp (-1.0 / ((double) std::max (peakDecayMs, 1.0f) * 0.001 * rate));
    onThreshold = newOnThreshold;
    offThreshold = newOffThreshold;
    curve = nullptr;
    positionMs = 0.0f;
    noteActive = false;
    peak = 0.0f;
}

float LearnedEnvelopeShaper::startPositionMs() const noexcept
{
    if (curve == nullptr || ! curve->valid)
        return 0.0f;

    const auto& shape = curve->shape;
    for (int k = 1; k <= lastShapePoint; ++k)
    {
        if (shape[(size_t) k] >= onThreshold)
        {
            const auto rise = shape[(size_t) k] - shape[(size_t) k - 1];
            // Interpolates where the curve first crosses onThreshold: points 0.2 and 0.6 around a
            // threshold of 0.4 give t = 0.5, so the note starts halfway between them; with no
            // crossing it starts at 0.
            const auto t = rise > 0.000001f ? (onThreshold - shape[(size_t) k - 1]) / rise : 0.0f;
            return ((float) (k - 1) + t) * curve->lengthMs / (float) lastShapePoint;
        }
    }
    return 0.0f;
}

float LearnedEnvelopeShaper::learnedValue() const noexcept
{
    // Needs a non-null curve; step only calls it after checking for one.
    const auto& shape = curve->shape;
    if (positionMs <= 0.0f)
        return shape.front();

    const auto x = positionMs / std::max (curve->lengthMs / (float) lastShapePoint, 0.001f);
    const auto k = (int) std::min (x, (float) lastShapePoint);
    if (k >= lastShapePoint)
        return shape.back();

    const auto fraction = x - (float) k;
    return shape[(size_t) k] + fraction * (shape[(size_t) k + 1] - shape[(size_t) k]);
}

float LearnedEnvelopeShaper::step (float a, float r) noexcept
{
    const auto ratio = r > 0.000001f ? a / r : 0.0f;

    if (noteActive)
    {
        if (ratio <= offThreshold)
            noteActive = false;
        else
            positionMs += msPerSample;
    }
    else if (ratio >= onThreshold)
    {
        peak = a;
        noteActive = true;
        positionMs = startPositionMs();
    }

    peak = std::max (peak * peakDecay, a);
    const auto contour = (peak > 0.000001f && ratio >= 0.0f) ? std::min (1.0f, a / peak) : 0.0f;

    const auto usesCurve = curve != nullptr && curve->valid && noteActive;
    if (! usesCurve || positionMs >= curve->lengthMs)
        return contour;

    const auto learned = learnedValue();
    const auto fadeStart = 0.75f * curve->lengthMs;
    if (positionMs <= fadeStart)
        return learned;

    // Linear crossfade over the last quarter of the curve: at 87.5% of the length the value is
    // halfway between learned and contour.
    return learned + (positionMs - fadeStart) / std::max (curve->lengthMs - fadeStart, 0.001f) * (contour - learned);
}
} // namespace korvath::dsp
