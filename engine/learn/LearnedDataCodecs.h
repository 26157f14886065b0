#pragma once

#include "engine/records/LearnedData.h"

#include <juce_core/juce_core.h>

namespace korvath::learn
{
/** Learned data as standard Base64 text of little-endian records that begin with a version byte.
    The decoders never fail: empty, undecodable or malformed text gives the default value. Every
    number they return is finite, every note number is a MIDI note (or -1 where that means none) and
    every count they size a vector from is checked first. Not for the audio thread: they allocate. */

/** Empty when the envelope is not valid; otherwise the 421-byte envelope record as text. */
juce::String envelopeToText (const LearnedEnvelope& envelope);
LearnedEnvelope envelopeFromText (const juce::String& text);

/** Always text, also for a default or unusable result; the envelope travels inside as envelope text. */
juce::String learnResultToText (const LearnResult& result);
LearnResult learnResultFromText (const juce::String& text);

/** The applied correction as 129 bytes: a version byte 2, then one byte per MIDI note for -3..+3 dB.
    Empty when the curve is not valid. */
juce::String correctionCurveToText (const CorrectionCurve& curve);
CorrectionCurve correctionCurveFromText (const juce::String& text);

/** The curve limited to what the saved state can hold: every value within -3..+3 dB, non-finite as 0 dB. */
CorrectionCurve limitCorrectionCurve (const CorrectionCurve& curve) noexcept;
} // namespace korvath::learn
