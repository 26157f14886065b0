// Renders a bass performance through the processor in blocks and prints, per configuration,
// how many times faster than real time it ran on one thread.
//
//   render_bench [--input file.wav] [--block 512] [--seconds 30] [--rate 48000] [--write out-prefix]
//                [--config index]   (only the configuration with that index, for profiling)

#include "bench/BenchPerformance.h"
#include "engine/learn/PerNoteAnalysis.h"
#include "engine/processor/KorvathAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace
{
// One rendered configuration: the parameter ids set to 1.0 before preparing, and whether a
// correction learned from the input is applied.
struct Configuration
{
    const char* name;
    std::vector<const char*> enables;
    bool learned = false;
};

/** What a capture of the input teaches: its envelope and reference level from the per-note analysis,
    and a correction that lifts the low notes and trims the high ones, as a user's targets might. */
struct LearnedCorrection
{
    float referenceLevel = 0.0f;
    korvath::learn::LearnedEnvelope envelope;
    korvath::learn::CorrectionCurve curve;
};

// Averages channels 0 and 1 into one mono signal and analyses it as a single capture segment,
// keeping the analysis's reference level and envelope. The curve is set by hand and marked valid:
// +1.5 dB for every note below 40 and -1.0 dB from 40 up.
LearnedCorrection learnFrom (const juce::AudioBuffer<float>& input, double sampleRate)
{
    std::vector<float> mono ((size_t) input.getNumSamples());
    for (int i = 0; i < input.getNumSamples(); ++i)
        mono[(size_t) i] = 0.5f * (input.getSample (0, i) + input.getSample (1, i));

    korvath::learn::CaptureSegment segment;
    segment.append (mono.data(), (int) mono.size(), 512);
    const auto result = korvath::learn::analyzeCapture ({ segment }, sampleRate);

    LearnedCorrection learned;
    learned.referenceLevel = result.referenceLevel;
    learned.envelope = result.envelope;
    learned.curve.valid = true;
    for (int note = 0; note < korvath::learn::CorrectionCurve::numNotes; ++note)
        learned.curve.db[(size_t) note] = note < 40 ? 1.5f : -1.0f;
    return learned;
}

// Reads the whole file into a two-channel buffer and overwrites sampleRate with the file's own
// rate, so --rate has no effect when --input is given. Returns false when no WAV reader can be
// made.
bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    sampleRate = reader->sampleRate;
    buffer.setSize (2, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return true;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // A FileOutputStream opened on an existing file writes onto it rather than replacing it, so
    // the old file is deleted first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    // When no writer can be made, the file is left unwritten without any message.
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const korvath::bench::BenchOptions option (argc, argv);

    // Block size is clamped to 1..8192 and duration to 1..600 s. The duration only sizes the
    // synthesised performance, never a file read with --input.
    const auto blockSize = juce::jlimit (1, 8192, option ("--block", "512").getIntValue());
    double sampleRate = option ("--rate", "48000").getDoubleValue();
    const auto seconds = juce::jlimit (1.0, 600.0, option ("--seconds", "30").getDoubleValue());
    const auto writePrefix = option ("--write", {});

    juce::AudioBuffer<float> input;
    if (const auto path = option ("--input", {}); path.isNotEmpty())
    {
        if (! readWav (juce::File::getCurrentWorkingDirectory().getChildFile (path), input, sampleRate))
        {
            std::cerr << "could not read " << path << "\n";
            return 1;
        }
    }
    else
    {
        input = korvath::bench::synthesisePerformance (sampleRate, seconds);
    }

    const Configuration configurations[] {
        { "all stages off", {} },
        { "sub and harmonics", { "sub.enabled", "harm.enabled" } },
        { "all six stages", { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" } },
        { "all six stages learned", { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" }, true },
    };

    const auto audioSeconds = input.getNumSamples() / sampleRate;
    std::cout << "render_bench: " << audioSeconds << " s at " << sampleRate << " Hz, stereo, blocks of " << blockSize << "\n";

    // The default, -1, runs every configuration; an index from 0 to 3 picks out just that one.
    const auto onlyConfiguration = option ("--config", "-1").getIntValue();
    for (int index = 0; index < (int) std::size (configurations); ++index)
    {
        if (onlyConfiguration >= 0 && index != onlyConfiguration)
            continue;

        const auto& configuration = configurations[index];
        // Each configuration gets a new processor. Parameters and the learned correction are set
        // on it before prepareToPlay.
        KorvathAudioProcessor processor;
        for (auto* id : configuration.enables)
            processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);
        if (configuration.learned)
        {
            // Learning runs before the clock starts, so the analysis cost is not part of the
            // printed figure.
            const auto learned = learnFrom (input, sampleRate);
            processor.applyLearnedCorrection (learned.referenceLevel, learned.envelope, learned.curve);
        }
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        // The output starts as a copy of the input and each block is a view onto its channels.
        // Processing is therefore in place, and output ends up holding the rendered audio.
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        for (int pos = 0; pos < output.getNumSamples(); pos += blockSize)
        {
            // The last block may be short: 30 s at 48 kHz is 1,440,000 samples, which is 2,812
            // full blocks of 512 and a final block of 256.
            const auto n = juce::jmin (blockSize, output.getNumSamples() - pos);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, pos, n);
            processor.processBlock (block, midi);
        }
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        // Audio length over elapsed wall time, rounded: 30 s rendered in 0.25 s prints 120.
        std::cout << "  " << configuration.name << ": " << juce::roundToInt (audioSeconds / elapsed)
                  << " times faster than real time\n";

        // The file name joins the prefix and the configuration name with spaces turned into
        // dashes, e.g. out-all-stages-off.wav for --write out.
        if (writePrefix.isNotEmpty())
            writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (writePrefix + "-" + juce::String (configuration.name).replaceCharacter (' ', '-') + ".wav"),
                      output, sampleRate);
    }
    return 0;
}
