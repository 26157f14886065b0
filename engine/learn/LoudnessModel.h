#pragma once

namespace korvath::learn
{
/** Equal-loudness parameters at one frequency of the bass range (20 Hz to 1 kHz). */
struct EqualLoudnessPoint
{
    float frequencyHz = 0.0f; // the frequency after clamping to 20..1000 Hz
    float alpha = 0.0f;       // loudness exponent alpha_f
    float transferDb = 0.0f;  // magnitude of the linear transfer function L_U
    float thresholdDb = 0.0f; // threshold of hearing T_f
};

/** Interpolates the equal-loudness table on a log-frequency axis; frequencies outside
    20..1000 Hz are clamped. */
EqualLoudnessPoint equalLoudnessAt (float frequencyHz) noexcept;

/** Loudness in sone of a single partial at the given level in dB SPL. */
float splToSone (float frequencyHz, float levelDbSpl) noexcept;

/** Loudness in sone of a spectrum given as per-bin levels in dB SPL and bin frequencies,
    summed over 24 critical bands. Never negative. */
float bandLoudness (const float* levelsDb, const float* frequenciesHz, int binCount) noexcept;

/** Loudness level in phon of a loudness in sone: 0 for none, the inverse of splToSone's sone law
    otherwise (doubling per 10 phon from 40 phon, exponent 1 / 2.642 below). */
float soneToPhon (float sone) noexcept;
} // namespace korvath::learn
