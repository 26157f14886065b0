#pragma once

#include "engine/records/AnalysisEvent.h"
#include "engine/blocks/Biquad.h"
#include "engine/blocks/LearnedHandover.h"
#include "engine/records/PlaybackProfile.h"
#include "engine/records/LearnedData.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

namespace korvath::dsp
{
/** Chain stage "eq": a high-shelf cut of up to 3 dB above the sub band while notes play that the learned
    correction curve marks as too present; otherwise the signal passes untouched. */
class PresenceEq
{
public:
    static constexpr int maxChannels = 2;

    struct Params
    {
        bool enabled = false;
        float amount = 100.0f;
    };

    struct UiState
    {
        bool active = false;
        bool curveValid = false;
        float cutDb = 0.0f;
        float shelfHz = 0.0f;
    };

    /** The gain in dB the shelf moves towards: 0 or a cut of at most 3 dB; curve is the active curve or null. */
    static float targetGainDb (const PitchEstimate& estimate, const Params& params, const learn::CorrectionCurve* curve) noexcept;

    /** Cookbook slope-1 high shelf at shelfHz with the given gain, computed in double precision. */
    static Biquad designShelf (float gainDb, float shelfHz, double sampleRate) noexcept;

    /** Control thread: returns the stage to pass-through. */
    void prepare (double sampleRate, int numChannels);

    /** Audio thread, every block: filters the first two channels in place while a cut is due. */
    void process (juce::AudioBuffer<float>& buffer, int n, const PitchEstimate& estimate,
                  const PlaybackProfile& profile, const Params& params) noexcept;

    /** Message thread. Returns false, and keeps the curve in use, when the curve holds non-finite or
        out-of-range values. */
    bool applyCorrectionCurve (const learn::CorrectionCurve& curve);
    void clearCorrectionCurve();

    /** Message thread: a copy of the display values; fields may come from neighbouring blocks. */
    UiState getUiState() const noexcept;

private:
    void passThrough() noexcept;

    double sampleRate = 48000.0;
    int channels = maxChannels;
    std::array<Biquad, maxChannels> sections;
    float currentCutDb = 0.0f;
    LearnedHandover<learn::CorrectionCurve> curves;
    std::atomic<bool> curveValid { false };
    std::atomic<bool> active { false };
    std::atomic<float> cutDb { 0.0f };
    std::atomic<float> shelfHz { 0.0f };
};
} // namespace korvath::dsp
