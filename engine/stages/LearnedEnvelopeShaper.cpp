#include "engine/stages/LearnedEnvelopeShaper.h"

#include "engine/stages/GeneratorLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvath::dsp
{
namespace
{
constexpr int lastShapePoint = learn::EnvelopeCurve::numPoints - 1;

inline float ratioOf (float a, float r) noexcept { return r > 0.000001f ? a / r : 0.0f; }

inline float contourOf (float a, float ratio, float peak) noexcept
{
    return (peak > 0.000001f && ratio >= 0.0f) ? std::min (1.0f, a / peak) : 0.0f;
}

/** The note's start and end tests, a / r >= on and a / r <= off in float, as comparisons of a with two
    bounds. The rounded quotient never falls as a grows (r > 0), so each test holds on one side of a
    bound, found here by stepping one float at a time from on x r or off x r: the same answers for every
    a, NaN and infinities included, without a division per sample. */
struct RatioTests
{
    bool exact = false;
    float startsFrom = 0.0f;  // smallest a with a / r >= on
    float endsUpTo = 0.0f;    // largest a with a / r <= off

    RatioTests (float r, float on, float off) noexcept
    {
        if (! (r > 0.000001f) || ! std::isfinite (r) || ! std::isfinite (on) || ! std::isfinite (off))
            return;

        constexpr float inf = std::numeric_limits<float>::infinity();
        constexpr int maxSteps = 16;
        auto starts = [&] (float a) { return a / r >= on; };
        auto ends = [&] (float a) { return a / r <= off; };

        startsFrom = on * r;
        for (int k = 0; k < maxSteps && ! starts (startsFrom); ++k)
            startsFrom = std::nextafter (startsFrom, inf);
        for (int k = 0; k < maxSteps && starts (std::nextafter (startsFrom, -inf)); ++k)
            startsFrom = std::nextafter (startsFrom, -inf);

        endsUpTo = off * r;
        for (int k = 0; k < maxSteps && ! ends (endsUpTo); ++k)
            endsUpTo = std::nextafter (endsUpTo, -inf);
        for (int k = 0; k < maxSteps && ends (std::nextafter (endsUpTo, inf)); ++k)
            endsUpTo = std::nextafter (endsUpTo, inf);

        exact = starts (startsFrom) && ! starts (std::nextafter (startsFrom, -inf))
             && ends (endsUpTo) && ! ends (std::nextafter (endsUpTo, inf));
    }
};
} // namespace

void LearnedEnvelopeShaper::prepare (double newSampleRate, float peakDecayMs, float newOnThreshold,
                                     float newOffThreshold) noexcept
{
    sampleRate = newSampleRate;
    const auto rate = std::max (newSampleRate, 1.0);
    msPerSample = (float) (1000.0 / rate);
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
            const auto t = rise > 0.000001f ? (onThreshold - shape[(size_t) k - 1]) / rise : 0.0f;
            return ((float) (k - 1) + t) * curve->lengthMs / (float) lastShapePoint;
        }
    }
    return 0.0f;
}

float LearnedEnvelopeShaper::learnedValue() const noexcept
{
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

    return learned + (positionMs - fadeStart) / std::max (curve->lengthMs - fadeStart, 0.001f) * (contour - learned);
}

float LearnedEnvelopeShaper::process (const float* a, int n, float r, float* values) noexcept
{
    if (n <= 0)
        return 0.0f;

    if (curve == nullptr || ! curve->valid)
        return processContour (a, n, r, values);

    auto value = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        value = step (a[i], r);
        if (values != nullptr)
            values[i] = value;
    }
    return value;
}

float LearnedEnvelopeShaper::processContour (const float* a, int n, float r, float* values) noexcept
{
    // Without a curve the value is the contour; the note's state and position still move on, so that a
    // curve chosen later finds them where step would have left them. The peak is the one serial chain;
    // the contour, with its division, is worked out after it.
    const RatioTests tests (r, onThreshold, offThreshold);
    auto peakNow = peak;
    auto active = noteActive;
    auto position = positionMs;

    auto track = [&] (auto exactTests)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto level = a[i];
            if (active)
            {
                const auto ends = exactTests ? level <= tests.endsUpTo : ratioOf (level, r) <= offThreshold;
                if (ends)
                    active = false;
                else
                    position += msPerSample;
            }
            else if (exactTests ? level >= tests.startsFrom : ratioOf (level, r) >= onThreshold)
            {
                peakNow = level;
                active = true;
                position = 0.0f;
            }

            peakNow = decayedPeak (peakNow, peakDecay, level);
            if (values != nullptr)
                values[i] = peakNow;
        }
    };

    if (tests.exact)
        track (std::true_type {});
    else
        track (std::false_type {});

    peak = peakNow;
    noteActive = active;
    positionMs = position;

    if (values == nullptr)
        return contourOf (a[n - 1], ratioOf (a[n - 1], r), peakNow);

    int i = 0;
   #if KORVATH_GENERATOR_LANES
    const auto divides = r > 0.000001f;
    for (; i + 4 <= n; i += 4)
    {
        const auto level = _mm_loadu_ps (a + i), peaks = _mm_loadu_ps (values + i);
        const auto ratio = divides ? _mm_div_ps (level, _mm_set1_ps (r)) : _mm_setzero_ps();
        const auto contoured = _mm_and_ps (_mm_cmpgt_ps (peaks, _mm_set1_ps (0.000001f)), _mm_cmpge_ps (ratio, _mm_setzero_ps()));
        _mm_storeu_ps (values + i, _mm_and_ps (contoured, lanes::atMostOne (_mm_div_ps (level, peaks))));
    }
   #endif
    for (; i < n; ++i)
        values[i] = contourOf (a[i], ratioOf (a[i], r), values[i]);
    return values[n - 1];
}
} // namespace korvath::dsp
