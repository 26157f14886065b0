/*
 * Turns levels in dB SPL into loudness in sone over the bass range. equalLoudnessAt interpolates
 * each column of the equal-loudness table on a log-frequency axis. splToSone uses that point to
 * turn one partial's level into phon and then sone. bandLoudness instead groups spectrum bins into
 * 24 critical bands and compares each band's power with the hearing threshold at its
 * power-weighted centre. soneToPhon inverts the sone law. None of the functions keeps any state.
 */
#include "LoudnessModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvath::learn
{
namespace
{
// ISO 226:2003 Table 1, rows 20 Hz to 1 kHz.
constexpr int tableRows = 18;

constexpr std::array<float, tableRows> tableFrequency { 20.0f, 25.0f, 31.5f, 40.0f, 50.0f, 63.0f, 80.0f, 100.0f, 125.0f,
                                                        160.0f, 200.0f, 250.0f, 315.0f, 400.0f, 500.0f, 630.0f, 800.0f, 1000.0f };
constexpr std::array<float, tableRows> tableAlpha { 0.532f, 0.506f, 0.480f, 0.455f, 0.432f, 0.409f, 0.387f, 0.367f, 0.349f,
                                                    0.330f, 0.315f, 0.301f, 0.288f, 0.276f, 0.267f, 0.259f, 0.253f, 0.250f };
constexpr std::array<float, tableRows> tableTransfer { -31.6f, -27.2f, -23.0f, -19.1f, -15.9f, -13.0f, -10.3f, -8.1f, -6.2f,
                                                       -4.5f, -3.1f, -2.0f, -1.1f, -0.4f, 0.0f, 0.3f, 0.5f, 0.0f };
constexpr std::array<float, tableRows> tableThreshold { 78.5f, 68.7f, 59.5f, 51.1f, 44.0f, 37.5f, 31.5f, 26.5f, 22.1f,
                                                        17.9f, 14.4f, 11.4f, 8.6f, 6.2f, 4.4f, 3.0f, 2.2f, 2.4f };

constexpr int criticalBands = 24;

float clampToTable (float frequencyHz) noexcept
{
    // Written so that NaN lands on the lowest row instead of reaching the row search.
    if (! (frequencyHz > tableFrequency.front()))
        return tableFrequency.front();
    return std::min (frequencyHz, tableFrequency.back());
}

struct TablePosition
{
    int row = 0;
    float t = 0.0f;
};

TablePosition locate (float clampedHz) noexcept
{
    int row = 0;
    // The search stops at tableRows - 2, so row + 1 is always a valid row. For example, 30 Hz lies
    // past 25 Hz, so it lands on row 1.
    while (row < tableRows - 2 && clampedHz > tableFrequency[(size_t) row + 1])
        ++row;

    const auto lower = tableFrequency[(size_t) row];
    const auto upper = tableFrequency[(size_t) row + 1];
    // t is the log-frequency position between the two rows: for 30 Hz it is log2(30/25) /
    // log2(31.5/25), about 0.79, so alpha is about 0.506 + 0.79 * (0.480 - 0.506), or 0.486.
    return { row, std::log2 (clampedHz / lower) / std::log2 (upper / lower) };
}

float interpolate (const std::array<float, tableRows>& column, TablePosition p) noexcept
{
    const auto a = column[(size_t) p.row];
    const auto b = column[(size_t) p.row + 1];
    return a + p.t * (b - a);
}
} // namespace

EqualLoudnessPoint equalLoudnessAt (float frequencyHz) noexcept
{
    const auto f = clampToTable (frequencyHz);
    const auto p = locate (f);
    return { f, interpolate (tableAlpha, p), interpolate (tableTransfer, p), interpolate (tableThreshold, p) };
}

float splToSone (float frequencyHz, float levelDbSpl) noexcept
{
    const auto point = equalLoudnessAt (frequencyHz);
    const auto a = std::pow (10.0f, (point.transferDb + levelDbSpl - 94.0f) * point.alpha / 10.0f);
    const auto b = std::pow (0.4f * std::pow (10.0f, (point.thresholdDb + point.transferDb) / 10.0f - 9.0f), point.alpha);
    const auto x = (a - b) / 0.00447f + 1.15f;

    // x is at most 1 for a level at or below the threshold and for NaN input, and such a level has
    // no loudness.
    if (! (x > 1.0f))
        return 0.0f;

    const auto phon = std::max (0.0f, 40.0f * std::log10 (x));
    if (phon == 0.0f)
        return 0.0f;

    // At 40 phon and above, loudness doubles every 10 phon, so 50 phon gives 2 sone; below 40 phon
    // a power law applies, so 20 phon gives 0.5^2.642, about 0.16 sone.
    if (phon >= 40.0f)
        return std::pow (2.0f, (phon - 40.0f) / 10.0f);
    return std::pow (phon / 40.0f, 2.642f);
}

float bandLoudness (const float* levelsDb, const float* frequenciesHz, int binCount) noexcept
{
    std::array<double, criticalBands> power {};
    std::array<double, criticalBands> weightedFrequency {};

    for (int i = 0; i < binCount; ++i)
    {
        const auto f = frequenciesHz[i];
        // Skips DC, negative frequencies and NaN.
        if (! (f > 1.0f))
            continue;

        const auto ratio = f / 7500.0f;
        // z is the critical-band number of f, truncated and clamped to 0..23; for example, 100 Hz
        // gives z of about 0.99, which falls in band 0.
        const auto z = 13.0f * std::atan (0.00076f * f) + 3.5f * std::atan (ratio * ratio);
        const auto band = std::clamp ((int) z, 0, criticalBands - 1);
        const auto p = std::pow (10.0, (double) levelsDb[i] / 10.0);
        power[(size_t) band] += p;
        weightedFrequency[(size_t) band] += (double) f * p;
    }

    double total = 0.0;
    for (size_t band = 0; band < (size_t) criticalBands; ++band)
    {
        const auto p = power[band];
        if (! (p > 0.0))
            continue;

        // The band's power-weighted mean frequency, clamped to the table, so every band above 1
        // kHz uses the 1 kHz threshold.
        const auto centre = clampToTable ((float) (weightedFrequency[band] / p));
        const auto threshold = (double) interpolate (tableThreshold, locate (centre));
        const auto level = 10.0 * std::log10 (p);
        // Only bands above their threshold contribute; at the threshold itself the term would be
        // (1)^0.23 - 1, which is 0.
        if (level > threshold)
            total += (std::pow (0.5 + 0.5 * std::pow (10.0, (level - threshold) / 10.0), 0.23) - 1.0)
                     * std::pow (std::pow (10.0, threshold / 10.0), 0.23);
    }

    return (float) std::max (0.0, total) * 0.1694f;
}

float soneToPhon (float sone) noexcept
{
    if (! (sone > 0.0f))
        return 0.0f;
    // Inverts splToSone's two branches: 2 sone gives 50 phon, and 0.16 sone gives about 20 phon.
    if (sone >= 1.0f)
        return 40.0f + 10.0f * std::log2 (sone);
    return 40.0f * std::pow (sone, 0.37850115f);
}
} // namespace korvath::learn
