/*
 * Estimates the pitch of a mono signal one block at a time. process runs every sample through two
 * identical low-pass sections and keeps one output in decimationFactor in a ring indexed through
 * ringMask. Every hopLength kept samples it calls detect, which copies the newest 2 x maxLag
 * samples into frame and searches a cumulative-mean-normalised difference function for the period.
 * The chosen lag is walked to a local minimum, checked against half its length and refined by a
 * parabola, then turned into frequency, note position and a confidence scaled by harmonicRatio.
 * setSampleRate or prepare must run first; until then frame is empty and process returns at once.
 */
#include "engine/dsp/PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace korvath::dsp
{
// Changing the rate rebuilds every rate-derived value and buffer through prepare, which also
// resets the filters, ring and estimate.
void PitchTracker::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    prepare();
}

void PitchTracker::prepare()
{
    // Aims for a decimated rate of 8 kHz or more: at 48 kHz the factor is 6 and the tracker runs
    // at 8000 Hz; at 44.1 kHz floor (5.51) gives 5 and 8820 Hz; below 8 kHz the factor stays 1.
    decimationFactor = std::max (1, (int) std::floor (sampleRate / 8000.0));
    decimatedRate = sampleRate / decimationFactor;

    // The cutoff is 40 percent of the decimated rate but never above 1 kHz, so at 8000 Hz it is
    // 1000 Hz. The coefficients use the full rate because the sections run before decimation, and
    // cascading two identical sections steepens the roll-off.
    const auto cutoff = (float) std::min (0.4 * decimatedRate, 1000.0);
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, cutoff);
    antiAlias1.setCoefficients (*coefficients);
    antiAlias2.setCoefficients (*coefficients);

    // Lags are in decimated samples: the shortest comes from maxHz and is held at 2 or more so lag
    // - 1 stays a valid index; the longest comes from minHz, rounded up so minHz stays reachable.
    minLag = std::max (2, (int) std::floor (decimatedRate / settings.maxHz));
    maxLag = (int) std::ceil (decimatedRate / settings.minHz);
    // A window of maxLag samples plus a shift of up to maxLag fits exactly in the 2 x maxLag
    // samples that detect copies.
    windowLength = maxLag;
    hopLength = std::max (64, (int) (settings.hopSeconds * decimatedRate));

    // The last block of sumLagBlock can read up to lagBlock - 1 lags past maxLag, so frame carries
    // lagBlock extra entries. detect never writes them, so they stay zero, and the sums for those
    // lanes are discarded.
    frame.assign ((size_t) (2 * maxLag + lagBlock), 0.0f);
    // Indexed by lag, 0 .. maxLag.
    difference.assign ((size_t) (maxLag + 1), 0.0f);

    reset();
}

void PitchTracker::reset()
{
    antiAlias1.reset();
    antiAlias2.reset();
    // With the ring zeroed, the first frames after a reset contain silence where no samples have
    // been written yet.
    ring.fill (0.0f);
    writeCounter = 0;
    hopCounter = 0;
    decimationCounter = 0;
    setUnvoiced();
}

void PitchTracker::setUnvoiced() noexcept
{
    estimate = {};
    candidateNote = -1;
    candidateCount = 0;
}

void PitchTracker::process (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0 || frame.empty())
        return;

    // Flushing denormals for this scope keeps the recursive sections fast as their state decays
    // towards zero.
    juce::ScopedNoDenormals noDenormals;

    // Local copies keep the section state in registers; detect() does not use them.
    auto first = antiAlias1, second = antiAlias2;

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite sample would latch the anti-alias sections; it counts as silence.
        const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        // The filters must see every input sample; decimation only drops samples after filtering.
        const auto y = second.processSample (first.processSample (x));

        // The decimation counter persists across calls, so the decimation phase carries over block
        // boundaries.
        if (++decimationCounter < decimationFactor)
            continue;

        decimationCounter = 0;
        // writeCounter keeps counting and only the index is masked, so detect can count back from
        // it.
        ring[writeCounter & ringMask] = y;
        ++writeCounter;

        // detect can run mid-block and sees only the samples already written. Like the decimation
        // counter, the hop counter spans blocks.
        if (++hopCounter >= hopLength)
        {
            hopCounter = 0;
            detect();
        }
    }

    // Writes the advanced section states back for the next block.
    antiAlias1 = first;
    antiAlias2 = second;
}

