/*
 * A presence EQ whose Params hold an on switch and an amount; process receives the buffer, a pitch
 * estimate and a playback profile, and its empty body leaves the buffer unchanged.
 */
#pragma once

#include "engine/dsp/AnalysisEvent.h"
#include "engine/dsp/PlaybackProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvath::dsp
{
class PresenceEq
{
public:
    struct Params
    {
        bool enabled = false;
        float amount = 100.0f;
    };

    void prepare (double, int) {}
    void process (juce::AudioBuffer<float>&, int, const PitchEstimate&, const PlaybackProfile&, const Params&) {}
};
} // namespace korvath::dsp
