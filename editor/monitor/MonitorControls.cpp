/*
 * Helpers that turn stored settings and profile values into what the monitor page's controls show:
 * they clamp stored integers into the ranges of the boxes and buttons, and keep the octave offset
 * in the state tree.
 */
#include "editor/monitor/MonitorControls.h"

#include "engine/state/StateProperties.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <limits>

namespace korvath::ui
{
namespace
{
const juce::Identifier& octaveOffsetKey()
{
    static const juce::Identifier key { "uiOctaveOffset" };
    return key;
}
} // namespace

bool approximatelyEqualFloat (float a, float b) noexcept
{
    const auto difference = std::abs (a - b);
    // For example, 30 and the next float up, about 1.9e-6 apart, count as equal, since 30 *
    // epsilon is about 3.6e-6; the min() term covers values near zero.
    return a == b || difference <= std::numeric_limits<float>::min()
        || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
}

int matchingProfilePreset (const dsp::PlaybackProfile& profile) noexcept
{
    for (const auto& preset : profilePresets)
        if (approximatelyEqualFloat (preset.profile.lowHz, profile.lowHz)
            && approximatelyEqualFloat (preset.profile.rolloffDbPerOct, profile.rolloffDbPerOct)
            && approximatelyEqualFloat (preset.profile.subUpperHz, profile.subUpperHz))
            return preset.id;

    return customProfileId;
}

int stripContrastInUse (int stored) noexcept
{
    return juce::jlimit (1, 3, stored);
}

int nextStripContrast (int stored) noexcept
{
    // A stored 3 gives 3 % 3 + 1 = 1; a stored 0 is first used as 1, so it gives 2.
    return stripContrastInUse (stored) % 3 + 1;
}

int storedOctaveOffset (const juce::ValueTree& state)
{
    return juce::jlimit (-1, 1, korvath::state::readInt (state, octaveOffsetKey(), 0));
}

void storeOctaveOffset (juce::ValueTree& state, int offset)
{
    state.setProperty (octaveOffsetKey(), offset, nullptr);
}

int octaveNamingItemId (int storedOffset) noexcept
{
    // Offsets -1, 0 and +1 give ids 1, 2 and 3; a stored 5 gives 3.
    return juce::jlimit (-1, 1, storedOffset) + 2;
}

int levelModeItemId (int storedMode) noexcept
{
    return juce::jlimit (1, 2, storedMode);
}
} // namespace korvath::ui
