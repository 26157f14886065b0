/*
 * Checks the pure helpers behind the monitor page's selectors. They cover matching a playback
 * profile to a preset id within float rounding, cycling the strip contrast, clamping stored octave
 * and level-mode choices to item ids, reading a stored octave offset from a value tree, and
 * picking the nearest item of a list. Each test walks a table of cases and prints the input when a
 * case fails.
 */
#include "editor/monitor/MonitorControls.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <limits>

using namespace korvath::ui;
using korvath::dsp::PlaybackProfile;

TEST (MonitorControls, PresetsMatchUpToFloatRoundingElseCustom)
{
    struct Case { PlaybackProfile profile; int id; };
    // Preset 3 still matches values one float step from 60 and 100. A low frequency of 61 or
    // 60.001 gives the custom id, and so does 30/12/80, which mixes presets 1 and 2.
    const Case cases[] = {
        { { 30.0f, 12.0f, 90.0f }, 1 },
        { { 40.0f, 18.0f, 80.0f }, 2 },
        { { 60.0f, 24.0f, 100.0f }, 3 },
        { { 61.0f, 24.0f, 100.0f }, customProfileId },
        { { std::nextafter (60.0f, 61.0f), 24.0f, std::nextafter (100.0f, 0.0f) }, 3 },
        { { 60.001f, 24.0f, 100.0f }, customProfileId },
        { { 30.0f, 12.0f, 80.0f }, customProfileId },
    };

    for (const auto& c : cases)
        EXPECT_EQ (matchingProfilePreset (c.profile), c.id) << c.profile.lowHz;

    EXPECT_TRUE (approximatelyEqualFloat (0.0f, 1.0e-39f)); // apart by less than the smallest normal
    // Four epsilons apart at 1.0 already counts as different.
    EXPECT_FALSE (approximatelyEqualFloat (1.0f, 1.0f + 4.0f * std::numeric_limits<float>::epsilon()));
}

TEST (MonitorControls, ContrastCyclesThroughOneTwoThree)
{
    struct Case { int stored; int inUse; int next; };
    // Stored 1 to 3 are used as they are; anything above 3 reads as 3 and anything below 1 as 1.
    // The next value comes from the one in use, so 7 steps to 1 and -5 steps to 2.
    for (const auto& c : { Case { 1, 1, 2 }, Case { 2, 2, 3 }, Case { 3, 3, 1 }, Case { 7, 3, 1 }, Case { 4, 3, 1 },
                           Case { 0, 1, 2 }, Case { -5, 1, 2 } })
    {
        EXPECT_EQ (stripContrastInUse (c.stored), c.inUse) << c.stored;
        EXPECT_EQ (nextStripContrast (c.stored), c.next) << c.stored;
    }
}

TEST (MonitorControls, StoredSelectionsOutOfRangeAreClamped)
{
    struct Case { int stored; int octaveId; int levelModeId; };
    // The octave item id is the stored offset clamped to -1..1 plus 2, so 5 gives 3 and -4 gives
    // 1. The level-mode id is 2 for any stored value of 2 or more and 1 otherwise.
    for (const auto& c : { Case { 0, 2, 1 }, Case { -1, 1, 1 }, Case { 1, 3, 1 }, Case { 5, 3, 2 }, Case { -4, 1, 1 },
                           Case { 2, 3, 2 }, Case { 9, 3, 2 } })
    {
        EXPECT_EQ (octaveNamingItemId (c.stored), c.octaveId) << c.stored;
        EXPECT_EQ (levelModeItemId (c.stored), c.levelModeId) << c.stored;
    }
}

TEST (MonitorControls, StoredOctaveOffsetIsReadLikeAnIntAndClamped)
{
    struct Case { juce::var stored; int offset; };
    // A missing property, text that is no number, and NaN all read as 0. Numbers and numeric text
    // are clamped to -1..1, so "99999999999999" gives 1, "-2147483648" gives -1 and "1.9" gives 1.
    const Case cases[] = {
        { {}, 0 },
        { -1, -1 },
        { 1, 1 },
        { 7, 1 },
        { "-2147483648", -1 },
        { "99999999999999", 1 },
        { "1.9", 1 },
        { "abc", 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree state ("STATE");
        // The void case leaves the property unset, so it checks a tree without it.
        if (! c.stored.isVoid())
            state.setProperty ("uiOctaveOffset", c.stored, nullptr);
        EXPECT_EQ (storedOctaveOffset (state), c.offset) << c.stored.toString();
    }

    // Writing through storeOctaveOffset leaves an int in the tree that reads back the same.
    juce::ValueTree state ("STATE");
    storeOctaveOffset (state, -1);
    EXPECT_EQ ((int) state.getProperty ("uiOctaveOffset"), -1);
    EXPECT_EQ (storedOctaveOffset (state), -1);
}

TEST (MonitorControls, InitialHistoryAndPlaybackLevelItemsAreTheNearest)
{
    struct Case { float value; int index; };
    // A value between items maps to the nearest one: 180 lands on index 1, and 60 or 5 on index 0.
    // Values past the last item land on index 2.
    for (const auto& c : { Case { 300.0f, 1 }, Case { 180.0f, 1 }, Case { 600.0f, 1 }, Case { 60.0f, 0 }, Case { 5.0f, 0 },
                           Case { 900.0f, 2 }, Case { 3600.0f, 2 } })
        EXPECT_EQ (nearestItemIndex (historySecondsItems, 1, c.value), c.index) << c.value;

    for (const auto& c : { Case { 105.0f, 2 }, Case { 90.0f, 0 }, Case { 100.0f, 2 }, Case { 60.0f, 0 }, Case { 130.0f, 3 },
                           Case { 96.0f, 1 } })
        EXPECT_EQ (nearestItemIndex (playbackLevelItems, 2, c.value), c.index) << c.value;
}
