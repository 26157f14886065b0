/*
 * Finds note events in a level track and learns an average attack envelope per register.
 * extractNoteEvents marks an onset where the level crosses the onset threshold upward. It walks
 * back to the start of the rise and follows the note until the level falls to the release
 * threshold, re-arming only after that. analyzeNoteEnvelopes assigns each event with a pitch to
 * one of three registers: below 55 Hz, 55 to 110 Hz, and above. It samples each event's level over
 * a fixed window relative to its peak, then averages, normalises and times these samples into one
 * curve per register.
 */
#include "NoteEnvelopeAnalysis.h"

#include <algorithm>
#include <array>

namespace korvath::learn
{
namespace
{
float medianPitchNearStart (const NoteEnvelopeTrack& track, int start, int end, std::vector<float>& scratch)
{
    // Looks from 30 ms to 150 ms after the start, capped at the event end and the track length; at
    // 200 Hz this covers frames start+6 to start+29. Only positive pitches count, the upper median
    // is taken for an even count, and 0 comes back when there are none, which makes
    // analyzeNoteEnvelopes skip the event.
    const auto first = start + (int) (0.03 * track.rateHz);
    const auto last = std::min ({ end, start + (int) (0.15 * track.rateHz), (int) track.pitchHz.size() });

    scratch.clear();
    for (int i = std::max (0, first); i < last; ++i)
        if (track.pitchHz[(size_t) i] > 0.0f)
            scratch.push_back (track.pitchHz[(size_t) i]);

    if (scratch.empty())
        return 0.0f;

    const auto middle = scratch.begin() + (std::ptrdiff_t) (scratch.size() / 2);
    std::nth_element (scratch.begin(), middle, scratch.end());
    return *middle;
}

int registerOf (float frequencyHz) noexcept
{
    if (frequencyHz < 55.0f)
        return 0;
    return frequencyHz < 110.0f ? 1 : 2;
}

struct CurveAccumulator
{
    std::array<double, EnvelopeCurve::numPoints> sums {};
    double attackMsSum = 0.0;
    int notes = 0;
};
} // namespace

std::vector<NoteEvent> extractNoteEvents (const NoteEnvelopeTrack& track, float referenceLevel, const EnvelopeSettings& settings)
{
    std::vector<NoteEvent> events;
    const auto& levels = track.levels;
    const auto n = (int) levels.size();

    // Fewer than 4 frames, or a reference level that is not positive, gives no events.
    if (n < 4 || ! (referenceLevel > 0.0f))
        return events;

    const auto on = referenceLevel * settings.onsetRatio;
    const auto floor = referenceLevel * settings.startRatio;
    const auto off = referenceLevel * settings.releaseRatio;

    std::vector<float> pitchScratch;
    // Hysteresis: after an onset, no new onset can fire until a frame falls to the release level,
    // and that re-arming frame is not itself tested for an onset.
    auto armed = true;

    for (int i = 1; i < n; ++i)
    {
        if (! armed)
        {
            armed = levels[(size_t) i] <= off;
            continue;
        }

        // Take on 0.5, floor 0.1, off 0.2 and levels 0, 0.05, 0.2, 0.4, 0.6, 0.9, 0.7, 0.3, 0.15.
        // The crossing is at frame 4, the walk back stops at frame 2 because 0.05 is not above the
        // floor, and the end is frame 8, the first frame at or below 0.2.
        if (! (levels[(size_t) i] >= on && levels[(size_t) i - 1] < on))
            continue;

        // Follow the rising run back to where the attack began.
        auto start = i;
        while (start > 0 && levels[(size_t) start - 1] > floor && levels[(size_t) start - 1] <= levels[(size_t) start])
            --start;

        // A note that is still sounding when the next attack begins is cut at that attack, so the
        // two events never overlap.
        if (! events.empty() && events.back().end > start)
            events.back().end = start;

        auto end = i + 1;
        // The end is n when the level never falls to the release threshold.
        while (end < n && ! (levels[(size_t) end] <= off))
            ++end;

        events.push_back ({ start, end, medianPitchNearStart (track, start, end, pitchScratch) });
        armed = false;
    }

    return events;
}

LearnedEnvelope analyzeNoteEnvelopes (const std::vector<NoteEnvelopeTrack>& tracks,
                                      float referenceLevel,
                                      const EnvelopeSettings& settings)
{
    LearnedEnvelope envelope;
    if (! (referenceLevel > 0.0f))
        return envelope;

    std::array<CurveAccumulator, LearnedEnvelope::numCurves> accumulators {};
    constexpr int lastPoint = EnvelopeCurve::numPoints - 1;

    for (const auto& track : tracks)
    {
        if (! (track.rateHz > 0.0))
            continue;

        const auto& levels = track.levels;
        const auto n = (int) levels.size();
        const auto samplesPerMs = track.rateHz / 1000.0;
        // At least 2 frames, so the point spacing below never divides a zero window.
        const auto window = std::max (2, (int) (settings.windowMs * samplesPerMs));

        for (const auto& event : extractNoteEvents (track, referenceLevel, settings))
        {
            if (! (event.frequencyHz > 0.0f))
                continue;

            const auto peakLimit = std::min ({ event.start + window, n, event.end });
            auto peak = 0.0f;
            auto peakIndex = event.start;
            // Peak starts at 0, so a window of non-positive levels leaves peakIndex at the start
            // and the event is rejected below.
            for (int j = event.start; j < peakLimit; ++j)
            {
                if (levels[(size_t) j] > peak)
                {
                    peak = levels[(size_t) j];
                    peakIndex = j;
                }
            }

            // A zero peak would divide by zero when the peak ratio is not positive.
            if (peak < referenceLevel * settings.peakRatio || ! (peak > 0.0f))
                continue;

            auto& acc = accumulators[(size_t) registerOf (event.frequencyHz)];
            for (int k = 0; k <= lastPoint; ++k)
            {
                // Points are spread evenly across the window: with a window of 100 frames and
                // lastPoint 4 they fall at offsets 0, 25, 50, 75 and 100. Points past the event
                // end or the track count as 0.
                const auto position = event.start + (int) ((long long) k * window / lastPoint);
                const auto value = (position < n && position < event.end) ? levels[(size_t) position] : 0.0f;
                acc.sums[(size_t) k] += (double) (value / peak);
            }

            ++acc.notes;
            acc.attackMsSum += (double) (peakIndex - event.start) / samplesPerMs;
        }
    }

    for (size_t c = 0; c < accumulators.size(); ++c)
    {
        const auto& acc = accumulators[c];
        // The notes == 0 test stops a division by zero when minNotes is 0 or less.
        if (acc.notes < settings.minNotes || acc.notes == 0)
            continue;

        auto& curve = envelope.curves[c];
        curve.lengthMs = settings.windowMs;
        curve.noteCount = acc.notes;
        for (size_t k = 0; k < curve.shape.size(); ++k)
            curve.shape[k] = (float) (acc.sums[k] / acc.notes);

        // Rescales the averaged curve so its largest point is 1; a curve that is almost flat at
        // zero is left as averaged.
        const auto largest = std::max (0.0f, *std::max_element (curve.shape.begin(), curve.shape.end()));
        if (largest > 0.0001f)
            for (auto& point : curve.shape)
                point = std::clamp (point / largest, 0.0f, 1.0f);

        // The mean time in milliseconds from each event's start to its peak.
        curve.attackMs = (float) (acc.attackMsSum / acc.notes);
        curve.valid = true;
        envelope.valid = true;
    }

    return envelope;
}
} // namespace korvath::learn
