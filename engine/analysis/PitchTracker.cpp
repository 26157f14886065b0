#include "engine/analysis/PitchTracker.h"

#include "engine/analysis/AnalysisLanes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvath::dsp
{
void PitchTracker::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    prepare();
}

void PitchTracker::prepare()
{
    decimationFactor = std::max (1, (int) std::floor (sampleRate / 8000.0));
    decimatedRate = sampleRate / decimationFactor;

    const auto cutoff = (float) std::min (0.4 * decimatedRate, 1000.0);
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, cutoff);
    antiAlias1.setCoefficients (*coefficients);
    antiAlias2.setCoefficients (*coefficients);

    minLag = std::max (2, (int) std::floor (decimatedRate / settings.maxHz));
    maxLag = (int) std::ceil (decimatedRate / settings.minHz);
    windowLength = maxLag;
    hopLength = std::max (64, (int) (settings.hopSeconds * decimatedRate));

    frame.assign ((size_t) (2 * maxLag + framePadding), 0.0f);
    difference.assign ((size_t) (maxLag + 1), 0.0f);

    reset();
}

void PitchTracker::reset()
{
    antiAlias1.reset();
    antiAlias2.reset();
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

    juce::ScopedNoDenormals noDenormals;

    // Local copies keep the section state in registers; the detection does not use them.
    auto first = antiAlias1, second = antiAlias2;
    std::array<float, 256> filtered;

    for (int start = 0; start < numSamples; start += (int) filtered.size())
    {
        const auto count = std::min ((int) filtered.size(), numSamples - start);

        for (int i = 0; i < count; ++i)
        {
            // A non-finite sample would latch the anti-alias sections; it counts as silence.
            const auto sample = samples[start + i];
            const auto x = std::isfinite (sample) ? sample : 0.0f;
            filtered[(size_t) i] = second.processSample (first.processSample (x));
        }

        takeFiltered (filtered.data(), count);
    }

    antiAlias1 = first;
    antiAlias2 = second;
}

void PitchTracker::takeFiltered (const float* filtered, int numSamples) noexcept
{
    // Every decimationFactor-th sample, counting on from the previous call, goes into the ring.
    for (auto i = decimationFactor - 1 - decimationCounter; i < numSamples; i += decimationFactor)
    {
        ring[writeCounter & ringMask] = filtered[i];
        ++writeCounter;

        if (++hopCounter >= hopLength)
        {
            hopCounter = 0;
            detect();
        }
    }

    decimationCounter = (decimationCounter + numSamples) % decimationFactor;
}


