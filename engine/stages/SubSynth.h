#pragma once

#include "engine/records/AnalysisEvent.h"
#include "engine/blocks/BandLevelFollower.h"
#include "engine/stages/GeneratorTuning.h"
#include "engine/stages/LearnedEnvelopeShaper.h"
#include "engine/blocks/LearnedHandover.h"
#include "engine/records/PlaybackProfile.h"
#include "engine/blocks/SineVoice.h"
#include "engine/records/LearnedData.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <vector>

namespace korvath::dsp
{
/** Chain stage "sub": adds a sine at the detected fundamental and one an octave below, blended with
    equal-power gains, filling in only the low band the input lacks. */
class SubSynth
{
public:
    struct Params
    {
        bool enabled = false;
        float amount = 80.0f;
        int octave = 0;
        float phaseDeg = 0.0f;
    };

    struct Decision
    {
        bool active = false;
        float octaveMix = 0.0f;
        float fundamentalHz = 0.0f;
        float octaveHz = 0.0f;
        int reason = 1;
    };

    enum Reason
    {
        generating = 0,
        noPitch = 1,
        lowConfidence = 2,
        belowRange = 3,
        aboveRange = 4
    };

    struct UiState
    {
        bool active = false;
        float detectedHz = 0.0f;
        float fundamentalHz = 0.0f;
        float octaveHz = 0.0f;
        float octaveMix = 0.0f;
        float outputLevel = 0.0f;
        float confidence = 0.0f;
        float envelopeValue = 0.0f;
        bool learnedEnvelopeActive = false;
        int reason = 1;
    };

    struct VoiceGains
    {
        float fundamental;
        float octave;
    };

    /** Whether to generate this block and how to split between the voices; previous is last block's decision. */
    static Decision decide (const PitchEstimate& estimate, const PlaybackProfile& profile, int octaveChoice,
                            const Decision& previous, const GeneratorTuning& tuning) noexcept;

    /** Equal-power split of an octave mix (0 all fundamental voice, 1 all octave voice). */
    static VoiceGains voiceGains (float octaveMix) noexcept;

    /** 0 at the profile's low limit, 1 at the top of its sub band and above. */
    static float liftFactor (float frequencyHz, const PlaybackProfile& profile) noexcept;

    /** Control thread. */
    void prepare (double sampleRate, int blockSize);

    /** Audio thread, every block whether enabled or not. A block longer than prepared is left untouched. */
    void process (juce::AudioBuffer<float>& output, const float* mono, int n, const PitchEstimate& estimate,
                  int onsetOffset, const PlaybackProfile& profile, const Params& params) noexcept;

    /** This block's body levels (250 Hz low-pass follower over the mono samples) for the harmonics
        generator, whose body follower is identical; null unless the last process call handled n samples. */
    const float* bodyLevelsOfBlock (int n) const noexcept;

    /** Message thread. Returns false, and keeps the envelope in use, when the envelope holds
        non-finite or out-of-range values. */
    bool applyLearnedEnvelope (const learn::LearnedEnvelope& envelope);
    void clearLearnedEnvelope();

    /** Message thread: a copy of the display record; fields may come from neighbouring blocks. */
    UiState getUiState() const noexcept;

    /** Learned reference level, written by the message thread; 0 (or anything not positive and finite) means none. */
    std::atomic<float> referenceLevel { 0.0f };

private:
    struct SharedUiState
    {
        std::atomic<bool> active { false };
        std::atomic<float> detectedHz { 0.0f };
        std::atomic<float> fundamentalHz { 0.0f };
        std::atomic<float> octaveHz { 0.0f };
        std::atomic<float> octaveMix { 0.0f };
        std::atomic<float> outputLevel { 0.0f };
        std::atomic<float> confidence { 0.0f };
        std::atomic<float> envelopeValue { 0.0f };
        std::atomic<bool> learnedEnvelopeActive { false };
        std::atomic<int> reason { noPitch };
    };

    const learn::EnvelopeCurve* chooseCurve (const learn::LearnedEnvelope& envelope) const noexcept;
    void trackLowBand (float fundamentalHz) noexcept;

    GeneratorTuning tuning;
    BandLevelFollower bodyFollower, lowFollower;
    SineVoice fundamentalVoice, octaveVoice;
    LearnedEnvelopeShaper shaper;
    Decision previous;
    float runningLevel = 0.0f;
    double sampleRate = 48000.0;
    float lastPitchHz = 55.0f;
    LearnedHandover<learn::LearnedEnvelope> envelopes;
    std::vector<float> bodyLevels, lowLevels, spare, fundamentalTargets, octaveTargets;
    int processedSamples = -1;
    SharedUiState ui;
};
} // namespace korvath::dsp
