/*
 * Checks the note arithmetic beneath the monitor. noteName applies an octave offset to MIDI note
 * names. noteFrequency is equal-tempered with MIDI 69 at 440 Hz. noteCategory sorts a frequency
 * against a playback profile. profileAttenuationDb models rolloff per octave below the low limit.
 * noteSone sums the loudness of the fundamental, second and third partials. Each test is a table
 * of values that includes boundary, zero, negative and NaN inputs.
 */
#include "editor/monitor/NoteEvaluation.h"
#include "engine/learn/LoudnessModel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvath::ui;
using korvath::dsp::PlaybackProfile;

namespace
{
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
const PlaybackProfile studio { 40.0f, 18.0f, 80.0f };
} // namespace

TEST (NoteEvaluation, NamesNotesWithTheOctaveConvention)
{
    struct Case { int note; int offset; const char* name; };
    const Case cases[] = {
        { -1, 0, "-" }, { -12, 1, "-" },
        { 60, -1, "C3" }, { 60, 0, "C4" }, { 60, 1, "C5" },
        { 12, 0, "C0" }, { 23, 0, "B0" }, { 61, 1, "C#5" }, { 0, 0, "C-1" }, { 40, 0, "E2" }, { 127, 0, "G9" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (noteName (c.note, c.offset), juce::String (c.name)) << c.note << " " << c.offset;
}

TEST (NoteEvaluation, FrequencyIsEqualTempered)
{
    EXPECT_FLOAT_EQ (noteFrequency (69), 440.0f);
    // f = 440 · 2^((n − 69) / 12), so note 40 is 29 semitones under 440 Hz: 440 · 2^(-29/12) ≈
    // 82.4069.
    EXPECT_NEAR (noteFrequency (40), 82.4069f, 1e-3f);
    EXPECT_NEAR (noteFrequency (28), 41.2034f, 1e-3f);
    EXPECT_NEAR (noteFrequency (12), 16.3516f, 1e-3f);
}

TEST (NoteEvaluation, CategoriesAgainstTheProfile)
{
    struct Case { float hz; PlaybackProfile profile; int category; };
    const Case cases[] = {
        { noteFrequency (26), studio, belowPlaybackRange },
        { noteFrequency (28), studio, directlyReproducible },
        { noteFrequency (40), studio, octaveDownEligible },
        { noteFrequency (52), studio, outOfSupportRange },
        { noteFrequency (40), { 45.0f, 18.0f, 80.0f }, outOfSupportRange },
        { 40.0f, studio, directlyReproducible },   // the low limit itself is reproduced
        { 80.0f, studio, directlyReproducible },   // and so is the sub band's top
        { 160.0f, studio, octaveDownEligible },    // its octave below lands exactly on the top
        { 160.1f, studio, outOfSupportRange },
        { 0.0f, studio, outOfSupportRange },
        { -50.0f, studio, outOfSupportRange },
        { notANumber, studio, outOfSupportRange },
        { 60.0f, { 40.0f, 18.0f, 30.0f }, outOfSupportRange }, // a sub top below the low limit reproduces nothing
    };

    for (const auto& c : cases)
        EXPECT_EQ (noteCategory (c.hz, c.profile), c.category) << c.hz;
}

TEST (NoteEvaluation, AttenuationFallsByTheRolloffPerOctave)
{
    struct Case { float hz; PlaybackProfile profile; float db; };
    const Case cases[] = {
        { 20.0f, studio, -18.0f },
        { 10.0f, studio, -36.0f },
        { 40.0f, studio, 0.0f },
        { 400.0f, studio, 0.0f },
        { 15.0f, { 30.0f, 12.0f, 90.0f }, -12.0f },
        { 0.0f, studio, -120.0f },
        { -1.0f, studio, -120.0f },
        { notANumber, studio, -120.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (profileAttenuationDb (c.hz, c.profile), c.db, 1e-4f) << c.hz;
}

TEST (NoteEvaluation, LoudnessSumsThreePartials)
{
    using korvath::learn::splToSone;
    const auto f = noteFrequency (33);

    // The argument order is frequency, then fundamental, second and third harmonic levels. Each
    // level is converted at its own partial's frequency: f, 2f and 3f.
    EXPECT_FLOAT_EQ (noteSone (f, 90.0f, 80.0f, 70.0f),
                     splToSone (2.0f * f, 80.0f) + splToSone (f, 90.0f) + splToSone (3.0f * f, 70.0f));
    EXPECT_GT (noteSone (f, 90.0f, 80.0f, 70.0f), noteSone (f, 80.0f, 80.0f, 70.0f));

    // An unusable frequency yields zero loudness instead of propagating through splToSone.
    EXPECT_EQ (noteSone (0.0f, 90.0f, 90.0f, 90.0f), 0.0f);
    EXPECT_EQ (noteSone (notANumber, 90.0f, 90.0f, 90.0f), 0.0f);
    EXPECT_EQ (noteSone (f, -20.0f, -20.0f, -20.0f), 0.0f); // below the threshold of hearing

    // A partial without a finite level adds nothing, so the sum never turns into NaN or infinity.
    const auto inf = std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ (noteSone (f, notANumber, 80.0f, inf), splToSone (2.0f * f, 80.0f));
}
