/*
 * Declares every host parameter identifier as a named accessor that returns a juce::ParameterID,
 * built from a dotted "group.name" string with version hint 1. The processor and the layout look
 * parameters up through these accessors instead of repeating the strings, so a name is written in
 * one place. Changing a string itself changes the identity under which hosts and saved states know
 * that parameter.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvath::params
{
// Each identifier is an inline function returning a function-local constant, so no
// translation unit can observe one before it is built, whatever the static
// initialisation order across files.
#define KORVATH_PARAMETER_ID(name, text)                          \
    inline const juce::ParameterID& name()                        \
    {                                                             \
        static const juce::ParameterID id { text, 1 };            \
        return id;                                                \
    }

namespace ids
{
// These strings are the stored identities: a state or automation saved under one text no longer
// matches once that text changes. The macro is undefined right after the list, so code that
// includes this header cannot use it.
KORVATH_PARAMETER_ID (outputGain,          "global.outputGain")
KORVATH_PARAMETER_ID (bypass,              "global.bypass")
KORVATH_PARAMETER_ID (profileLowHz,        "monitor.profileLowHz")
KORVATH_PARAMETER_ID (profileRolloff,      "monitor.profileRolloff")
KORVATH_PARAMETER_ID (profileSubUpperHz,   "monitor.profileSubUpperHz")
KORVATH_PARAMETER_ID (subEnabled,          "sub.enabled")
KORVATH_PARAMETER_ID (subAmount,           "sub.amount")
KORVATH_PARAMETER_ID (subOctave,           "sub.octave")
KORVATH_PARAMETER_ID (subPhase,            "sub.phase")
KORVATH_PARAMETER_ID (subAttackMs,         "sub.attackMs")
KORVATH_PARAMETER_ID (subReleaseMs,        "sub.releaseMs")
KORVATH_PARAMETER_ID (harmEnabled,         "harm.enabled")
KORVATH_PARAMETER_ID (harmAmount,          "harm.amount")
KORVATH_PARAMETER_ID (harmMode,            "harm.mode")
KORVATH_PARAMETER_ID (harmAttackMs,        "harm.attackMs")
KORVATH_PARAMETER_ID (harmSustain,         "harm.sustain")
KORVATH_PARAMETER_ID (satEnabled,          "sat.enabled")
KORVATH_PARAMETER_ID (satType,             "sat.type")
KORVATH_PARAMETER_ID (satAmount,           "sat.amount")
KORVATH_PARAMETER_ID (satRangeLoHz,        "sat.rangeLoHz")
KORVATH_PARAMETER_ID (satRangeHiHz,        "sat.rangeHiHz")
KORVATH_PARAMETER_ID (presenceEnabled,     "presence.enabled")
KORVATH_PARAMETER_ID (presenceAmount,      "presence.amount")
KORVATH_PARAMETER_ID (compEnabled,         "comp.enabled")
KORVATH_PARAMETER_ID (compAmount,          "comp.amount")
KORVATH_PARAMETER_ID (compMode,            "comp.mode")
KORVATH_PARAMETER_ID (wideEnabled,         "wide.enabled")
KORVATH_PARAMETER_ID (wideAmount,          "wide.amount")
KORVATH_PARAMETER_ID (wideRate,            "wide.rate")
KORVATH_PARAMETER_ID (wideDepth,           "wide.depth")
KORVATH_PARAMETER_ID (wideMode,            "wide.mode")
KORVATH_PARAMETER_ID (wideLowHz,           "wide.lowHz")
KORVATH_PARAMETER_ID (wideHighHz,          "wide.highHz")
} // namespace ids

#undef KORVATH_PARAMETER_ID
} // namespace korvath::params