namespace
{
using namespace analysis;

template <typename Vector>
constexpr size_t trackerWidth = sizeof (Vector) / sizeof (float);

/** How many lags to sum at a time: as many as fit the time the loop takes anyway. The baseline and
    AVX2 builds take 32, which fill their adders. The AVX-512 build is bound by the additions'
    latency below three vectors, so it takes 48; its first chunk, held up by the chain of squares
    it carries, takes 64. */
template <typename Vector>
constexpr int maxLagChunk = sizeof (Vector) == sizeof (Floats16) ? 64 : 32;

int lagChunkFor (SimdBuild build, bool withSquares) noexcept
{
    if (build == SimdBuild::avx512)
        return withSquares ? 64 : 48;

    return 32;
}

template <typename Vector>
KORVATH_LANES_INLINE void addSquaredDifference (Vector& sum, const Vector& x, const float* shifted) noexcept
{
    const auto e = x - loadLanes<Vector> (shifted);
    sum += e * e;
}

/** Sums (frame[j] - frame[j + t])^2 over j in order for the lags first .. first + width x count - 1,
    one lag per lane. The accumulators are unrolled so they stay in registers. With squares, it
    also sums frame[k]^2 in double over k = 0 .. 2 x window - 1 in order, two per step: a chain of
    additions that overlaps the lag sums. */
template <typename Vector, bool withSquares, size_t... v>
KORVATH_LANES_INLINE void sumLagVectors (const float* frame, int window, int first, float* destination,
                                            double& squares, std::index_sequence<v...>) noexcept
{
    constexpr auto width = trackerWidth<Vector>;
    Vector sums[] = { (static_cast<void> (v), Vector {})... };
    auto sumSquares = squares;

    for (int j = 0; j < window; ++j)
    {
        const auto x = broadcastFrom<Vector> (frame + j);
        const auto* shifted = frame + j + first;
        (addSquaredDifference (sums[v], x, shifted + v * width), ...);

        if constexpr (withSquares)
        {
            const auto a = (double) frame[2 * j], b = (double) frame[2 * j + 1];
            sumSquares += a * a;
            sumSquares += b * b;
        }
    }

    (storeLanes (destination + v * width, sums[v]), ...);
    squares = sumSquares;
}

/** Runs sumLagVectors with the fewest vectors (at most `vectors`) that hold `needed` lags. */
template <typename Vector, bool withSquares, size_t vectors>
KORVATH_LANES_INLINE void sumLagVectorsFor (int needed, const float* frame, int window, int first, float* destination,
                                               double& squares) noexcept
{
    if constexpr (vectors > 1)
    {
        if (needed <= (int) ((vectors - 1) * trackerWidth<Vector>))
            return sumLagVectorsFor<Vector, withSquares, vectors - 1> (needed, frame, window, first, destination, squares);
    }

    sumLagVectors<Vector, withSquares> (frame, window, first, destination, squares, std::make_index_sequence<vectors>());
}

/** The difference for count <= maxLagChunk lags from first on, into destination[0 .. count); and
    the frame's sum of squares into *squares unless that is null. */
template <typename Vector>
KORVATH_LANES_INLINE void sumLagChunk (const float* frame, int window, int first, int count, float* destination,
                                          double* squares) noexcept
{
    constexpr auto vectors = (size_t) maxLagChunk<Vector> / trackerWidth<Vector>;
    static_assert (vectors * trackerWidth<Vector> == (size_t) maxLagChunk<Vector>);
    std::array<float, (size_t) maxLagChunk<Vector>> sums;
    double unused = 0.0;

    if (squares != nullptr)
        sumLagVectorsFor<Vector, true, vectors> (count, frame, window, first, sums.data(), *squares);
    else
        sumLagVectorsFor<Vector, false, vectors> (count, frame, window, first, sums.data(), unused);

    std::copy (sums.begin(), sums.begin() + count, destination);
}

// The Goertzel bank of the harmonic cross-check: three candidates of up to six harmonics, padded
// to whole vectors of either build.
constexpr int maxHarmonics = 6;
constexpr int bankSlots = 3 * maxHarmonics;
constexpr int bankSize = 24;

/** Runs every slot's recursion over the frame in one pass, the state in registers. */
template <typename Vector, size_t... v>
KORVATH_LANES_INLINE void runGoertzelBank (const float* frame, int n, const float* coeff, float* newest,
                                              float* previous, std::index_sequence<v...>) noexcept
{
    constexpr auto width = trackerWidth<Vector>;
    ResonatorVector<Vector> bank[] = { { loadLanes<Vector> (coeff + v * width), Vector {}, Vector {} }... };

    for (int j = 0; j < n; ++j)
    {
        const auto x = broadcastFrom<Vector> (frame + j);
        (bank[v].process (x), ...);
    }

    (storeLanes (newest + v * width, bank[v].newest), ...);
    (storeLanes (previous + v * width, bank[v].previous), ...);
}

void sumLagChunkBaseline (const float* frame, int window, int first, int count, float* destination, double* squares) noexcept
{
    sumLagChunk<Floats4> (frame, window, first, count, destination, squares);
}

void goertzelBankBaseline (const float* frame, int n, const float* coeff, float* newest, float* previous) noexcept
{
    runGoertzelBank<Floats4> (frame, n, coeff, newest, previous, std::make_index_sequence<(bankSlots + 3) / 4>());
}

#if KORVATH_HAS_AVX2_PATH
KORVATH_AVX2_TARGET void sumLagChunkAvx2 (const float* frame, int window, int first, int count, float* destination,
                                          double* squares) noexcept
{
    sumLagChunk<Floats8> (frame, window, first, count, destination, squares);
}

#if KORVATH_HAS_AVX512_PATH
KORVATH_AVX512_TARGET void sumLagChunkAvx512 (const float* frame, int window, int first, int count,
                                                       float* destination, double* squares) noexcept
{
    sumLagChunk<Floats16> (frame, window, first, count, destination, squares);
}
#endif

KORVATH_AVX2_TARGET void goertzelBankAvx2 (const float* frame, int n, const float* coeff, float* newest, float* previous) noexcept
{
    runGoertzelBank<Floats8> (frame, n, coeff, newest, previous, std::make_index_sequence<(bankSlots + 7) / 8>());
}
#endif
} // namespace


