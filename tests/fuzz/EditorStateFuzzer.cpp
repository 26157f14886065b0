#include "engine/learn/LearnedDataCodecs.h"
#include "tests/fuzz/FuzzChecks.h"
#include "tests/support/EditorStateChecks.h"
#include "tests/unit/StateTestSupport.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <juce_events/juce_events.h>

#include <cstdio>

// The editor on any saved state. The input is read as a structure, so that mutations change the
// properties the editor and its pages read (and a few parameters) rather than the XML around them:
// each property gets a key, mostly one the editor reads, and a value of some kind: numbers in and
// far out of range, texts that are no numbers, NaN and infinity, learned-data texts valid and not.
// The state is loaded, a little audio played, and an editor opened under a host's scale, painted,
// shown on both tabs with its timers running, and closed; every fault the shared checks find aborts.
namespace
{
namespace learn = korvath::learn;
namespace test = korvath::test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

KorvathAudioProcessor& fuzzedProcessor()
{
    // Never destroyed: JUCE's shutdown at exit would run after the statics it registers with.
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = []
    {
        auto* p = new KorvathAudioProcessor();
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }();
    juce::ignoreUnused (initialiser);
    return *processor;
}

const char* const specialTexts[] {
    "", " ", "nan", "-nan", "NaN", "inf", "-inf", "Infinity", "1e300", "-1e300", "1e-320", "1e39", "-0",
    "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "4294967396", "-6442450944",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808", "18446744073709551616",
    "0x10", " 12", "12abc", "+5", "1.5", "125.0", "1e2", "99", "175", "250", "-1", "0", "1", "2", "3", "4",
    "monitor", "shape", "sub", "presence", "MONITOR", "true", "false"
};

/** Learned-data texts that decode, computed once: the corrupted ones come from the byte kinds. */
const juce::StringArray& validLearnedTexts()
{
    static const juce::StringArray texts {
        learn::correctionCurveToText (test::makeTestCorrectionCurve()),
        learn::envelopeToText (test::makeTestEnvelope()),
        learn::learnResultToText (test::makeTestLearnResult()),
        "comp,wide,sat,harm,eq"
    };
    return texts;
}

/** Bytes as text that JUCE can hold: each byte one code point, control characters included. */
juce::String bytesAsText (const std::string& bytes)
{
    juce::String text;
    for (auto byte : bytes)
        text += juce::String::charToString ((juce::juce_wchar) juce::jmax ((juce::juce_wchar) 1, (juce::juce_wchar) (unsigned char) byte));
    return text;
}

juce::String fuzzedValue (FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange (0, 7))
    {
        case 0: return juce::String (input.ConsumeIntegral<juce::int64>());
        case 1: return juce::String (input.ConsumeIntegralInRange (-10, 1300));
        case 2: return juce::String (input.ConsumeFloatingPoint<double>(), 17);
        case 3: return specialTexts[input.ConsumeIntegralInRange<size_t> (0, std::size (specialTexts) - 1)];
        case 4: return bytesAsText (input.ConsumeRandomLengthString (48));
        case 5:
        {
            // A learned-data payload: Base64 of fuzzed bytes, mostly behind a plausible version byte.
            const auto version = (char) input.ConsumeIntegralInRange (0, 3);
            const auto bytes = std::string (1, version) + input.ConsumeRandomLengthString (256);
            return juce::Base64::toBase64 (bytes.data(), bytes.size());
        }
        case 6: return validLearnedTexts()[input.ConsumeIntegralInRange (0, validLearnedTexts().size() - 1)];
        default:
        {
            // A valid text with one character changed, or cut short.
            auto text = validLearnedTexts()[input.ConsumeIntegralInRange (0, validLearnedTexts().size() - 1)];
            const auto at = input.ConsumeIntegralInRange (0, juce::jmax (0, text.length() - 1));
            return input.ConsumeBool() ? text.substring (0, at)
                                       : text.replaceSection (at, 1, juce::String::charToString ((juce::juce_wchar) input.ConsumeIntegralInRange (33, 126)));
        }
    }
}

test::Properties fuzzedProperties (FuzzedDataProvider& input)
{
    test::Properties properties;
    const auto count = input.ConsumeIntegralInRange (0, 20);
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i)
    {
        const auto key = input.ConsumeIntegralInRange<size_t> (0, std::size (test::editorStateKeys));
        properties.emplace_back (key < std::size (test::editorStateKeys) ? juce::String (test::editorStateKeys[key])
                                                                          : "ui" + juce::String (input.ConsumeIntegralInRange (0, 9)),
                                 fuzzedValue (input));
    }
    return properties;
}

test::Properties fuzzedParameters (FuzzedDataProvider& input, KorvathAudioProcessor& processor)
{
    test::Properties values;
    const auto& parameters = processor.getParameters();
    const auto count = input.ConsumeIntegralInRange (0, 4);
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[input.ConsumeIntegralInRange (0, parameters.size() - 1)]);
        values.emplace_back (parameter->getParameterID(), fuzzedValue (input));
    }
    return values;
}

/** A second or so of a bass note at a fuzzed pitch and level (up to clipping), so that the pages'
    queues and views hold data when they tick. */
void playNote (FuzzedDataProvider& input, KorvathAudioProcessor& processor)
{
    const auto hz = 440.0 * std::pow (2.0, (input.ConsumeIntegralInRange (12, 72) - 69) / 12.0);
    const auto gain = juce::Decibels::decibelsToGain (input.ConsumeFloatingPointInRange (-90.0f, 12.0f));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    static double phase = 0.0;
    for (int block = 0; block < 96; ++block)
    {
        for (int i = 0; i < blockSize; ++i, phase += hz / sampleRate)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, gain * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
        phase -= std::floor (phase);
        processor.processBlock (buffer, midi);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    namespace test = korvath::test;
    auto& processor = fuzzedProcessor();
    FuzzedDataProvider input (data, size);

    const auto properties = fuzzedProperties (input);
    const auto parameters = fuzzedParameters (input, processor);
    const auto state = test::stateWithProperties (properties, parameters);
    KORVATH_FUZZ_CHECK (processor.restoreState (state.getData(), (int) state.getSize()));
    playNote (input, processor);

    constexpr float hostScales[] { 1.0f, 1.0f, 1.25f, 1.5f, 2.0f, 0.75f, 3.0f };
    const auto faults = test::exerciseEditor (processor, hostScales[input.ConsumeIntegralInRange<size_t> (0, std::size (hostScales) - 1)]);
    if (! faults.isEmpty())
    {
        for (const auto& [key, value] : properties)
            std::fprintf (stderr, "  %s=\"%s\"\n", key.toRawUTF8(), value.toRawUTF8());
        std::fprintf (stderr, "%s\n", faults.joinIntoString ("\n").toRawUTF8());
    }
    KORVATH_FUZZ_CHECK (faults.isEmpty());
    return 0;
}
