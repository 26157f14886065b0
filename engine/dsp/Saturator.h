#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvath::dsp
{
class Saturator
{
public:
    struct Params
    {
        bool enabled = false;
        int type = 0;
        float amount = 50.0f;
        float lowHz = 90.0f;
        float highHz = 20000.0f;
    };

    void prepare (double, int, int) {}
    void process (juce::AudioBuffer<float>&, int, const Params&) {}
};
} // namespace korvath::dsp