void PitchTracker::searchUpTo (LagSearch& search, int lastLag) noexcept
{
    while (search.normalised < lastLag)
        searchNextChunk (search, nullptr);
}

void PitchTracker::searchNextChunk (LagSearch& search, double* frameSumSquares) noexcept
{
    auto& nd = difference;
    const auto first = search.normalised + 1;
    const auto count = std::min (lagChunkFor (build, frameSumSquares != nullptr), maxLag - search.normalised);
    const auto* f = frame.data();
    auto* d = nd.data() + first;

#if KORVATH_HAS_AVX512_PATH
    if (build == SimdBuild::avx512)
        sumLagChunkAvx512 (f, windowLength, first, count, d, frameSumSquares);
    else
#endif
#if KORVATH_HAS_AVX2_PATH
    if (build == SimdBuild::avx2)
        sumLagChunkAvx2 (f, windowLength, first, count, d, frameSumSquares);
    else
#endif
        sumLagChunkBaseline (f, windowLength, first, count, d, frameSumSquares);

    // Cumulative-mean normalisation, then the search for the global minimum and the first dip.
    for (int t = first; t < first + count; ++t)
    {
        const auto lagDifference = (double) nd[(size_t) t];
        search.runningSum += lagDifference;
        const auto v = search.runningSum > 0.0 ? (float) (t * lagDifference / search.runningSum) : 1.0f;
        nd[(size_t) t] = v;

        if (t < minLag)
            continue;

        if (v < search.globalMin)
        {
            search.globalMin = v;
            search.globalLag = t;
        }

        if (search.dip < 0 && t > minLag && v < settings.threshold && v <= nd[(size_t) t - 1])
            search.dip = t;
    }

    search.normalised += count;
}

float PitchTracker::harmonicRatio (float f) const noexcept
{
    // Goertzel scores of f, 2f and f/2 over the frame. All recursions run in one pass;
    // slots past a score's last harmonic carry a zero coefficient and are never read.
    constexpr float twoPi = 6.2831855f;

    const std::array<float, 3> candidates { f, 2.0f * f, f / 2.0f };
    const auto rate = (float) decimatedRate;

    std::array<float, bankSize> coeff {}, newest {}, previous {};
    std::array<int, 3> harmonicCount {};

    for (size_t g = 0; g < 3; ++g)
    {
        if (! (candidates[g] > 0.0f))
            continue;

        for (int k = 1; k <= maxHarmonics && (double) k * candidates[g] < 0.45 * decimatedRate; ++k)
        {
            coeff[g * maxHarmonics + (size_t) harmonicCount[g]] = 2.0f * std::cos (twoPi * (float) k * candidates[g] / rate);
            ++harmonicCount[g];
        }
    }

    const auto n = 2 * maxLag;

#if KORVATH_HAS_AVX2_PATH
    if (build != SimdBuild::baseline)
        goertzelBankAvx2 (frame.data(), n, coeff.data(), newest.data(), previous.data());
    else
#endif
        goertzelBankBaseline (frame.data(), n, coeff.data(), newest.data(), previous.data());

    std::array<double, 3> scores {};

    for (size_t g = 0; g < 3; ++g)
    {
        for (size_t k = 0; k < (size_t) harmonicCount[g]; ++k)
        {
            const auto b = g * maxHarmonics + k;
            const auto s1 = (double) newest[b];
            const auto s2 = (double) previous[b];
            const auto power = std::max (0.0, s1 * s1 + s2 * s2 - (double) coeff[b] * s1 * s2);
            scores[g] += 2.0 * std::sqrt (power) / n;
        }
    }

    const auto alternative = std::max (scores[1], scores[2]);
    return alternative > 1.0e-9 ? (float) std::min (scores[0] / alternative, 1.0) : 1.0f;
}

