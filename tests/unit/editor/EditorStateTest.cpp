/*
 * Feeds the processor saved states whose properties or parameter values are malformed, then opens
 * and runs the editor on each through exerciseEditor and expects no faults. Every case is restored
 * with restoreState on one processor in turn, so each must open sane whatever the previous case
 * left. A further test checks that the checks themselves fire: isInsaneText on texts holding
 * non-numbers or exponents, and paintFaults on a path through NaN.
 */
#include "engine/learn/LearnedDataCodecs.h"
#include "tests/support/EditorStateChecks.h"
#include "tests/unit/StateTestSupport.h"

#include <gtest/gtest.h>

// Saved states are outside input for the editor: properties of every wrong kind open an editor with
// sane values, which paints only finite geometry and keeps its texts free of non-numbers on both tabs
// while its timers run.
namespace
{
using korvath::test::Properties;

// One restored state: name labels the failure message, and properties are the key-value pairs that
// stateWithProperties writes.
struct Case
{
    const char* name;
    Properties properties;
};

// Pairs every key of editorStateKeys with the same value, so one case tries that value on all of
// them at once.
Properties everyKey (const juce::String& value)
{
    Properties properties;
    for (const auto* key : korvath::test::editorStateKeys)
        properties.emplace_back (key, value);
    return properties;
}

// Base64 of payloadBytes + 1 bytes, the first holding the version and the rest the fill byte:
// curveOfVersion (2, 3, 127) encodes the four bytes 2, 127, 127, 127, and a fill of -1 gives bytes
// of 255.
juce::String curveOfVersion (int version, int payloadBytes, char fill)
{
    juce::MemoryBlock bytes ((size_t) payloadBytes + 1, false);
    bytes.fillWith ((juce::uint8) fill);
    static_cast<char*> (bytes.getData())[0] = (char) version;
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}
} // namespace

TEST (EditorState, OpensSaneOnPropertiesOfEveryWrongKind)
{
    // 4294967396 is 2^32 + 100, which a value cut to 32 bits turns into 100. The last case uses
    // the learned data codecs' own encodings, so well-formed learned data must open sane too.
    const std::vector<Case> cases {
        { "no properties", {} },
        { "every key garbage text", everyKey (juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 <&> \"quoted\"")) },
        { "every key NaN", everyKey ("nan") },
        { "every key infinity", everyKey ("-inf") },
        { "every key huge", everyKey ("1e300") },
        { "every key past int", everyKey ("-2147483648") },
        { "every key past int64", everyKey ("-9223372036854775808") },
        { "every key wrapping to a scale", everyKey ("4294967396") },
        { "every key empty", everyKey ("") },
        { "scale and size out of range", { { "uiScalePct", "250" }, { "uiWindowW", "100000" }, { "uiWindowH", "-5" } } },
        { "scale and size as decimals", { { "uiScalePct", "150.7" }, { "uiWindowW", "1e3" }, { "uiWindowH", "899.99" } } },
        { "monitor settings beyond their boxes", { { "uiOctaveOffset", "7" }, { "uiLevelMode", "-3" }, { "uiStripContrast", "99" },
                                                  { "uiMonitorPost", "2" }, { "prefHistorySeconds", "5" }, { "prefAssumedSplAt0Dbfs", "1e9" } } },
        { "monitor settings negative", { { "uiOctaveOffset", "-2147483647" }, { "uiLevelMode", "0" }, { "uiStripContrast", "-1" },
                                        { "prefHistorySeconds", "-inf" }, { "prefAssumedSplAt0Dbfs", "-0" } } },
        { "tab keys of another kind", { { "uiSelectedTabId", "SHAPE" }, { "uiSelectedTab", "2147483648" } } },
        { "applied curve of another version, short and long", { { "learnAppliedHarm", curveOfVersion (1, 128, 0) },
                                                                 { "learnAppliedEnvelope", curveOfVersion (2, 3, 127) },
                                                                 { "learnAnalysis", curveOfVersion (1, 4000, -1) } } },
        { "applied curve at both ends", { { "learnAppliedHarm", curveOfVersion (2, 128, -1) }, { "learnAppliedReference", "1e38" } } },
        { "applied curve cut short", { { "learnAppliedHarm", curveOfVersion (2, 5, 0) }, { "learnAppliedReference", "nan" } } },
        { "learned analysis and envelope that decode", { { "learnAnalysis", korvath::learn::learnResultToText (korvath::test::makeTestLearnResult()) },
                                                        { "learnAppliedEnvelope", korvath::learn::envelopeToText (korvath::test::makeTestEnvelope()) },
                                                        { "learnAppliedReference", "0.125" },
                                                        { "learnAppliedHarm", korvath::learn::correctionCurveToText (korvath::test::makeTestCorrectionCurve()) } } },
    };

    KorvathAudioProcessor processor;
    for (const auto& c : cases)
    {
        const auto state = korvath::test::stateWithProperties (c.properties);
        // An ASSERT ends the test here, since exercising the editor after a failed restore would
        // test whatever the previous case left.
        ASSERT_TRUE (processor.restoreState (state.getData(), (int) state.getSize())) << c.name;
        const auto faults = korvath::test::exerciseEditor (processor);
        // Joining the faults reports every one found for the case, not just the first.
        EXPECT_TRUE (faults.isEmpty()) << c.name << ":\n" << faults.joinIntoString ("\n");
    }
}

