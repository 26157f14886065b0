#pragma once

#include "engine/dsp/PlaybackProfile.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvath::dsp
{
class Widener
{
public:
    struct Params
    {
        bool enabled = false;
        float amount = 100.0f;
        float rate = 40.0f;
        float depth = 50.0f;
        int mode = 1;
        float lowHz = 150.0f;
        float highHz = 20000.0f;
    };

    void prepare (double, int) {}
    void process (juce::AudioBuffer<float>&, int, const PlaybackProfile&, const Params&) {}
};
} // namespace korvath::dsp
