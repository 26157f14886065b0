#include "engine/dsp/AnalysisFrontEnd.h"

#include "engine/dsp/AnalysisLanes.h"

#include <cmath>

namespace korvath::dsp
{
namespace analysis
{

using FrontEndSections = std::array<AnalysisSection*, 4>;

SectionVector<Floats4> packFrontEndSections (const FrontEndSections& sections) noexcept
{
    SectionVector<Floats4> lanes;

    for (size_t lane = 0; lane < 4; ++lane)
    {
        const auto& s = *sections[lane];
        lanes.b0[lane] = s.b0;
        lanes.b1[lane] = s.b1;
        lanes.b2[lane] = s.b2;
        lanes.a1[lane] = s.a1;
        lanes.a2[lane] = s.a2;
        lanes.s1[lane] = s.state1;
        lanes.s2[lane] = s.state2;
    }

    return lanes;
}

void unpackFrontEndSections (const SectionVector<Floats4>& lanes, const FrontEndSections& sections) noexcept
{
    for (size_t lane = 0; lane < 4; ++lane)
    {
        sections[lane]->state1 = lanes.s1[lane];
        sections[lane]->state2 = lanes.s2[lane];
    }
}

Floats4 frontEndResonators (const std::array<float, 3>& values) noexcept
{
    return Floats4 { values[0], values[1], values[2], 0.0f };
}

void storeFrontEndResonators (Floats4 lanes, std::array<float, 3>& values) noexcept
{
    values = { lanes[0], lanes[1], lanes[2] };
}

/** The state of the fused loop, kept in registers while it runs. Lane 0 of the section vectors is
    the tracker's anti-alias pair, lanes 1 to 3 the analyser's bands (high-pass first, then
    low-pass); the second vector takes the first's output of the sample before. */
struct FrontEndLoop
{
    SectionVector<Floats4> first, second;
    Floats4 pending; // the first sections' output that the second have yet to take
    Doubles2 fullAndLow, midAndHigh;
    ResonatorVector<Floats4> resonators;
    float previousInput, previousOutput;
    float previousMono; // the mono sample whose bands the second sections compute next

    KORVATH_ANALYSIS_INLINE float blockDc (float x) noexcept
    {
        auto y = x - previousInput + 0.9993f * previousOutput;

        // A non-finite sample (or an overflow) restarts the blocker instead of latching it. So the
        // mono signal is always finite, and the tracker and analyser need no check of their own.
        if (! std::isfinite (y))
            x = y = 0.0f;

        previousInput = x;
        previousOutput = y;
        return y;
    }

