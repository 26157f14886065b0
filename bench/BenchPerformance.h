/*
 * Supplies the benchmarks with two helpers: a lookup of option values from the program's
 * arguments, and a synthesised stereo bass performance. BenchOptions keeps every argument after
 * the program name and returns the one that follows a given flag. synthesisePerformance fills a
 * new buffer sample by sample from a fixed list of notes.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace korvath::bench
{
/** The benchmarks' command line: "--name value" pairs. */
class BenchOptions
{
public:
    BenchOptions (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
    }

    juce::String operator() (const char* name, const juce::String& fallback) const
    {
        const auto index = args.indexOf (name);
        // indexOf finds the first exact match; a flag that is absent, or that is the last argument
        // with nothing after it, yields the fallback.
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
    }

private:
    juce::StringArray args;
};

/** A plucked bass line over an octave and a half with rests, stereo, in double precision. */
inline juce::AudioBuffer<float> synthesisePerformance (double sampleRate, double seconds)
{
    const auto total = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (2, total);
    const int notes[] { 28, 31, 33, 35, 36, 40, 43, 38, 33, 28, 45, 40 };
    // At 48 kHz a note lasts 21600 samples, so the 12-note list repeats every 5.4 s.
    const auto noteLength = (int) (0.45 * sampleRate);
    double phase = 0.0;

    for (int i = 0; i < total; ++i)
    {
        const auto noteIndex = i / noteLength;
        const auto inNote = i % noteLength;
        const auto midi = notes[noteIndex % (int) std::size (notes)];
        const auto hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
        // The phase keeps running across note changes, so the waveform does not jump at a note
        // boundary.
        phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
        const auto t = inNote / sampleRate;
        // Every eighth slot (indices 7, 15, ...) is silent; because the list has 12 notes, the
        // rest falls on a different note on each pass.
        const auto resting = noteIndex % 8 == 7;
        // The attack reaches full level after 2.5 ms (t * 400 = 1), then decays as exp(-3t) to
        // about 0.26 by the end of the 0.45 s note.
        const auto envelope = resting ? 0.0 : std::exp (-t * 3.0) * std::min (1.0, t * 400.0);
        const auto v = (float) (0.5 * envelope * (std::sin (phase) + 0.35 * std::sin (2.0 * phase) + 0.15 * std::sin (3.0 * phase)));
        buffer.setSample (0, i, v);
        // The right channel is the left at 0.97 of its level.
        buffer.setSample (1, i, v * 0.97f);
    }
    return buffer;
}
} // namespace korvath::bench
