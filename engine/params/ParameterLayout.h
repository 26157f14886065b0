#pragma once

#include "engine/params/ParameterIds.h"

namespace korvath::params
{
constexpr int numParameters = 33;

/** The 33 host parameters in the order hosts list them. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

/** Output-gain text: two decimals, rounded half away from zero, never "-0.00". */
juce::String gainToText (float value, int maximumLength);
} // namespace korvath::params

namespace korvath::params
{
/** Output gain in dB rounded to 0.01 dB, as a linear factor (0 at or below -100 dB). */
float dbToGainRounded (float db) noexcept;
} // namespace korvath::params
