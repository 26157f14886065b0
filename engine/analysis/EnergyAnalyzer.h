#pragma once

#include "engine/analysis/AnalysisSection.h"

#include <array>
#include <functional>

namespace korvath::dsp
{
/** Measures, over consecutive windows of about 85 ms of a mono signal, the mean power of the
    whole signal and of three bass bands, and the level at a given fundamental and its second
    and third harmonics. Each completed window is reported through onLevels. */
class EnergyAnalyzer
{
public:
    struct Levels
    {
        float fullDb = -120.0f;
        float lowBandDb = -120.0f;
        float midBandDb = -120.0f;
        float highBandDb = -120.0f;
        float fundamentalDb = -120.0f;
        float secondHarmonicDb = -120.0f;
        float thirdHarmonicDb = -120.0f;
        double blockSeconds = 0.0;
    };

    /** Called synchronously from process at the end of every window. */
    std::function<void (const Levels&)> onLevels;

    /** Window length in samples for a sample rate: about 85 ms, never below 256. */
    static int windowLengthFor (double sampleRate) noexcept;

    void prepare (double newSampleRate);
    void reset();
    void setFundamental (float frequencyHz) noexcept;
    void process (const float* samples, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getWindowLength() const noexcept { return windowLength; }
    float getFundamental() const noexcept { return fundamentalHz; }

    /** The sections in processing order: HP 25, LP 80, HP 80, LP 250, HP 250, LP 800 Hz. */
    const AnalysisSection& getSection (int index) const noexcept { return sections[(size_t) index]; }

private:
    // The analysis chain's fused block pass runs the sections, sums and resonators itself.
    friend class AnalysisFrontEnd;

    /** What the current window has gathered; a new window starts empty. */
    struct Window
    {
        double fullSum = 0.0, lowSum = 0.0, midSum = 0.0, highSum = 0.0;
        int count = 0;
        std::array<float, 3> resonatorNewest {};
        std::array<float, 3> resonatorPrevious {};
        int resonatorCount = 0;

        void clearResonators() noexcept
        {
            resonatorNewest.fill (0.0f);
            resonatorPrevious.fill (0.0f);
            resonatorCount = 0;
        }
    };

    template <bool withResonators>
    void accumulate (const float* samples, int count) noexcept;

    /** setFundamental; returns true when it retuned the resonators (and so cleared them). */
    bool tune (float frequencyHz) noexcept;

    /** Reports the current window and starts the next. */
    void emit();

    double sampleRate = 48000.0;
    int windowLength = 4096;

    std::array<AnalysisSection, 6> sections;

    Window window;

    float fundamentalHz = 0.0f;
    std::array<float, 3> resonatorCoeff {};
};
} // namespace korvath::dsp
