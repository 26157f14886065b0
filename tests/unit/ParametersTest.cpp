/*
 * Checks the processor's parameter layout as a host sees it: the count, order and version hint of
 * every ID, then float ranges, skews, defaults and units, choice lists and their default indices,
 * bool defaults, the bypass parameter, and the text and gain conversions for output gain. Each
 * test builds a fresh processor, so the values read are the layout's own defaults.
 */
#include "engine/params/ParameterLayout.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <gtest/gtest.h>

namespace ids = korvath::params::ids;

TEST (Parameters, HostSeesThirtyThreeInLayoutOrder)
{
    KorvathAudioProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT rather than EXPECT, so the loop below never indexes past the 33 entries of expected
    // when the count differs.
    ASSERT_EQ (params.size(), korvath::params::numParameters);

    // The order listed is the order getParameters returns; inserting or reordering an ID in the
    // layout shifts every later index and fails here.
    const char* expected[] {
        "global.outputGain", "global.bypass", "monitor.profileLowHz", "monitor.profileRolloff",
        "monitor.profileSubUpperHz", "sub.enabled", "sub.amount", "sub.octave", "sub.phase", "sub.attackMs",
        "sub.releaseMs", "harm.enabled", "harm.amount", "harm.mode", "harm.attackMs", "harm.sustain",
        "sat.enabled", "sat.type", "sat.amount", "sat.rangeLoHz", "sat.rangeHiHz", "presence.enabled",
        "presence.amount", "comp.enabled", "comp.amount", "comp.mode", "wide.enabled", "wide.amount",
        "wide.rate", "wide.depth", "wide.mode", "wide.lowHz", "wide.highHz"
    };

    for (int i = 0; i < params.size(); ++i)
    {
        // getParameters yields base-class pointers, so a null cast means a parameter without an
        // ID.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (expected[i])) << "index " << i;
        // Every parameter must carry version hint 1.
        EXPECT_EQ (withId->getVersionHint(), 1);
    }
}

