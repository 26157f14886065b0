/*
 * Computes what the setup page's graphs draw by calling the engine's own stage functions: the
 * saturator's curve and harmonics, the compressor's static curve, the width meter, the sub voice
 * strengths and the learned cut depth at a frequency. Non-finite inputs are replaced through
 * finiteOr before they reach engine code. SaturatorPreview keeps its last type and drive, so
 * update recomputes only on a change.
 */
#include "editor/setup/SetupGraphs.h"

#include "engine/stages/AutoComp.h"
#include "engine/stages/PresenceEq.h"
#include "engine/stages/Saturator.h"
#include "engine/stages/SubSynth.h"
#include "engine/learn/LearnedDataCodecs.h"

#include <cmath>

namespace korvath::ui
{
int nearestMidiNote (float hz) noexcept
{
    // Computes 69 + 12 * log2(hz / 440) and rounds it: 261.63 Hz gives 60.
    return (int) std::lroundf (12.0f * std::log2f (hz / 440.0f) + 69.0f);
}

float binMagnitude (const float* samples, int k) noexcept
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < 256; ++i)
    {
        // A direct DFT of a single bin over one 256-sample period; update asks it for only six
        // bins.
        const auto phase = juce::MathConstants<double>::twoPi * k * i / 256.0;
        re += samples[i] * std::cos (phase);
        im += samples[i] * std::sin (phase);
    }
    return (float) std::sqrt (re * re + im * im);
}

float SaturatorPreview::driveForAmount (float amountPercent) noexcept
{
    return dsp::Saturator::driveForAmount (finiteOr (amountPercent, 0.0f));
}

bool SaturatorPreview::update (int newType, float newDrive) noexcept
{
    // An exact comparison; since type starts at -1, the first call computes unless it is given
    // those defaults.
    if (newType == type && newDrive == drive)
        return false;

    type = newType;
    drive = newDrive;

    float peak = 1.0e-6f;
    for (int i = 0; i < curvePoints; ++i)
    {
        // The 65 points span -drive to +drive: i = 0 gives -drive, i = 32 gives 0 and i = 64 gives
        // +drive.
        const auto u = ((float) i / 32.0f - 1.0f) * drive;
        curve[(size_t) i] = finiteOr (dsp::Saturator::shapeSample (type, u, drive), 0.0f);
        peak = juce::jmax (peak, std::abs (curve[(size_t) i]));
    }
    // Dividing by the largest magnitude, floored at 1e-6, fits the curve into -1..1 whatever the
    // drive.
    for (auto& y : curve)
        y /= peak;

    std::array<float, 256> period {};
    for (int k = 0; k < 256; ++k)
        period[(size_t) k] = finiteOr (dsp::Saturator::shapeSample (type, std::sin (juce::MathConstants<float>::twoPi * (float) k / 256.0f) * drive, drive), 0.0f);

    const auto fundamental = juce::jmax (binMagnitude (period.data(), 1), 1.0e-6f);
    for (int h = 0; h < numHarmonics; ++h)
    {
        const auto ratio = juce::jmax (binMagnitude (period.data(), h + firstHarmonic) / fundamental, 1.0e-6f);
        // Maps -60..0 dB onto 0..1, so -30 dB gives 0.5; the 1e-6 floor keeps log10 finite.
        harmonicLevels[(size_t) h] = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (ratio) + 60.0f) / 60.0f);
    }
    return true;
}

float compTransferOutputDb (float inputDb, float detectorDb, float amountPercent, bool levelMode) noexcept
{
    const auto amount = juce::jmax (finiteOr (amountPercent, 0.0f) * 0.01f, 0.0f);
    // The gain is what brings the input to the detector level, clamped below by 0 outside level
    // mode (boost only) and above by the maximum boost; the output never exceeds 0 dB.
    const auto gain = juce::jlimit (levelMode ? dsp::AutoComp::levelFloorDb : 0.0f, dsp::AutoComp::maxBoostDb,
                                    finiteOr (detectorDb, -120.0f) - inputDb);
    return juce::jmin (amount * gain + inputDb, 0.0f);
}

float widthMeterValue (float correlation) noexcept
{
    // Correlation 1 gives 0, correlation 0 gives 1 and correlation 0.75 gives 0.5; a NaN
    // correlation reads as 1, that is, no width.
    return juce::jlimit (0.0f, 1.0f, std::sqrt (juce::jmax (1.0f - finiteOr (correlation, 1.0f), 0.0f)));
}

SubVoiceStrengths subVoiceStrengths (bool active, float octaveMix) noexcept
{
    if (! active)
        return {};
    const auto gains = dsp::SubSynth::voiceGains (juce::jlimit (0.0f, 1.0f, finiteOr (octaveMix, 0.0f)));
    return { gains.fundamental, gains.octave };
}

bool cutCurveFromText (const juce::String& text, std::array<float, 128>& cutDb)
{
    const auto curve = learn::correctionCurveFromText (text);
    static_assert (std::tuple_size<decltype (curve.db)>::value == 128);
    for (size_t i = 0; i < cutDb.size(); ++i)
        cutDb[i] = curve.valid ? juce::jmax (-curve.db[i], 0.0f) : 0.0f;
    return curve.valid;
}

float cutDepthAt (const std::array<float, 128>& cutDb, float amountPercent, float hz) noexcept
{
    // The engine's own rule for the note played at hz, so the graph shows the cut it applies.
    const auto note = juce::jlimit (0, 127, nearestMidiNote (hz));
    // Only this note's entry is set, so targetGainDb sees exactly the cut stored for the note.
    learn::CorrectionCurve curve;
    curve.valid = true;
    curve.db[(size_t) note] = -cutDb[(size_t) note];
    dsp::PitchEstimate estimate;
    estimate.valid = true;
    estimate.midiNote = note;
    dsp::PresenceEq::Params params;
    params.enabled = true;
    params.amount = finiteOr (amountPercent, 0.0f);
    // Negated back so the graph plots the cut as a positive depth.
    return -dsp::PresenceEq::targetGainDb (estimate, params, &curve);
}
} // namespace korvath::ui
