/*
 * Declares AutoComp, whose inline prepare and process accept their arguments and do nothing.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace korvath::dsp
{
class AutoComp
{
public:
    void prepare (double) {}
    void process (juce::AudioBuffer<float>&, int, bool, float, bool) {}
};
} // namespace korvath::dsp