TEST (Parameters, RangesDefaultsAndChoices)
{
    KorvathAudioProcessor processor;
    auto& tree = processor.parameters;

    // start, end, interval and skew are compared field by field with the parameter's
    // NormalisableRange; def is in real units, not normalised.
    struct FloatCase { const juce::ParameterID& id; float start, end, interval, skew, def; const char* label; };
    const FloatCase floats[] {
        { ids::outputGain(), -24, 12, 0.01f, 1, 0, "dB" },
        { ids::harmAttackMs(), 0.5f, 200, 0.1f, 0.4f, 2, "ms" },
        { ids::subAttackMs(), 1, 200, 1, 0.5f, 10, "ms" },
        { ids::subReleaseMs(), 10, 500, 1, 0.5f, 80, "ms" },
        { ids::satRangeHiHz(), 500, 20000, 1, 0.3f, 20000, "Hz" },
        { ids::wideLowHz(), 55, 400, 1, 0.4f, 150, "Hz" },
        { ids::profileRolloff(), 6, 36, 1, 1, 12, "dB/oct" },
    };

    for (const auto& c : floats)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (tree.getParameter (c.id.getParamID()));
        ASSERT_NE (p, nullptr) << c.id.getParamID();
        EXPECT_FLOAT_EQ (p->range.start, c.start);
        EXPECT_FLOAT_EQ (p->range.end, c.end);
        EXPECT_FLOAT_EQ (p->range.interval, c.interval);
        // In JUCE's NormalisableRange a skew of 1 is linear and a skew below 1 gives more of the
        // control's travel to the low end, as with the 0.3 for satRangeHiHz.
        EXPECT_FLOAT_EQ (p->range.skew, c.skew);
        // With symmetricSkew false the skew runs from start to end rather than outward from the
        // centre.
        EXPECT_FALSE (p->range.symmetricSkew);
        // get() returns the denormalised value, so the default is checked in dB, ms or Hz.
        EXPECT_FLOAT_EQ (p->get(), c.def) << c.id.getParamID();
        EXPECT_EQ (p->getLabel(), juce::String (c.label));
    }

    struct ChoiceCase { const juce::ParameterID& id; juce::StringArray choices; int defaultIndex; };
    const ChoiceCase choices[] {
        { ids::subOctave(), { "Auto", "0", "-1" }, 0 },
        { ids::harmMode(), { "Natural", "Normal" }, 0 },
        { ids::satType(), { "Classic", "Tube", "Tape", "Transistor", "Fuzz" }, 0 },
        { ids::compMode(), { "Fill", "Level" }, 0 },
        { ids::wideMode(), { "Chorus", "Ensemble", "Dimension" }, 1 },
    };

    for (const auto& c : choices)
    {
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (c.id.getParamID()));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->choices, c.choices);
        EXPECT_EQ (p->getIndex(), c.defaultIndex) << c.id.getParamID();
        // The raw value of a choice parameter is its index as a float, so wideMode, with default
        // index 1, reads 1.0f.
        EXPECT_EQ (*tree.getRawParameterValue (c.id.getParamID()), (float) c.defaultIndex);
    }

    // All seven switches, bypass included, start off.
    for (const auto* id : { "global.bypass", "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" })
    {
        auto* p = dynamic_cast<juce::AudioParameterBool*> (tree.getParameter (id));
        ASSERT_NE (p, nullptr) << id;
        EXPECT_FALSE (p->get());
    }

    // 64 is the maximum name length requested, enough for the full name.
    EXPECT_EQ (tree.getParameter ("sub.attackMs")->getName (64), juce::String ("Sub Attack (unused)"));
    // The processor's bypass parameter must be the same object as global.bypass in the tree, not a
    // separate one.
    EXPECT_EQ (processor.getBypassParameter(), tree.getParameter ("global.bypass"));
}

TEST (Parameters, GainTextRoundsAndNeverShowsNegativeZero)
{
    struct Case { float value; const char* text; };
    // Values that round to zero from below, such as -0.004 and -0.0, must print 0.00 and not
    // -0.00; 0.005 rounds up to 0.01 and 3.456 to 3.46.
    const Case cases[] { { -0.004f, "0.00" }, { 3.456f, "3.46" }, { -24.0f, "-24.00" }, { -0.0f, "0.00" },
                         { 12.0f, "12.00" }, { -3.455f, "-3.46" }, { 0.005f, "0.01" } };
    for (const auto& c : cases)
        EXPECT_EQ (korvath::params::gainToText (c.value, 0), juce::String (c.text)) << c.value;

    KorvathAudioProcessor processor;
    // The parameter's own text at its 0 dB default goes through the same formatting.
    EXPECT_EQ (processor.parameters.getParameter ("global.outputGain")->getCurrentValueAsText(), juce::String ("0.00"));
}

TEST (Parameters, DbToGainRounded)
{
    EXPECT_FLOAT_EQ (korvath::params::dbToGainRounded (0.0f), 1.0f);
    // The conversion is 10^(dB/20), so -6 dB gives 10^-0.3.
    EXPECT_FLOAT_EQ (korvath::params::dbToGainRounded (-6.0f), std::pow (10.0f, -0.3f));
    // 6.004 dB is rounded to 6.00 before conversion, so it must equal exactly the gain of 6 dB.
    EXPECT_FLOAT_EQ (korvath::params::dbToGainRounded (6.004f), std::pow (10.0f, 6.0f * 0.05f));
    // -100 dB maps to zero gain while -99.99 dB stays positive, so -100 is the point that means
    // silence.
    EXPECT_FLOAT_EQ (korvath::params::dbToGainRounded (-100.0f), 0.0f);
    EXPECT_GT (korvath::params::dbToGainRounded (-99.99f), 0.0f);
}
