#pragma once

#include "engine/simd/CpuFeatures.h"
#include "engine/records/AnalysisEvent.h"
#include "engine/analysis/AnalysisSection.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvath::dsp
{
/** Follows the fundamental of a monophonic bass line: decimates to about 8 kHz and, once per
    hop, runs a cumulative-mean-normalised difference search with octave guards, parabolic
    refinement and a harmonic cross-check. The stable note changes after two agreeing hops. */
class PitchTracker
{
public:
    struct Settings
    {
        float minHz = 20.0f;
        float maxHz = 500.0f;
        float threshold = 0.15f;
        float silenceRms = 0.00025f;
        float hopSeconds = 0.05f;
    };

    PitchTracker() = default;
    explicit PitchTracker (const Settings& fixedSettings) : settings (fixedSettings) {}

    void setSampleRate (double newSampleRate);
    void prepare();
    void reset();
    void process (const float* samples, int numSamples) noexcept;

    /** The widest build the difference and harmonic searches may use, where the CPU has it (by
        default the widest there is); every build computes the same results. */
    void limitBuild (SimdBuild highest) noexcept { highestBuild = highest; }

    /** The estimate of the last detection; its confidence field equals getConfidence(). */
    PitchEstimate getEstimate() const noexcept { return estimate; }
    float getConfidence() const noexcept { return estimate.confidence; }

    const Settings& getSettings() const noexcept { return settings; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getDecimatedRate() const noexcept { return decimatedRate; }
    int getDecimationFactor() const noexcept { return decimationFactor; }
    int getHopLength() const noexcept { return hopLength; }
    int getMinLag() const noexcept { return minLag; }
    int getMaxLag() const noexcept { return maxLag; }
    int getWindowLength() const noexcept { return windowLength; }

private:
    // The analysis chain's fused block pass runs the anti-alias sections itself.
    friend class AnalysisFrontEnd;

    static constexpr int ringSize = 4096;
    static constexpr std::uint32_t ringMask = ringSize - 1;
    // Lags are summed in vectors of up to 16 lanes; the frame carries that many zeros past its end.
    static constexpr int framePadding = 16;

    /** Decimates anti-aliased samples into the ring and runs the detection at every hop. */
    void takeFiltered (const float* filtered, int numSamples) noexcept;
    void detect() noexcept;
    /** Where the lag search stands: the difference is normalised for the lags 1 .. normalised. */
    struct LagSearch
    {
        double runningSum = 0.0;
        int normalised = 0;
        float globalMin = 1.0f;
        int globalLag = -1;
        int dip = -1;
    };

    /** Sums, normalises and searches the difference on, at least up to lastLag (at most maxLag). */
    void searchUpTo (LagSearch& search, int lastLag) noexcept;
    /** The next chunk of lags; also sums the frame's squares into *frameSumSquares unless null. */
    void searchNextChunk (LagSearch& search, double* frameSumSquares) noexcept;
    float harmonicRatio (float frequencyHz) const noexcept;
    void setUnvoiced() noexcept;

    Settings settings;

    double sampleRate = 48000.0;
    double decimatedRate = 8000.0;
    int decimationFactor = 6;
    int decimationCounter = 0;

    AnalysisSection antiAlias1, antiAlias2; // one design, two in series

    std::array<float, ringSize> ring {};
    std::uint32_t writeCounter = 0; // wraps by design: only its low bits pick the slot
    int hopCounter = 0;

    int hopLength = 400;
    int minLag = 16;
    int maxLag = 400;
    int windowLength = 400;

    std::vector<float> frame;
    std::vector<float> difference;

    int candidateNote = -1;
    int candidateCount = 0;

    PitchEstimate estimate;
    SimdBuild highestBuild = SimdBuild::avx512;
    SimdBuild build = SimdBuild::baseline; // of the detection under way
};
} // namespace korvath::dsp
