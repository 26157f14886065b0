/*
 * Builds the saved states, learned-data texts, measurement files and structured byte inputs that
 * the fuzzers start from. It writes them under the folder given on the command line, resolved
 * against the working directory. Each fuzzer gets its own subfolder: state, analysis, envelope,
 * curve, measurement and editorstate. States come from live processors that are changed step by
 * step between saves, or from hand-written XML wrapped in the state format. Text seeds are written
 * in two forms, matching the two ways the decoder fuzzers read their first byte.
 */
#include "editor/capture/MeasurementFile.h"
#include "engine/learn/LearnedDataCodecs.h"
#include "engine/processor/KorvathAudioProcessor.h"
#include "tests/support/CraftedStates.h"
#include "tests/unit/StateTestSupport.h"

#include <juce_events/juce_events.h>
#include <iostream>

// Writes the fuzzers' seed corpus: real saved states and learned-data texts, into one folder per fuzzer.
namespace
{
// Creates the folder on each call, so a folder appears only once its first seed is written; a seed
// with the same name is overwritten.
void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    folder.getChildFile (name).replaceWithData (data, size);
}

/** A decoder seed: the text itself (first byte even) and its decoded payload (first byte odd). */
void writeTextSeeds (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    juce::MemoryBlock asText;
    // Appends exactly one zero byte. An even first byte makes the decoder fuzzer read the rest as
    // the text itself.
    asText.append ("\0", 1);
    // The UTF-8 byte count excludes the terminator, so the seed ends with the text's last
    // character.
    asText.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    writeSeed (folder, name + "-text", asText.getData(), asText.getSize());

    juce::MemoryOutputStream payload;
    // An odd first byte makes the fuzzer Base64-encode the rest, so the decoded bytes are stored
    // here rather than the text.
    payload.writeByte (1);
    juce::Base64::convertFromBase64 (payload, text);
    writeSeed (folder, name + "-bytes", payload.getData(), payload.getDataSize());
}

void writeMeasurement (const juce::File& folder, const juce::String& name, double sampleRate, const juce::String& text,
                       const std::vector<korvath::learn::CaptureSegment>& segments)
{
    juce::MemoryOutputStream out;
    korvath::ui::writeMeasurement (out, sampleRate, text, segments);
    writeSeed (folder, name, out.getData(), out.getDataSize());
}

void writeState (const juce::File& folder, const juce::String& name, KorvathAudioProcessor& processor)
{
    const auto block = korvath::test::saveState (processor);
    writeSeed (folder, name, block.getData(), block.getSize());
}

