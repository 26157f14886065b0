/*
 * Builds the parameter layout for juce::AudioProcessorValueTreeState and provides the two
 * output-gain conversions the processor and the host display use. Three local helpers wrap the
 * JUCE parameter constructors, so each row of createLayout reads as id, name, range and default.
 * The output-gain row alone gets gainToText as its value-to-text function. dbToGainRounded turns
 * the same dB value into the linear factor applied to audio, rounded the same way as the text.
 */
#include "engine/params/ParameterLayout.h"

#include <cmath>

namespace korvath::params
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// interval snaps values, so 0.01 on the output gain gives 0.01 dB steps. A skew below 1 gives the
// low end of the range more of the control's travel, as the 0.3 skew does on the 500 to 20000 Hz
// bands.
void addFloat (Layout& layout, const juce::ParameterID& id, const char* name, float start, float end,
               float interval, float skew, float defaultValue, const char* label)
{
    auto attributes = juce::AudioParameterFloatAttributes().withLabel (label);
    // Compared by id text: only the output gain gets the two-decimal text, and every other float
    // keeps JUCE's default formatting.
    if (id.getParamID() == ids::outputGain().getParamID())
        attributes = attributes.withStringFromValueFunction (gainToText);

    layout.add (std::make_unique<juce::AudioParameterFloat> (id, name,
                                                             juce::NormalisableRange<float> (start, end, interval, skew),
                                                             defaultValue, attributes));
}

// Every switch defaults to off, so a fresh instance starts with bypass and every stage disabled.
void addBool (Layout& layout, const juce::ParameterID& id, const char* name)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (id, name, false));
}

void addChoice (Layout& layout, const juce::ParameterID& id, const char* name,
                const juce::StringArray& choices, int defaultIndex)
{
    // The host stores the selected index, and the processor reads it back from the raw value as a
    // float.
    layout.add (std::make_unique<juce::AudioParameterChoice> (id, name, choices, defaultIndex));
}
} // namespace