void PitchTracker::detect() noexcept
{
    const auto n = 2 * maxLag;
    const auto start = writeCounter - (std::uint32_t) n;
    build = widestSimdBuild (highestBuild);

    // The frame is the ring from slot start on, wrapping round at its end.
    const auto slot = (size_t) (start & ringMask);
    const auto beforeWrap = std::min ((size_t) n, ring.size() - slot);
    std::copy_n (ring.begin() + (std::ptrdiff_t) slot, beforeWrap, frame.begin());
    std::copy_n (ring.begin(), (size_t) n - beforeWrap, frame.begin() + (std::ptrdiff_t) beforeWrap);

    // The difference is worked out a chunk of lags at a time, only as far as the search reads it:
    // past a dip only the lags the slide and refinement look at, all of them when there is none.
    // The first chunk comes before the silence check and sums the frame's squares on the way.
    LagSearch search;
    difference[0] = 0.0f;
    double sumSquares = 0.0;
    searchNextChunk (search, &sumSquares);

    if (! (std::sqrt (sumSquares / n) >= (double) settings.silenceRms))
    {
        setUnvoiced();
        return;
    }

    searchUpTo (search, minLag);

    while (search.dip < 0 && search.normalised < maxLag)
        searchUpTo (search, search.normalised + 1);

    // The global minimum counts only when no dip was found or when it is at 0.9 or more.
    if (search.dip < 0 || search.globalMin >= 0.9f)
        searchUpTo (search, maxLag);

    const auto& nd = difference;
    const auto dip = search.dip;
    const auto globalMin = search.globalMin;
    auto lag = dip >= 0 ? dip : search.globalLag;

    if (lag < minLag || lag > maxLag || globalMin >= 0.9f)
    {
        setUnvoiced();
        return;
    }

    for (; lag + 1 <= maxLag; ++lag)
    {
        searchUpTo (search, lag + 1);

        if (! (nd[(size_t) lag + 1] < nd[(size_t) lag]))
            break;
    }

    while (lag - 1 >= minLag && nd[(size_t) lag - 1] < nd[(size_t) lag])
        --lag;

    // Octave guard: prefer half the lag when the difference there is nearly as deep.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto half = lag / 2;

        if (half < minLag)
            break;

        searchUpTo (search, std::min (half + 3, maxLag));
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

    if (lag > minLag && lag < maxLag)
    {
        searchUpTo (search, lag + 1);
        const auto a = nd[(size_t) lag - 1];
        const auto b = nd[(size_t) lag];
        const auto c = nd[(size_t) lag + 1];
        const auto den = 2.0f * (a - 2.0f * b + c);

        if (b <= a && b <= c && std::abs (den) > 1.0e-12f)
            refinedLag = (float) lag + (a - c) / den;
    }

    const auto frequency = (float) decimatedRate / refinedLag;
    const auto notePosition = 12.0f * std::log2 (frequency / 440.0f) + 69.0f;

    if (! std::isfinite (frequency) || ! (refinedLag >= (float) minLag && refinedLag <= (float) maxLag)
        || ! (notePosition >= 0.0f))
    {
        setUnvoiced();
        return;
    }

    const auto ratio = harmonicRatio (frequency);
    const auto note = (int) std::lround (notePosition);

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

    if (candidateCount < 2 && estimate.midiNote < 0)
        estimate.midiNote = note;

    estimate.valid = true;
    estimate.frequencyHz = frequency;
    estimate.notePosition = notePosition;
    estimate.confidence = std::min (1.0f, std::max (0.0f, 1.0f - nd[(size_t) lag])) * ratio;
}
} // namespace korvath::dsp
