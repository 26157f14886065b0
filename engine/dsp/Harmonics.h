/*
 * Declares Harmonics with a Params set (an enable flag, amount, mode flag, attack, sustain and
 * three harmonic levels in dB defaulting to -120), whose inline prepare and process accept their
 * arguments and do nothing.
 */
#pragma once

#include "engine/dsp/AnalysisEvent.h"
#include "engine/dsp/PlaybackProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvath::dsp
{
class Harmonics
{
public:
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

    void prepare (double, int) {}
    void process (juce::AudioBuffer<float>&, const float*, int, const PitchEstimate&, int,
                  const PlaybackProfile&, const Params&) {}
};
} // namespace korvath::dsp