void writeStateText (const juce::File& folder, const juce::String& name, const juce::String& xml)
{
    const auto block = korvath::test::wrapStateText (xml);
    writeSeed (folder, name, block.getData(), block.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    // Exits with status 2 when the one output-folder argument is missing or extra arguments are
    // given.
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }

    // Declared before the scoped processors, so each processor is destroyed while JUCE is still
    // initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto states = root.getChildFile ("state");

    {
        KorvathAudioProcessor processor;
        // The untouched processor, saved before any setting changes.
        writeState (states, "default", processor);

        // Each following call sets one more part of the state, so that the "everything" seed holds
        // every kind of saved value at once.
        processor.setChainOrderText ("comp,wide,sat,harm,eq");
        processor.applyLearnedCorrection (0.125f, korvath::test::makeTestEnvelope(), korvath::test::makeTestCorrectionCurve());
        processor.learn.analysis = korvath::test::makeTestLearnResult();
        processor.learn.hasAnalysis = true;
        processor.parameters.state.setProperty ("uiAutoRecord", 0, nullptr);
        processor.parameters.state.setProperty ("uiScalePct", 125, nullptr);
        processor.setHistorySeconds (900.0f);
        processor.setAssumedSplAt0Dbfs (85.0f);
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (0.7f);
        writeState (states, "everything", processor);

        // Reuses the changed processor but swaps the manual analysis for an automatic result, so
        // this seed reaches the automatic-result path.
        processor.learn.hasAnalysis = false;
        processor.learn.autoResult = korvath::test::makeTestLearnResult();
        processor.learn.autoResultValid = true;
        writeState (states, "automatic-result", processor);
    }

    // Hand-written XML wrapped without a processor, so its values reach the fuzzer exactly as
    // written here.
    writeStateText (states, "older", "<KorvathState><PARAM id=\"harm.advEnabled\" value=\"1\"/><PARAM id=\"harm.type\" value=\"3\"/>"
                                     "<PARAM id=\"harm.drive\" value=\"120\"/><PARAM id=\"sat.amount\" value=\"70\"/></KorvathState>");
    // A lower-case tag, NaN and infinity in numeric properties, and a spaced chain order naming
    // only two stages.
    writeStateText (states, "case-and-odd-values", "<?xml version=\"1.0\"?><korvathstate prefHistorySeconds=\"nan\" learnAppliedReference=\"inf\" "
                                                   "chainOrder=\"wide , comp\"><PARAM id=\"sub.octave\" value=\"7\"/></korvathstate>");

    // As JUCE's VST3 wrapper saves a state, with its private-data trailer, and as a crafted trailer
    // makes it hand over 1 GB for 64 bytes.
    {
        KorvathAudioProcessor processor;
        auto block = korvath::test::saveState (processor);
        // Sixteen zero bytes, then the identifier; the size drops the literal's terminator.
        // StateFuzzer reads the eight bytes before the identifier as the claimed size. Here that
        // size is 0, so it hands over size - 0 - 15 - 16, which is exactly the saved block before
        // these 31 bytes.
        const char trailer[] = "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0JUCEPrivateData";
        block.append (trailer, sizeof (trailer) - 1);
        writeSeed (states, "vst3-trailer", block.getData(), block.getSize());

        const auto crafted = korvath::test::stateWithTrailer ("<KorvathState uiScalePct=\"125\"/>", true, 0x7fffffff, 0x40000000);
        writeSeed (states, "vst3-crafted-trailer", crafted.getData(), crafted.getSize());
    }

    const auto result = korvath::test::makeTestLearnResult();
    auto withoutEnvelope = result;
    // A copy whose envelope is reset to its defaults, for a result text without an envelope.
    withoutEnvelope.envelope = {};
    // A default-constructed result, to seed the decoder with an empty analysis.
    writeTextSeeds (root.getChildFile ("analysis"), "default", korvath::learn::learnResultToText ({}));
    writeTextSeeds (root.getChildFile ("analysis"), "result", korvath::learn::learnResultToText (result));
    writeTextSeeds (root.getChildFile ("analysis"), "without-envelope", korvath::learn::learnResultToText (withoutEnvelope));
    writeTextSeeds (root.getChildFile ("envelope"), "envelope", korvath::learn::envelopeToText (result.envelope));
    writeTextSeeds (root.getChildFile ("curve"), "curve", korvath::learn::correctionCurveToText (korvath::test::makeTestCorrectionCurve()));

    // Measurement files: a capture of two short segments, an automatic result alone, an empty segment
    // with a text that does not decode, at 44.1 kHz.
    std::vector<korvath::learn::CaptureSegment> segments (3);
    // segments[0] gets one sample per step (96 in all). segments[2] gets a count of i % 2, so it
    // receives one only on odd steps. segments[1] receives nothing.
    for (int i = 0; i < 96; ++i)
    {
        const auto sample = 0.5f * std::sin (0.3f * (float) i);
        segments[0].append (&sample, 1, 512);
        segments[2].append (&sample, i % 2, 512);
    }
    const auto measurements = root.getChildFile ("measurement");
    writeMeasurement (measurements, "capture", 48000.0, korvath::learn::learnResultToText (result), segments);
    writeMeasurement (measurements, "automatic", 48000.0, korvath::learn::learnResultToText (result), {});
    // A single default segment with a text that is no result, at 44.1 kHz.
    writeMeasurement (measurements, "empty-segment", 44100.0, "not a result", { korvath::learn::CaptureSegment {} });

    // The editor-state fuzzer reads its input as a structure (libFuzzer tries the empty input, the
    // defaults, by itself): fixed pseudo-random inputs of several lengths start it on many properties.
    const auto editorStates = root.getChildFile ("editorstate");
    for (int seed = 1; seed <= 12; ++seed)
    {
        // Seeded with the loop index, so each run writes the same bytes; lengths grow from 32 to
        // 384 bytes.
        juce::Random random (seed);
        juce::MemoryBlock bytes ((size_t) (32 * seed));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        writeSeed (editorStates, "structure-" + juce::String (seed), bytes.getData(), bytes.getSize());
    }
    return 0;
}
