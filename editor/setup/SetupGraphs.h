#pragma once

#include "editor/look/FiniteValue.h"

#include <juce_graphics/juce_graphics.h>
#include <array>

namespace korvath::ui
{
/** The MIDI note nearest a frequency (A4 = 440 Hz), worked out in single precision; for positive,
    finite frequencies only. */
int nearestMidiNote (float hz) noexcept;

/** The magnitude of DFT bin k of one 256-sample period, unscaled. */
float binMagnitude (const float* samples, int k) noexcept;

/** What the saturator section draws for one type and drive: computed from the engine's own curve. */
struct SaturatorPreview
{
    static constexpr int curvePoints = 65;
    static constexpr int firstHarmonic = 2;
    static constexpr int numHarmonics = 5;

    static float driveForAmount (float amountPercent) noexcept;

    /** Recomputes only when the type or drive changed; true when it did. */
    bool update (int type, float drive) noexcept;

    int type = -1;
    float drive = 0.0f;
    /** The transfer curve for inputs from -drive to +drive, divided by its own peak (so within -1..1). */
    std::array<float, curvePoints> curve {};
    /** Harmonics 2 to 6 of a driven sine relative to its fundamental: 0 at -60 dB and below, 1 at 0 dB. */
    std::array<float, numHarmonics> harmonicLevels {};
};

/** The automatic compressor's static curve: output level in dB for an input level in dB. */
float compTransferOutputDb (float inputDb, float detectorDb, float amountPercent, bool levelMode) noexcept;

/** Stereo width 0..1 from the widener's correlation: 0 for identical channels, 1 at 0 or below. */
float widthMeterValue (float correlation) noexcept;

/** The cut, in dB and never negative, that an applied learned correction text makes at each MIDI
    note, decoded with the engine's own codec so the page draws exactly the curve the engine applies.
    A text the engine refuses gives false and all depths 0. */
bool cutCurveFromText (const juce::String& text, std::array<float, 128>& cutDb);

/** The cut depth at a frequency, 0 to 3 dB: the presence EQ's own rule applied to the per-note cut cache. */
float cutDepthAt (const std::array<float, 128>& cutDb, float amountPercent, float hz) noexcept;

/** Equal-power strengths of the sub synthesiser's two voices for the spectrum view's markers. */
struct SubVoiceStrengths
{
    float fundamental = 0.0f, octave = 0.0f;
};

/** Both 0 while the synthesiser is not generating; a mix outside 0..1 is clamped, so never NaN. */
SubVoiceStrengths subVoiceStrengths (bool active, float octaveMix) noexcept;
} // namespace korvath::ui
