#include "editor/monitor/MonitorControls.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvath::ui;
using korvath::dsp::PlaybackProfile;

TEST (MonitorControls, PresetsMatchUpToFloatRoundingElseCustom)
{
    struct Case { PlaybackProfile profile; int id; };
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
    EXPECT_FALSE (approximatelyEqualFloat (1.0f, 1.0f + 4.0f * std::numeric_limits<float>::epsilon()));
}

TEST (MonitorControls, ContrastCyclesThroughOneTwoThree)
{
    struct Case { int stored; int inUse; int next; };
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
    for (const auto& c : { Case { 0, 2, 1 }, Case { -1, 1, 1 }, Case { 1, 3, 1 }, Case { 5, 3, 2 }, Case { -4, 1, 1 },
                           Case { 2, 3, 2 }, Case { 9, 3, 2 } })
    {
        EXPECT_EQ (octaveNamingItemId (c.stored), c.octaveId) << c.stored;
        EXPECT_EQ (levelModeItemId (c.stored), c.levelModeId) << c.stored;
    }
}

TEST (MonitorControls, InitialHistoryAndPlaybackLevelItemsAreTheNearest)
{
    struct Case { float value; int index; };
    for (const auto& c : { Case { 300.0f, 1 }, Case { 180.0f, 1 }, Case { 600.0f, 1 }, Case { 60.0f, 0 }, Case { 5.0f, 0 },
                           Case { 900.0f, 2 }, Case { 3600.0f, 2 } })
        EXPECT_EQ (nearestItemIndex (historySecondsItems, 1, c.value), c.index) << c.value;

    for (const auto& c : { Case { 105.0f, 2 }, Case { 90.0f, 0 }, Case { 100.0f, 2 }, Case { 60.0f, 0 }, Case { 130.0f, 3 },
                           Case { 96.0f, 1 } })
        EXPECT_EQ (nearestItemIndex (playbackLevelItems, 2, c.value), c.index) << c.value;
}
