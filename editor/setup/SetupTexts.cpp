#include "editor/setup/SetupTexts.h"

#include "editor/look/FixedText.h"
#include "editor/monitor/NoteEvaluation.h"
#include "editor/setup/SetupGraphs.h"

#include <algorithm>
#include <cmath>

namespace korvath::ui
{
namespace
{
// The wide separator between the parts of a text row; narrowSeparator, two spaces shorter, joins
// the tighter groups of the compressor row.
const juce::String separator = juce::String::fromUTF8 ("   \xc2\xb7   ");
const juce::String narrowSeparator = juce::String::fromUTF8 ("  \xc2\xb7  ");

/** A display number truncated toward zero; values beyond an int's range stop at its ends. */
juce::String truncatedText (double value)
{
    // The clamp to ±2e9 keeps the cast to int defined. Example: -3.7 gives "-3", 1e12 gives
    // "2000000000", NaN gives "0".
    return juce::String ((int) juce::jlimit (-2.0e9, 2.0e9, std::isfinite (value) ? std::trunc (value) : 0.0));
}

// As truncatedText but rounding halves away from zero: 2.5 gives "3", -2.5 gives "-3".
juce::String roundedText (double value)
{
    return juce::String ((int) juce::jlimit (-2.0e9, 2.0e9, std::isfinite (value) ? std::round (value) : 0.0));
}

juce::String decimalText (double value, int places)
{
    // A fixed count of decimal places; a non-finite value is formatted as 0.
    return fixedText (std::isfinite (value) ? value : 0.0, places);
}

/** "E1 / 41.2 Hz" */
juce::String noteAndFrequencyText (float hz, int octaveOffset)
{
    return noteTextOfFrequency (hz, octaveOffset) + " / " + decimalText (hz, 1) + " Hz";
}
} // namespace

juce::String noteTextOfFrequency (float hz, int octaveOffset)
{
    // Zero, negative, NaN and infinite frequencies have no note.
    if (! std::isfinite (hz) || hz <= 0.0f)
        return "-";
    return noteName (nearestMidiNote (hz), octaveOffset);
}

juce::String attackText (double milliseconds)
{
    return decimalText (milliseconds, 1) + " ms";
}

juce::String sustainText (double percent)
{
    return truncatedText (percent) + " %";
}

juce::String bandEdgeText (double hz)
{
    // The Hz figure truncates the double, while the note is named from the unrounded value.
    // Example: 90.9 gives "90 Hz" followed by the name of the note nearest 90.9 Hz.
    return truncatedText (hz) + " Hz " + noteTextOfFrequency ((float) hz, 0);
}

juce::StringArray bandEdgeTextsOver (double lowHz, double highHz)
{
    juce::StringArray texts;
    // Empty for a non-positive low edge, an inverted range or a non-finite high edge; because the
    // test is negated, a NaN low edge fails it too.
    if (! (lowHz > 0.0 && highHz >= lowHz && std::isfinite (highHz)))
        return texts;

    // Only whole frequencies are shown, so the range is cut down to the whole values inside it.
    const auto low = std::ceil (lowHz), high = std::floor (highHz);
    for (auto note = nearestMidiNote ((float) low); note <= nearestMidiNote ((float) high); ++note)
    {
        // The note's upper edge, stepped down to the first whole frequency that still has its name.
        auto hz = std::min (high, std::floor (440.0 * std::pow (2.0, (note + 0.5 - 69.0) / 12.0)));
        // The edge lies half a semitone above the note, with MIDI 69 at 440 Hz. Example: A2 (MIDI
        // 45) has 440·2^((45.5-69)/12) ≈ 113.2 Hz, floored to 113, which still names note 45, so
        // no step is taken.
        while (hz > low && nearestMidiNote ((float) hz) > note)
            hz -= 1.0;
        // A note with no whole frequency inside the range that carries its name adds nothing, so
        // every text added is one the slider can show.
        if (hz >= low && nearestMidiNote ((float) hz) == note)
            texts.add (bandEdgeText (hz));
    }
    return texts;
}

juce::String subDetectionText (const dsp::SubSynth::UiState& ui, int octaveOffset)
{
    // The negated test also treats a NaN detection as none.
    if (! (ui.detectedHz > 0.0f))
        return "Detected: -";

    auto text = "Detected: " + noteAndFrequencyText (ui.detectedHz, octaveOffset);
    // The generated part shows only while the synth is active with a positive fundamental.
    if (ui.active && ui.fundamentalHz > 0.0f)
    {
        // Within 2% of either end the mix reads as one voice; between them both notes show with
        // the mix as a percentage, e.g. 0.37 gives "(-1 mix 37%)".
        const auto mix = juce::jlimit (0.0f, 1.0f, finiteOr (ui.octaveMix, 0.0f));
        text << "   ->   Generated: ";
        if (mix <= 0.02f)
            text << noteAndFrequencyText (ui.fundamentalHz, octaveOffset) << " (0 oct)";
        else if (mix >= 0.98f)
            text << noteAndFrequencyText (ui.octaveHz, octaveOffset) << " (-1 oct)";
        else
            text << noteTextOfFrequency (ui.fundamentalHz, octaveOffset) << " + " << noteTextOfFrequency (ui.octaveHz, octaveOffset)
                 << " (-1 mix " << roundedText (mix * 100.0f) << "%)";

        // The 1e-6 floor makes silence read -120.0 dB rather than minus infinity; a negative or
        // non-finite level counts as 0. Confidence shows as a whole percent.
        text << "    Added: " << decimalText (20.0 * std::log10 (juce::jmax (0.0, (double) finiteOr (ui.outputLevel, 0.0f)) + 1.0e-6), 1)
             << " dB    Confidence " << roundedText (ui.confidence * 100.0f) << "%";
    }
    return text;
}

juce::String subStatusText (bool subOn, const dsp::SubSynth::UiState& ui)
{
    if (! subOn)
        return "SUB is off - enable SUB in the top bar";
    if (ui.active)
        return ui.learnedEnvelopeActive ? "Envelope: learned note shape (from capture)" : "Envelope: following the source contour";

    // Reached only while the stage is on but not active; any other reason gives an empty status.
    switch (ui.reason)
    {
        case dsp::SubSynth::noPitch:       return "No stable note detected";
        case dsp::SubSynth::lowConfidence: return "Low confidence - holding";
        case dsp::SubSynth::belowRange:    return "Below playback range - no sub synthesis";
        case dsp::SubSynth::aboveRange:    return "Out of automatic support range";
        default:                           return {};
    }
}

juce::String harmonicsMessage (bool on, const dsp::Harmonics::UiState& ui)
{
    if (! on)
        return "HARM off - turn Harm on in the top bar";
    if (! ui.active)
        return "HARM on - this note needs no added harmonics";
    // An empty message means the graph is drawn; any other text stands in for it.
    return {};
}

juce::String harmonicsTextRow (bool naturalMode, const dsp::Harmonics::UiState& ui)
{
    juce::String text = naturalMode ? "NATURAL - always-on layer + perceptual depth (PLAN-031)"
                                    : "NORMAL - correction gate only (legacy sound)";
    // The ui.secondHz figure is appended only while the stage is active.
    if (ui.active)
        text << separator << "adding around " << truncatedText (ui.secondHz) << " Hz+";
    return text;
}

juce::String saturatorTextRow (bool on, float loHz, float hiHz, float drive, bool processing)
{
    if (! on)
        return "waveshaper - harmonics derive from the source itself (glue)";

    auto text = "band " + truncatedText (loHz) + " - " + truncatedText (hiHz) + " Hz shaped, below passes clean" + separator
              + "drive x" + decimalText (drive, 1);
    // A switched-on band with no signal running through it says so.
    if (! processing)
        text << separator << "(no signal)";
    return text;
}

juce::String presenceTextRow (bool on, bool cutCurveValid, const dsp::PresenceEq::UiState& ui)
{
    if (! on)
        return "EQ off - turn EQ on in the top bar";
    if (! cutCurveValid)
        return "EQ on, no capture applied - Apply a capture to build the cut curve";
    if (ui.active && ui.cutDb < -0.05f)
        return "cutting " + decimalText (ui.cutDb, 1) + " dB above " + truncatedText (ui.shelfHz) + " Hz (current note)";
    return "static cut curve from the applied capture - live spectra below";
}

juce::String compTextRow (bool on, float detectorDb, bool levelMode, float gainDb)
{
    if (! on)
        return "COMP off - turn Comp on in the top bar";
    // A floor at or below -70 dB, or NaN, means the detector has not settled, so no figures are
    // shown yet.
    if (! (detectorDb > -70.0f))
        return "waiting for enough program to set up";

    auto text = "auto: floor " + roundedText (detectorDb) + " dB" + narrowSeparator
              + (levelMode ? "level (two-way)" : "fill (lift-only)") + narrowSeparator + "level-matched" + separator + "now ";
    // A non-finite gain reads as +0.0 dB fill; zero or positive gain is shown as lift ("fill"),
    // negative as reduction ("press").
    const auto gain = finiteOr (gainDb, 0.0f);
    if (gain >= 0.0f)
        text << "+" << decimalText (gain, 1) << " dB fill";
    else
        text << decimalText (gain, 1) << " dB press";
    return text;
}

juce::String wideTextRow (bool on, float correlation, float splitHz)
{
    if (! on)
        return "WIDE off - turn Wide on in the top bar";
    return "correlation " + decimalText (correlation, 2) + separator + "above " + truncatedText (splitHz)
         + " Hz (sub stays mono)" + separator + "hold MONO to hear the club fold-down";
}
} // namespace korvath::ui