juce::String gainToText (float value, int)
{
    // Rounds to the nearest hundredth: 3.456 becomes 345.6, then 346, then 3.46. Adding 0.0f turns
    // the negative zero produced by inputs such as -0.004 into positive zero, so the text reads
    // 0.00.
    const auto rounded = std::round (value * 100.0f) / 100.0f + 0.0f;
    return juce::String (rounded, 2);
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    Layout layout;
    // Rows are added in ids order, which is the order hosts list them. The processor's constructor
    // takes raw pointers for every row except the two sub attack and release rows.
    addFloat  (layout, ids::outputGain(),        "Output",              -24.0f, 12.0f,    0.01f, 1.0f,  0.0f,     "dB");
    addBool   (layout, ids::bypass(),            "Bypass");
    addFloat  (layout, ids::profileLowHz(),      "Profile Low",          20.0f, 120.0f,   1.0f,  1.0f,  30.0f,    "Hz");
    addFloat  (layout, ids::profileRolloff(),    "Profile Rolloff",      6.0f,  36.0f,    1.0f,  1.0f,  12.0f,    "dB/oct");
    addFloat  (layout, ids::profileSubUpperHz(), "Sub Band Top",         55.0f, 150.0f,   1.0f,  1.0f,  90.0f,    "Hz");
    addBool   (layout, ids::subEnabled(),        "Sub");
    addFloat  (layout, ids::subAmount(),         "Sub Amount",           0.0f,  150.0f,   1.0f,  1.0f,  80.0f,    "%");
    addChoice (layout, ids::subOctave(),         "Sub Octave",           { "Auto", "0", "-1" }, 0);
    addFloat  (layout, ids::subPhase(),          "Sub Phase",            0.0f,  360.0f,   1.0f,  1.0f,  0.0f,     "deg");
    addFloat  (layout, ids::subAttackMs(),       "Sub Attack (unused)",  1.0f,  200.0f,   1.0f,  0.5f,  10.0f,    "ms");
    addFloat  (layout, ids::subReleaseMs(),      "Sub Release (unused)", 10.0f, 500.0f,   1.0f,  0.5f,  80.0f,    "ms");
    addBool   (layout, ids::harmEnabled(),       "Harmonics");
    addFloat  (layout, ids::harmAmount(),        "Harmonics Amount",     0.0f,  150.0f,   1.0f,  1.0f,  60.0f,    "%");
    addChoice (layout, ids::harmMode(),          "Harmonics Mode",       { "Natural", "Normal" }, 0);
    addFloat  (layout, ids::harmAttackMs(),      "Harmonics Attack",     0.5f,  200.0f,   0.1f,  0.4f,  2.0f,     "ms");
    addFloat  (layout, ids::harmSustain(),       "Harmonics Sustain",    0.0f,  100.0f,   1.0f,  1.0f,  50.0f,    "%");
    addBool   (layout, ids::satEnabled(),        "Saturator");
    addChoice (layout, ids::satType(),           "Saturator Type",       { "Classic", "Tube", "Tape", "Transistor", "Fuzz" }, 0);
    addFloat  (layout, ids::satAmount(),         "Saturator Amount",     0.0f,  150.0f,   1.0f,  1.0f,  50.0f,    "%");
    addFloat  (layout, ids::satRangeLoHz(),      "Saturator Band Lo",    40.0f, 500.0f,   1.0f,  0.5f,  90.0f,    "Hz");
    addFloat  (layout, ids::satRangeHiHz(),      "Saturator Band Hi",    500.0f, 20000.0f, 1.0f, 0.3f,  20000.0f, "Hz");
    addBool   (layout, ids::presenceEnabled(),   "Presence EQ");
    addFloat  (layout, ids::presenceAmount(),    "Presence EQ Amount",   0.0f,  150.0f,   1.0f,  1.0f,  100.0f,   "%");
    addBool   (layout, ids::compEnabled(),       "Auto Comp");
    addFloat  (layout, ids::compAmount(),        "Auto Comp Amount",     0.0f,  150.0f,   1.0f,  1.0f,  100.0f,   "%");
    addChoice (layout, ids::compMode(),          "Auto Comp Mode",       { "Fill", "Level" }, 0);
    addBool   (layout, ids::wideEnabled(),       "Wide");
    addFloat  (layout, ids::wideAmount(),        "Wide Amount",          0.0f,  150.0f,   1.0f,  1.0f,  100.0f,   "%");
    addFloat  (layout, ids::wideRate(),          "Wide Rate",            0.0f,  100.0f,   1.0f,  1.0f,  40.0f,    "%");
    addFloat  (layout, ids::wideDepth(),         "Wide Depth",           0.0f,  100.0f,   1.0f,  1.0f,  50.0f,    "%");
    // Wide Mode defaults to index 1, Ensemble, while the other choices default to their first
    // entry.
    addChoice (layout, ids::wideMode(),          "Wide Mode",            { "Chorus", "Ensemble", "Dimension" }, 1);
    addFloat  (layout, ids::wideLowHz(),         "Wide Low",             55.0f, 400.0f,   1.0f,  0.4f,  150.0f,   "Hz");
    addFloat  (layout, ids::wideHighHz(),        "Wide High",            1000.0f, 20000.0f, 1.0f, 0.3f, 20000.0f, "Hz");
    return layout;
}
} // namespace korvath::params

namespace korvath::params
{
float dbToGainRounded (float db) noexcept
{
    // Rounds the same way as gainToText, so the gain heard matches the figure shown. The factor is
    // 10^(dB/20): -6.02 dB gives about 0.5 and +6 dB about 1.995. At or below -100 dB the factor
    // is exactly 0 rather than a tiny power.
    const auto rounded = std::round (db * 100.0f) / 100.0f;
    return rounded > -100.0f ? std::pow (10.0f, rounded * 0.05f) : 0.0f;
}
} // namespace korvath::params
