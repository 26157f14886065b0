/*
 * Checks the default MonitorSettings values: a 300 s window, a -72 dB floor, the confidence and
 * harmonic limits, an assumed SPL at 0 dBFS, and a 37-note range starting at note 12.
 */
#include "engine/records/MonitorSettings.h"

#include <gtest/gtest.h>

TEST (MonitorSettings, DefaultsCoverNotes12To48WithWeightsSummingToOne)
{
    const korvath::monitor::MonitorSettings s;

    EXPECT_FLOAT_EQ (s.windowSeconds, 300.0f);
    EXPECT_FLOAT_EQ (s.floorDb, -72.0f);
    EXPECT_FLOAT_EQ (s.minObservedSeconds, 0.5f);
    EXPECT_FLOAT_EQ (s.minNoteConfidence, 0.5f);
    EXPECT_FLOAT_EQ (s.minEventConfidence, 0.4f);
    EXPECT_FLOAT_EQ (s.harmonicWindowDb, 25.0f);
    EXPECT_FLOAT_EQ (s.assumedSplAt0Dbfs, 105.0f);
    EXPECT_EQ (s.highestNote - s.lowestNote + 1, 37);
    EXPECT_EQ (s.lowestNote, 12);
    // The high-band weight is fixed only through this sum, so with 0.5 and 0.35 it must be 0.15.
    EXPECT_NEAR (s.lowBandWeight + s.midBandWeight + s.highBandWeight, 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (s.lowBandWeight, 0.5f);
    EXPECT_FLOAT_EQ (s.midBandWeight, 0.35f);
}
