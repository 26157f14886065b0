#pragma once

#include "engine/records/AnalysisEvent.h"
#include "engine/blocks/BandLevelFollower.h"
#include "engine/stages/GeneratorTuning.h"
#include "engine/blocks/LearnedHandover.h"
#include "engine/records/PlaybackProfile.h"
#include "engine/blocks/SineVoice.h"
#include "engine/records/LearnedData.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <vector>

namespace korvath::dsp
{
/** Chain stage "harm": sine voices at harmonics of the detected fundamental, so that the ear infers a
    fundamental the playback system cannot reproduce. */
class Harmonics
{
public:
    static constexpr int numVoices = 7;
    static constexpr int firstHarmonic = 2;

    struct Params
    {
        bool enabled = false;
        float amount = 60.0f;
        bool natural = true;
        float attackMs = 2.0f;
        float sustain = 50.0f;
        float fundamentalDb = -120.0f;
        float secondHarmonicDb = -120.0f;
        float thirdHarmonicDb = -120.0f;
    };

    struct UiState
    {
        bool active = false;
        float fundamentalHz = 0.0f;
        float secondHz = 0.0f;
        float thirdHz = 0.0f;
        float outputLevel = 0.0f;
        std::array<float, numVoices> bandHz {};
        std::array<float, numVoices> bandLevel {};
    };

    /** How much the note needs, 0..1; curve is the active correction curve or null. */
    static float needValue (const PitchEstimate& estimate, const PlaybackProfile& profile, bool natural,
                            const learn::CorrectionCurve* curve, const GeneratorTuning& tuning) noexcept;

    /** Weight targets of the 2nd and 3rd harmonic voices from the input's own harmonic levels. */
    static float secondHarmonicTarget (float fundamentalDb, float secondHarmonicDb) noexcept;
    static float thirdHarmonicTarget (float fundamentalDb, float thirdHarmonicDb) noexcept;

    /** Exponent applied to the contour: 1 at 50 %, 4 at 0 %, 0.25 at 100 %. */
    static float sustainExponent (float sustainPercent) noexcept;

    /** Control thread. */
    void prepare (double sampleRate, int blockSize);

    /** Audio thread, every block. A block longer than prepared is left untouched.
        sharedBodyLevels, when given, are this block's levels of a body follower identical to this stage's
        own (250 Hz low-pass, the tuning's times, prepared with it) over the same mono samples, such as the
        sub synthesiser's; they stand in for this stage's follower. Give them every block or never. */
    void process (juce::AudioBuffer<float>& output, const float* mono, int n, const PitchEstimate& estimate,
                  int onsetOffset, const PlaybackProfile& profile, const Params& params,
                  const float* sharedBodyLevels = nullptr) noexcept;

    /** Message thread. Returns false, and keeps the curve in use, when the curve holds non-finite or
        out-of-range values. */
    bool applyCorrectionCurve (const learn::CorrectionCurve& curve);
    void clearCorrectionCurve();

    /** Message thread: a copy of the display record; fields may come from neighbouring blocks. */
    UiState getUiState() const noexcept;

private:
    struct SharedUiState
    {
        std::atomic<bool> active { false };
        std::atomic<float> fundamentalHz { 0.0f };
        std::atomic<float> secondHz { 0.0f };
        std::atomic<float> thirdHz { 0.0f };
        std::atomic<float> outputLevel { 0.0f };
        std::array<std::atomic<float>, numVoices> bandHz {};
        std::array<std::atomic<float>, numVoices> bandLevel {};
    };

    GeneratorTuning tuning;
    BandLevelFollower bodyFollower;
    std::array<SineVoice, numVoices> voices;
    double sampleRate = 48000.0;
    float runningLevel = 0.0f;
    float secondWeight = 1.0f;
    float thirdWeight = 1.0f;
    float peak = 0.0f;
    float peakDecay = 0.9999f;
    LearnedHandover<learn::CorrectionCurve> curves;
    std::vector<float> bodyLevels, sharedLevels;
    std::array<std::vector<float>, numVoices> targets;
    SharedUiState ui;
};
} // namespace korvath::dsp
