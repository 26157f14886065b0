#pragma once

#include "engine/stages/Harmonics.h"
#include "engine/stages/PresenceEq.h"
#include "engine/stages/SubSynth.h"

#include <juce_core/juce_core.h>

namespace korvath::ui
{
/** The sharp note name of the MIDI note nearest a frequency, with the octave moved by the offset;
    "-" below MIDI note 0 and for a frequency that is not positive and finite. */
juce::String noteTextOfFrequency (float hz, int octaveOffset);

/** Value texts of the setup page's sliders. */
juce::String attackText (double milliseconds);   // 2 -> "2.0 ms"
juce::String sustainText (double percent);       // 50 -> "50 %"
juce::String bandEdgeText (double hz);           // 90 -> "90 Hz F#2"

/** The band texts to measure for a box that shows every value of a range whole: for each note in
    the range, the text at its highest whole frequency there (the most digits with that name). */
juce::StringArray bandEdgeTextsOver (double lowHz, double highHz);

/** The sub section's two lines. */
juce::String subDetectionText (const dsp::SubSynth::UiState& ui, int octaveOffset);
juce::String subStatusText (bool subOn, const dsp::SubSynth::UiState& ui);

/** The text rows above the section graphs, and the messages that stand in for a graph. */
juce::String harmonicsMessage (bool on, const dsp::Harmonics::UiState& ui);
juce::String harmonicsTextRow (bool naturalMode, const dsp::Harmonics::UiState& ui);
juce::String saturatorTextRow (bool on, float loHz, float hiHz, float drive, bool processing);
juce::String presenceTextRow (bool on, bool cutCurveValid, const dsp::PresenceEq::UiState& ui);
juce::String compTextRow (bool on, float detectorDb, bool levelMode, float gainDb);
juce::String wideTextRow (bool on, float correlation, float splitHz);
} // namespace korvath::ui