    /** Takes the second sections' output [anti-aliased, low, mid, high] for previousMono. */
    template <bool withResonators>
    KORVATH_ANALYSIS_INLINE void take (Floats4 bands, float& filtered) noexcept
    {
        filtered = bands[0];
        bands[0] = previousMono;

        const auto fullLow = __builtin_convertvector (__builtin_shufflevector (bands, bands, 0, 1), Doubles2);
        const auto midHigh = __builtin_convertvector (__builtin_shufflevector (bands, bands, 2, 3), Doubles2);
        fullAndLow += fullLow * fullLow;
        midAndHigh += midHigh * midHigh;

        if constexpr (withResonators)
            resonators.process (splat<Floats4> (previousMono));
    }
};
} // namespace analysis

using namespace analysis;

void AnalysisFrontEnd::prepare (int blockSize, const EnergyAnalyzer& analyser)
{
    const auto size = (size_t) std::max (blockSize, 1);
    filtered.assign (size, 0.0f);

    // A window ends at most once per window length, plus once at the very start.
    const auto windows = size / (size_t) std::max (analyser.windowLength, 1) + 2;
    completed.assign (windows, {});
    completedEnds.assign (windows, 0);
    completedCount = 0;
    blockMono = nullptr;
    blockLength = 0;
}

void AnalysisFrontEnd::process (const juce::AudioBuffer<float>& buffer, float* mono, DcBlocker& blocker,
                                PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept
{
    const auto n = buffer.getNumSamples();
    jassert (n > 0 && (size_t) n <= filtered.size() && ! tracker.frame.empty());

    // Channel sums, channel by channel in order, then the average.
    const auto channels = buffer.getNumChannels();
    const auto* const* channelData = buffer.getArrayOfReadPointers();
    const auto divisor = (float) std::max (channels, 1);
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        Floats4 sum {};

        for (int ch = 0; ch < channels; ++ch)
            sum += loadLanes<Floats4> (channelData[ch] + i);

        storeLanes (mono + i, sum / splat<Floats4> (divisor));
    }

    for (; i < n; ++i)
    {
        auto sum = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
            sum += channelData[ch][i];

        mono[i] = sum / divisor;
    }

    if (analyser.fundamentalHz > 0.0f)
        run<true> (mono, n, blocker, tracker, analyser);
    else
        run<false> (mono, n, blocker, tracker, analyser);

    tracker.takeFiltered (filtered.data(), n);
}

template <bool withResonators>
void AnalysisFrontEnd::run (float* mono, int n, DcBlocker& blocker, PitchTracker& tracker, EnergyAnalyzer& analyser) noexcept
{
    auto& bands = analyser.sections;
    const FrontEndSections firstSections { &tracker.antiAlias1, &bands[0], &bands[2], &bands[4] };
    const FrontEndSections secondSections { &tracker.antiAlias2, &bands[1], &bands[3], &bands[5] };
    auto window = analyser.window;

    FrontEndLoop loop;
    loop.first = packFrontEndSections (firstSections);
    loop.second = packFrontEndSections (secondSections);
    loop.fullAndLow = Doubles2 { window.fullSum, window.lowSum };
    loop.midAndHigh = Doubles2 { window.midSum, window.highSum };
    loop.resonators = { frontEndResonators (analyser.resonatorCoeff), frontEndResonators (window.resonatorNewest),
                        frontEndResonators (window.resonatorPrevious) };
    loop.previousInput = blocker.previousInput;
    loop.previousOutput = blocker.previousOutput;

    const auto storeSums = [&loop] (Window& w)
    {
        w.fullSum = loop.fullAndLow[0];
        w.lowSum = loop.fullAndLow[1];
        w.midSum = loop.midAndHigh[0];
        w.highSum = loop.midAndHigh[1];
    };

    const auto windowLength = analyser.windowLength;
    auto* out = filtered.data();
    completedCount = 0;

    mono[0] = loop.previousMono = loop.blockDc (mono[0]);
    loop.pending = loop.first.process (splat<Floats4> (loop.previousMono));

    // Sample j's bands are taken while sample j + 1 enters the first sections; the last sample's
    // bands on their own at the end.
    for (int j = 0; j < n;)
    {
        const auto begin = j;
        const auto end = std::min (n, j + (windowLength - window.count));

        for (const auto stop = std::min (end, n - 1); j < stop; ++j)
        {
            const auto y = loop.blockDc (mono[j + 1]);
            mono[j + 1] = y;
            const auto taken = loop.second.process (loop.pending);
            loop.pending = loop.first.process (splat<Floats4> (y));
            loop.template take<withResonators> (taken, out[j]);
            loop.previousMono = y;
        }

        if (end == n)
        {
            loop.template take<withResonators> (loop.second.process (loop.pending), out[n - 1]);
            j = n;
        }

        window.count += end - begin;

        if constexpr (withResonators)
            window.resonatorCount += end - begin;

        if (window.count >= windowLength)
        {
            storeSums (window);

            if constexpr (withResonators)
            {
                storeFrontEndResonators (loop.resonators.newest, window.resonatorNewest);
                storeFrontEndResonators (loop.resonators.previous, window.resonatorPrevious);
                loop.resonators.newest = loop.resonators.previous = Floats4 {};
            }

            completed[(size_t) completedCount] = window;
            completedEnds[(size_t) completedCount] = end;
            ++completedCount;

            window = {};
            loop.fullAndLow = loop.midAndHigh = Doubles2 {};
        }
    }

    storeSums (window);

    if constexpr (withResonators)
    {
        storeFrontEndResonators (loop.resonators.newest, window.resonatorNewest);
        storeFrontEndResonators (loop.resonators.previous, window.resonatorPrevious);
    }

    open = window;
    blockMono = mono;
    blockLength = n;
    blocker.previousInput = loop.previousInput;
    blocker.previousOutput = loop.previousOutput;
    unpackFrontEndSections (loop.first, firstSections);
    unpackFrontEndSections (loop.second, secondSections);
}

void AnalysisFrontEnd::finish (EnergyAnalyzer& analyser, float fundamentalHz) noexcept
{
    if (analyser.tune (fundamentalHz))
    {
        rerunResonators (analyser);
    }
    else if (! (analyser.fundamentalHz > 0.0f))
    {
        // Stopped: the resonators stood still through the block, cleared only by the windows' ends.
        if (completedCount == 0)
        {
            open.resonatorNewest = analyser.window.resonatorNewest;
            open.resonatorPrevious = analyser.window.resonatorPrevious;
            open.resonatorCount = analyser.window.resonatorCount;
        }
        else
        {
            open.clearResonators();
        }
    }

    for (int k = 0; k < completedCount; ++k)
    {
        analyser.window = completed[(size_t) k];
        analyser.emit();
    }

    analyser.window = open;
    completedCount = 0;
}

void AnalysisFrontEnd::rerunResonators (const EnergyAnalyzer& analyser) noexcept
{
    // Retuned before the block: the resonators start from silence with the new tuning.
    ResonatorVector<Floats4> resonators { frontEndResonators (analyser.resonatorCoeff), Floats4 {}, Floats4 {} };
    auto start = 0;

    for (int k = 0; k <= completedCount; ++k)
    {
        auto& window = k < completedCount ? completed[(size_t) k] : open;
        const auto end = k < completedCount ? completedEnds[(size_t) k] : blockLength;

        for (auto j = start; j < end; ++j)
            resonators.process (splat<Floats4> (blockMono[j]));

        storeFrontEndResonators (resonators.newest, window.resonatorNewest);
        storeFrontEndResonators (resonators.previous, window.resonatorPrevious);
        window.resonatorCount = end - start;
        resonators.newest = resonators.previous = Floats4 {};
        start = end;
    }
}
} // namespace korvath::dsp
