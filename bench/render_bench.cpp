// Renders a bass performance through the processor in blocks and prints, per configuration,
// how many times faster than real time it ran on one thread.
//
//   render_bench [--input file.wav] [--block 512] [--seconds 30] [--rate 48000] [--write out-prefix]
//                [--config index]   (only the configuration with that index, for profiling)

#include "engine/processor/KorvathAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace
{
struct Configuration
{
    const char* name;
    std::vector<const char*> enables;
};

/** A plucked bass line over an octave and a half with rests, stereo, in double precision. */
juce::AudioBuffer<float> synthesisePerformance (double sampleRate, double seconds)
{
    const auto total = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (2, total);
    const int notes[] { 28, 31, 33, 35, 36, 40, 43, 38, 33, 28, 45, 40 };
    const auto noteLength = (int) (0.45 * sampleRate);
    double phase = 0.0;

    for (int i = 0; i < total; ++i)
    {
        const auto noteIndex = i / noteLength;
        const auto inNote = i % noteLength;
        const auto midi = notes[noteIndex % (int) std::size (notes)];
        const auto hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
        const auto t = inNote / sampleRate;
        const auto resting = noteIndex % 8 == 7;
        const auto envelope = resting ? 0.0 : std::exp (-t * 3.0) * std::min (1.0, t * 400.0);
        const auto v = (float) (0.5 * envelope * (std::sin (phase) + 0.35 * std::sin (2.0 * phase) + 0.15 * std::sin (3.0 * phase)));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v * 0.97f);
    }
    return buffer;
}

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
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto option = [&args] (const char* name, const juce::String& fallback)
    {
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
    };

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
        input = synthesisePerformance (sampleRate, seconds);
    }

    const Configuration configurations[] {
        { "all stages off", {} },
        { "sub and harmonics", { "sub.enabled", "harm.enabled" } },
        { "all six stages", { "sub.enabled", "harm.enabled", "sat.enabled", "presence.enabled", "comp.enabled", "wide.enabled" } },
    };

    const auto audioSeconds = input.getNumSamples() / sampleRate;
    std::cout << "render_bench: " << audioSeconds << " s at " << sampleRate << " Hz, stereo, blocks of " << blockSize << "\n";

    const auto onlyConfiguration = option ("--config", "-1").getIntValue();
    for (int index = 0; index < (int) std::size (configurations); ++index)
    {
        if (onlyConfiguration >= 0 && index != onlyConfiguration)
            continue;

        const auto& configuration = configurations[index];
        KorvathAudioProcessor processor;
        for (auto* id : configuration.enables)
            processor.parameters.getParameter (id)->setValueNotifyingHost (1.0f);
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        for (int pos = 0; pos < output.getNumSamples(); pos += blockSize)
        {
            const auto n = juce::jmin (blockSize, output.getNumSamples() - pos);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, pos, n);
            processor.processBlock (block, midi);
        }
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        std::cout << "  " << configuration.name << ": " << juce::String (audioSeconds / elapsed, 0)
                  << " times faster than real time\n";

        if (writePrefix.isNotEmpty())
            writeWav (juce::File::getCurrentWorkingDirectory().getChildFile (writePrefix + "-" + juce::String (configuration.name).replaceCharacter (' ', '-') + ".wav"),
                      output, sampleRate);
    }
    return 0;
}
