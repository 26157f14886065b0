#pragma once

#include "engine/records/PlaybackProfile.h"

#include <juce_core/juce_core.h>

namespace korvath::ui
{
/** How a note relates to the selected playback system. */
enum NoteCategory
{
    belowPlaybackRange = 0,    // needs harmonic support
    directlyReproducible = 1,  // the system plays it as it is
    octaveDownEligible = 2,    // the sub synthesiser can move it an octave down into the reproduced range
    outOfSupportRange = 3
};

/** Equal-tempered frequency of a MIDI note, A4 = 440 Hz, in single precision. */
float noteFrequency (int midiNote) noexcept;

/** "C#4" style name with the octave shifted by octaveOffset (-1, 0 or +1 naming conventions); "-" for a negative note. */
juce::String noteName (int midiNote, int octaveOffset);

/** One of NoteCategory for a frequency under a playback profile. */
int noteCategory (float frequencyHz, const dsp::PlaybackProfile& profile) noexcept;

/** The profile's roll-off below its low limit in dB (0 at and above it, -120 for no frequency). */
float profileAttenuationDb (float frequencyHz, const dsp::PlaybackProfile& profile) noexcept;

/** Loudness in sone of a note's fundamental, second and third harmonic at the given dB SPL levels.
    A partial whose level is not finite adds nothing. */
float noteSone (float frequencyHz, float fundamentalDbSpl, float secondDbSpl, float thirdDbSpl) noexcept;
} // namespace korvath::ui
