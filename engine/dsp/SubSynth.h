/*
 * Holds the parameters enabled, amount, octave and phaseDeg; prepare and process have empty
 * bodies, so calling them leaves the buffer and all state untouched.
 */
#pragma once

#include "engine/dsp/AnalysisEvent.h"
#include "engine/dsp/PlaybackProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvath::dsp
{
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

    void prepare (double, int) {}
    void process (juce::AudioBuffer<float>&, const float*, int, const PitchEstimate&, int,
                  const PlaybackProfile&, const Params&) {}
};
} // namespace korvath::dsp
