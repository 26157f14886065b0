/*
 * Turns MIDI notes into frequencies and names, and judges a frequency against a playback profile:
 * which kind of support it needs, what the profile's roll-off takes from it, and how loud its
 * first three partials sound in sone. The functions share no state.
 */
#include "editor/monitor/NoteEvaluation.h"

#include "engine/learn/LoudnessModel.h"

#include <cmath>

namespace korvath::ui
{
float noteFrequency (int midiNote) noexcept
{
    // Each semitone from note 69 multiplies by 2^(1/12): note 57 gives 220 Hz, note 45 gives 110
    // Hz.
    return 440.0f * std::pow (2.0f, (float) (midiNote - 69) / 12.0f);
}

juce::String noteName (int midiNote, int octaveOffset)
{
    if (midiNote < 0)
        return "-";

    static const char* const names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // The octave is note / 12 - 1 plus the offset: note 61 at offset 0 gives "C#" and 5 - 1 = 4,
    // so "C#4".
    return juce::String (names[midiNote % 12]) + juce::String (octaveOffset + midiNote / 12 - 1);
}

int noteCategory (float frequencyHz, const dsp::PlaybackProfile& profile) noexcept
{
    if (! (frequencyHz > 0.0f))
        return outOfSupportRange;
    if (frequencyHz < profile.lowHz)
        return belowPlaybackRange;
    if (frequencyHz <= profile.subUpperHz)
        return directlyReproducible;

    // Above subUpperHz a note qualifies only if half its frequency lands in lowHz..subUpperHz:
    // with 40..80 Hz, 120 Hz halves to 60 Hz and qualifies, while 200 Hz halves to 100 Hz and does
    // not.
    const auto octaveDown = frequencyHz * 0.5f;
    if (octaveDown >= profile.lowHz && octaveDown <= profile.subUpperHz)
        return octaveDownEligible;
    return outOfSupportRange;
}

float profileAttenuationDb (float frequencyHz, const dsp::PlaybackProfile& profile) noexcept
{
    if (! (frequencyHz > 0.0f))
        return -120.0f;
    if (frequencyHz >= profile.lowHz)
        return 0.0f;
    // The slope times the octaves below lowHz: with lowHz 40 Hz and 12 dB/oct, 20 Hz is one octave
    // down and gets -12 dB.
    return -profile.rolloffDbPerOct * std::log2 (profile.lowHz / frequencyHz);
}

float noteSone (float frequencyHz, float fundamentalDbSpl, float secondDbSpl, float thirdDbSpl) noexcept
{
    if (! (frequencyHz > 0.0f))
        return 0.0f;

    const auto partial = [] (float hz, float levelDbSpl)
    {
        return std::isfinite (levelDbSpl) ? learn::splToSone (hz, levelDbSpl) : 0.0f;
    };

    return partial (2.0f * frequencyHz, secondDbSpl) + partial (frequencyHz, fundamentalDbSpl)
         + partial (3.0f * frequencyHz, thirdDbSpl);
}
} // namespace korvath::ui