TEST (EditorState, ParameterValuesOfEveryWrongKindReachTheControlsInRange)
{
    KorvathAudioProcessor processor;
    for (const auto* value : { "nan", "-inf", "1e300", "-2147483648", "garbage", "" })
    {
        Properties parameters;
        // Every parameter the processor lists gets the same value under its ID; the cast expects
        // each to be a ranged parameter.
        for (auto* parameter : processor.getParameters())
            parameters.emplace_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID(), value);
        // The properties are left empty, so only the parameter values are malformed.
        const auto state = korvath::test::stateWithProperties ({}, parameters);
        ASSERT_TRUE (processor.restoreState (state.getData(), (int) state.getSize())) << value;
        const auto faults = korvath::test::exerciseEditor (processor);
        EXPECT_TRUE (faults.isEmpty()) << value << ":\n" << faults.joinIntoString ("\n");
    }
}

TEST (EditorState, TheChecksSeeWhatTheyLookFor)
{
    // Texts that must count as insane: non-numbers in any letter case, and numbers in exponent
    // notation.
    for (const auto* text : { "nan dB", "-inf", "Inf", "1e+300 Hz", "2.5e-07", "x NaN" })
        EXPECT_TRUE (korvath::test::isInsaneText (text)) << text;
    // Words that merely contain the letters of inf or nan, ordinary readouts and the empty text
    // must pass, so the check cannot be a plain substring match.
    for (const auto* text : { "Infinite sustain", "Finance", "NANO", "-12.0 dB", "C#1", "Bypass", "" })
        EXPECT_FALSE (korvath::test::isInsaneText (text)) << text;

    // A component that draws a path through a non-finite point is reported.
    struct BadPath : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            juce::Path p;
            p.startNewSubPath (0.0f, 0.0f);
            // A NaN coordinate in the middle of the path; paintFaults must name the fillPath call
            // that received it.
            p.lineTo (std::numeric_limits<float>::quiet_NaN(), 4.0f);
            p.lineTo (4.0f, 4.0f);
            g.fillPath (p);
        }
    } bad;
    bad.setSize (10, 10);
    EXPECT_TRUE (korvath::test::paintFaults (bad).contains ("fillPath"));
}

TEST (EditorState, OpensSaneUnderHostScalesOnAStoredLargeWindow)
{
    KorvathAudioProcessor processor;
    // A stored 200 % scale and 1600 x 1200 window, then host scales above and below 1, each passed
    // to exerciseEditor on the same restored state.
    const auto state = korvath::test::stateWithProperties ({ { "uiScalePct", "200" }, { "uiWindowW", "1600" }, { "uiWindowH", "1200" } });
    ASSERT_TRUE (processor.restoreState (state.getData(), (int) state.getSize()));
    for (const auto hostScale : { 1.5f, 2.0f, 0.75f })
    {
        const auto faults = korvath::test::exerciseEditor (processor, hostScale);
        EXPECT_TRUE (faults.isEmpty()) << hostScale << ":\n" << faults.joinIntoString ("\n");
    }
}