namespace
{
using TrackerLanes = juce::dsp::SIMDRegister<float>;

// memcpy loads the lanes from any address, because the shifted frame pointer can start on any
// element.
TrackerLanes loadTrackerLanes (const float* source) noexcept
{
    TrackerLanes lanes;
    std::memcpy (&lanes.value, source, sizeof (lanes.value));
    return lanes;
}

/** Sums (frame[j] - frame[j + t])^2 over j for the lags first .. first + lanes x sizeof...(v) - 1,
    one lag per lane, each in order of j. The accumulators are unrolled so they stay in registers. */
template <size_t... v>
void sumLagBlock (const float* frame, int window, int first, float* destination, std::index_sequence<v...>) noexcept
{
    constexpr auto width = TrackerLanes::SIMDNumElements;
    // Expanding the index pack creates one zeroed accumulator per lane group.
    TrackerLanes sums[] = { (static_cast<void> (v), TrackerLanes::expand (0.0f))... };

    for (int j = 0; j < window; ++j)
    {
        const auto x = TrackerLanes::expand (frame[j]);
        // Lane i of group index reads frame[j + first + index x width + i], so each lane
        // accumulates exactly one lag.
        const auto* shifted = frame + j + first;
        auto accumulate = [&] (size_t index)
        {
            const auto e = x - loadTrackerLanes (shifted + index * width);
            sums[index] += e * e;
        };
        (accumulate (v), ...);
    }

    (std::memcpy (destination + v * width, &sums[v].value, sizeof (sums[v].value)), ...);
}
} // namespace

// Fills difference[1 .. maxLag] with the squared-difference sum over windowLength samples for each
// lag, working through the lags lagBlock at a time.
void PitchTracker::computeDifference() noexcept
{
    std::array<float, (size_t) lagBlock> lagSums;

    // Blocks start at 1, 1 + lagBlock, and so on. With maxLag 200 and a lagBlock of 16, the last
    // block starts at 193 and only its first 8 sums are kept.
    for (int first = 1; first <= maxLag; first += lagBlock)
    {
        sumLagBlock (frame.data(), windowLength, first, lagSums.data(), std::make_index_sequence<(size_t) lanesPerBlock>());
        const auto count = std::min (lagBlock, maxLag - first + 1);
        std::copy (lagSums.begin(), lagSums.begin() + count, difference.begin() + first);
    }
}

