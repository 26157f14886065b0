#pragma once

#include "engine/records/PlaybackProfile.h"

#include <array>
#include <cmath>

namespace juce
{
class ValueTree;
}

namespace korvath::ui
{
/** A named playback system and its profile parameter values. */
struct ProfilePreset
{
    int id;
    const char* name;
    dsp::PlaybackProfile profile;
};

inline constexpr std::array<ProfilePreset, 3> profilePresets { {
    { 1, "Club / PA", { 30.0f, 12.0f, 90.0f } },
    { 2, "Studio monitor", { 40.0f, 18.0f, 80.0f } },
    { 3, "Small speaker", { 60.0f, 24.0f, 100.0f } },
} };

inline constexpr int customProfileId = 1000;

/** The first preset whose three values equal the profile's up to float rounding, else customProfileId. */
int matchingProfilePreset (const dsp::PlaybackProfile& profile) noexcept;

/** Equal, or apart by at most the smallest normal float or by the larger magnitude times the float epsilon. */
bool approximatelyEqualFloat (float a, float b) noexcept;

/** A stored strip contrast as it is used: 1..3. */
int stripContrastInUse (int stored) noexcept;

/** The contrast after a press of the contrast button: 1 -> 2 -> 3 -> 1. */
int nextStripContrast (int stored) noexcept;

/** The octave naming offset kept in the state, clamped to -1..+1; 0 when none is stored. The setup
    page names notes with the same offset as the monitor page. */
int storedOctaveOffset (const juce::ValueTree& state);

/** Keeps the octave naming offset in the state for both pages. */
void storeOctaveOffset (juce::ValueTree& state, int offset);

/** Item id of the octave naming box for a stored offset, clamped to the offsets -1..+1 (ids 1..3). */
int octaveNamingItemId (int storedOffset) noexcept;

/** Item id of the level mode box for a stored mode, clamped to 1 (loudness) .. 2 (level). */
int levelModeItemId (int storedMode) noexcept;

inline constexpr std::array<float, 3> historySecondsItems { 60.0f, 300.0f, 900.0f };
inline constexpr std::array<float, 4> playbackLevelItems { 85.0f, 95.0f, 105.0f, 115.0f };
inline constexpr std::array<int, 4> uiScaleItems { 100, 125, 150, 200 };

/** Index of the value nearest to target, starting from startIndex and moving only to a strictly nearer one. */
template <size_t n>
int nearestItemIndex (const std::array<float, n>& values, int startIndex, float target) noexcept
{
    auto best = startIndex;
    for (int i = 0; i < (int) n; ++i)
        if (std::abs (values[(size_t) i] - target) < std::abs (values[(size_t) best] - target))
            best = i;
    return best;
}
} // namespace korvath::ui