// Compares the harmonic strength at f against the stronger of 2f and f/2. The ratio, capped at 1,
// scales the confidence in detect, and it is 1 when both alternatives are about zero.
float PitchTracker::harmonicRatio (float f) const noexcept
{
    // Goertzel scores of f, 2f and f/2 over the frame. All recursions run in one pass;
    // slots past a score's last harmonic carry a zero coefficient and are never read.
    constexpr int maxHarmonics = 6;
    constexpr int bankSize = 3 * maxHarmonics;
    constexpr float twoPi = 6.2831855f;

    const std::array<float, 3> candidates { f, 2.0f * f, f / 2.0f };
    const auto rate = (float) decimatedRate;

    std::array<float, bankSize> coeff {}, newest {}, previous {};
    std::array<int, 3> harmonicCount {};

    for (size_t g = 0; g < 3; ++g)
    {
        // Skips a non-positive or NaN candidate; its harmonic count stays 0, so its score stays 0.
        if (! (candidates[g] > 0.0f))
            continue;

        // Harmonics stop below 45 percent of the decimated rate. At 8000 Hz the limit is 3600, so
        // f = 400 keeps all 6 harmonics and 2f = 800 keeps 4, since 5 x 800 = 4000.
        for (int k = 1; k <= maxHarmonics && (double) k * candidates[g] < 0.45 * decimatedRate; ++k)
        {
            coeff[g * maxHarmonics + (size_t) harmonicCount[g]] = 2.0f * std::cos (twoPi * (float) k * candidates[g] / rate);
            ++harmonicCount[g];
        }
    }

    const auto n = 2 * maxLag;

    for (int j = 0; j < n; ++j)
    {
        const auto x = frame[(size_t) j];

        for (size_t b = 0; b < (size_t) bankSize; ++b)
        {
            // The Goertzel recursion s[n] = coeff x s[n-1] - s[n-2] + x runs on every slot each
            // sample, so the whole bank shares one pass over the frame.
            const auto s = coeff[b] * newest[b] - previous[b] + x;
            previous[b] = newest[b];
            newest[b] = s;
        }
    }

    std::array<double, 3> scores {};

    for (size_t g = 0; g < 3; ++g)
    {
        for (size_t k = 0; k < (size_t) harmonicCount[g]; ++k)
        {
            const auto b = g * maxHarmonics + k;
            const auto s1 = (double) newest[b];
            const auto s2 = (double) previous[b];
            // Squared magnitude from the last two states, clamped at zero against rounding; 2 sqrt
            // (power) / n then turns it into an amplitude.
            const auto power = std::max (0.0, s1 * s1 + s2 * s2 - (double) coeff[b] * s1 * s2);
            scores[g] += 2.0 * std::sqrt (power) / n;
        }
    }

    const auto alternative = std::max (scores[1], scores[2]);
    // Scores 0.1, 0.2 and 0.05 give 0.1 / 0.2 = 0.5; scores 0.3, 0.1 and 0.2 give 1.5, which is
    // capped to 1.
    return alternative > 1.0e-9 ? (float) std::min (scores[0] / alternative, 1.0) : 1.0f;
}

void PitchTracker::detect() noexcept
{
    const auto n = 2 * maxLag;
    // The arithmetic is unsigned: before n samples have been written, start wraps around and the
    // mask reads zeroed ring entries.
    const auto start = writeCounter - (std::uint32_t) n;
    double sumSquares = 0.0;

    for (int k = 0; k < n; ++k)
    {
        const auto v = ring[(start + (std::uint32_t) k) & ringMask];
        frame[(size_t) k] = v;
        sumSquares += (double) v * (double) v;
    }

    // An RMS gate over the frame; the negated comparison also treats a NaN RMS as silence.
    if (! (std::sqrt (sumSquares / n) >= (double) settings.silenceRms))
    {
        setUnvoiced();
        return;
    }

    computeDifference();

    auto& nd = difference;
    double runningSum = 0.0;
    nd[0] = 0.0f;

    for (int t = 1; t <= maxLag; ++t)
    {
        const auto d = (double) nd[(size_t) t];
        runningSum += d;
        // Divides d[t] by the mean of d[1 .. t]. With d[1] = 2 and d[2] = 4, nd[1] = 1 x 2 / 2 = 1
        // and nd[2] = 2 x 4 / 6 = 1.33. A prefix that sums to zero gives 1.
        nd[(size_t) t] = runningSum > 0.0 ? (float) (t * d / runningSum) : 1.0f;
    }

    // globalMin starts at 1, so globalLag stays -1 when no value in range falls below 1.
    float globalMin = 1.0f;
    int globalLag = -1;
    int dip = -1;

    for (int t = minLag; t <= maxLag; ++t)
    {
        const auto v = nd[(size_t) t];

        if (v < globalMin)
        {
            globalMin = v;
            globalLag = t;
        }

        // The dip is the first lag past minLag that is below the threshold and no higher than its
        // predecessor; when one exists it wins over the global minimum.
        if (dip < 0 && t > minLag && v < settings.threshold && v <= nd[(size_t) t - 1])
            dip = t;
    }

    auto lag = dip >= 0 ? dip : globalLag;

    // Unvoiced when nothing was found or when the deepest value is 0.9 or more.
    if (lag < minLag || lag > maxLag || globalMin >= 0.9f)
    {
        setUnvoiced();
        return;
    }

    // Slides right, then left, while the neighbour is lower, so lag ends on a local minimum.
    while (lag + 1 <= maxLag && nd[(size_t) lag + 1] < nd[(size_t) lag])
        ++lag;

    while (lag - 1 >= minLag && nd[(size_t) lag - 1] < nd[(size_t) lag])
        --lag;

    // Octave guard: prefer half the lag when the difference there is nearly as deep.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Up to two passes, so the lag can halve twice. For lag 40 it checks 17 .. 23 around 20
        // and moves there when the best value is below both max (1.6 x nd[40], threshold) and
        // 0.35.
        const auto half = lag / 2;

        if (half < minLag)
            break;

        auto best = half;
        auto bestValue = nd[(size_t) half];

        for (int k = std::max (minLag, half - 3); k <= std::min (half + 3, maxLag); ++k)
        {
            if (nd[(size_t) k] < bestValue)
            {
                bestValue = nd[(size_t) k];
                best = k;
            }
        }

        if (bestValue < std::max (1.6f * nd[(size_t) lag], settings.threshold) && bestValue < 0.35f)
            lag = best;
        else
            break;
    }

    // Parabolic refinement, only where the three points bracket a minimum: the offset then
    // stays within half a lag.
    auto refinedLag = (float) lag;

    // Only interior lags are refined, so lag - 1 and lag + 1 stay in range.
    if (lag > minLag && lag < maxLag)
    {
        const auto a = nd[(size_t) lag - 1];
        const auto b = nd[(size_t) lag];
        const auto c = nd[(size_t) lag + 1];
        // Finds the vertex of the parabola through the three points. With a = 0.3, b = 0.1 and c =
        // 0.2, den = 0.6 and the offset is 0.1 / 0.6 = 0.17.
        const auto den = 2.0f * (a - 2.0f * b + c);

        if (b <= a && b <= c && std::abs (den) > 1.0e-12f)
            refinedLag = (float) lag + (a - c) / den;
    }

    // At 8000 Hz, a refined lag of 40.17 gives about 199.2 Hz.
    const auto frequency = (float) decimatedRate / refinedLag;
    // The note position is 69 at 440 Hz; 199.2 Hz gives about 55.28.
    const auto notePosition = 12.0f * std::log2 (frequency / 440.0f) + 69.0f;

    // Rejects non-finite frequencies, refined lags outside the range, and positions below 0, NaN
    // included.
    if (! std::isfinite (frequency) || ! (refinedLag >= (float) minLag && refinedLag <= (float) maxLag)
        || ! (notePosition >= 0.0f))
    {
        setUnvoiced();
        return;
    }

    const auto ratio = harmonicRatio (frequency);
    const auto note = (int) std::lround (notePosition);

    // A changed note replaces estimate.midiNote only when it repeats on the next detection.
    if (note == candidateNote)
    {
        // Saturates: only "two or more" matters, and the count must not overflow over days.
        candidateCount = std::min (candidateCount + 1, 2);

        if (candidateCount >= 2)
            estimate.midiNote = note;
    }
    else
    {
        candidateNote = note;
        candidateCount = 1;
    }

    // While estimate.midiNote is negative, the first detected note is taken at once.
    if (candidateCount < 2 && estimate.midiNote < 0)
        estimate.midiNote = note;

    estimate.valid = true;
    estimate.frequencyHz = frequency;
    estimate.notePosition = notePosition;
    // Confidence is 1 - nd at the final integer lag, clamped to 0 .. 1, times the harmonic ratio:
    // nd 0.2 with a ratio of 0.5 gives 0.4.
    estimate.confidence = std::min (1.0f, std::max (0.0f, 1.0f - nd[(size_t) lag])) * ratio;
}
} // namespace korvath::dsp
