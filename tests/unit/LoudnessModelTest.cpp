#include "engine/learn/LoudnessModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using korvath::learn::bandLoudness;
using korvath::learn::equalLoudnessAt;
using korvath::learn::splToSone;

TEST (LoudnessModel, EqualLoudnessClampsToTheTableEnds)
{
    const auto low = equalLoudnessAt (10.0f);
    EXPECT_FLOAT_EQ (low.frequencyHz, 20.0f);
    EXPECT_FLOAT_EQ (low.alpha, 0.532f);
    EXPECT_FLOAT_EQ (low.transferDb, -31.6f);
    EXPECT_FLOAT_EQ (low.thresholdDb, 78.5f);

    const auto high = equalLoudnessAt (2000.0f);
    EXPECT_FLOAT_EQ (high.frequencyHz, 1000.0f);
    EXPECT_FLOAT_EQ (high.alpha, 0.25f);
    EXPECT_FLOAT_EQ (high.transferDb, 0.0f);
    EXPECT_FLOAT_EQ (high.thresholdDb, 2.4f);

    const auto nan = equalLoudnessAt (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (nan.frequencyHz, 20.0f);
    EXPECT_FLOAT_EQ (nan.thresholdDb, 78.5f);
}

TEST (LoudnessModel, EqualLoudnessInterpolatesOnLogFrequency)
{
    // 35 Hz lies between the 31.5 Hz and 40 Hz rows at t = log2(35/31.5) / log2(40/31.5) = 0.44104.
    const auto p = equalLoudnessAt (35.0f);
    EXPECT_FLOAT_EQ (p.frequencyHz, 35.0f);
    EXPECT_NEAR (p.alpha, 0.468974f, 1.0e-5f);
    EXPECT_NEAR (p.transferDb, -21.27995f, 1.0e-4f);
    EXPECT_NEAR (p.thresholdDb, 55.79528f, 1.0e-4f);

    // Table rows are hit exactly, including the upper end of each pair.
    EXPECT_NEAR (equalLoudnessAt (25.0f).thresholdDb, 68.7f, 1.0e-4f);
    EXPECT_NEAR (equalLoudnessAt (100.0f).alpha, 0.367f, 1.0e-6f);
    EXPECT_NEAR (equalLoudnessAt (800.0f).transferDb, 0.5f, 1.0e-5f);
}

TEST (LoudnessModel, SplToSoneFollowsTheInverseContour)
{
    // Reference values from the inverted ISO 226 contour, evaluated in double precision.
    struct Case { float hz, db, sone, tolerance; };
    const Case cases[] {
        { 1000.0f, 40.0f, 0.999337f, 2.0e-4f },
        { 1000.0f, 60.0f, 3.996789f, 1.0e-3f },
        { 1000.0f, 2.4f, 5.9618e-4f, 5.0e-6f },  // at the threshold of hearing, still above zero
        { 1000.0f, 1.0f, 5.9927e-5f, 2.0e-6f },  // below the threshold, still above zero
        { 1000.0f, -1.0f, 0.0f, 0.0f },          // x below 1
        { 20.0f, 70.0f, 0.0f, 0.0f },
        { 20.0f, 78.5f, 5.922e-4f, 5.0e-6f },
        { 50.0f, 60.0f, 0.0771404f, 1.0e-4f },
        { 100.0f, 50.0f, 0.201776f, 2.0e-4f },
        { 35.0f, 70.0f, 0.0845725f, 1.0e-4f },
        { 5000.0f, 60.0f, 3.996789f, 1.0e-3f }, // clamped to 1 kHz
        { 10.0f, 90.0f, 0.177085f, 2.0e-4f },   // clamped to 20 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hz << " Hz, " << c.db << " dB");
        const auto sone = splToSone (c.hz, c.db);
        EXPECT_NEAR (sone, c.sone, c.tolerance);
        if (c.sone == 0.0f)
            EXPECT_EQ (sone, 0.0f);
        else
            EXPECT_GT (sone, 0.0f);
    }
}

TEST (LoudnessModel, BandLoudnessAssignsCriticalBands)
{
    // 40 Hz and 60 Hz share band 0 (centre 50 Hz, threshold 44 dB); 110 Hz is band 1 (z = 1.085).
    const float band0Levels[] { 60.0f, 60.0f };
    const float band0Freqs[] { 40.0f, 60.0f };
    EXPECT_NEAR (bandLoudness (band0Levels, band0Freqs, 2), 2.333845f, 1.0e-3f);

    const float band1Levels[] { 60.0f };
    const float band1Freqs[] { 110.0f };
    EXPECT_NEAR (bandLoudness (band1Levels, band1Freqs, 1), 2.841012f, 1.0e-3f);

    // Separate bands add; had 110 Hz joined band 0 the result would differ.
    const float mixedLevels[] { 60.0f, 60.0f, 60.0f };
    const float mixedFreqs[] { 40.0f, 60.0f, 110.0f };
    EXPECT_NEAR (bandLoudness (mixedLevels, mixedFreqs, 3), 5.174858f, 2.0e-3f);

    // A bin near 20 kHz (z about 24.6) is clamped into band 23, whose centre is clamped to 1 kHz.
    const float topLevels[] { 40.0f };
    const float topFreqs[] { 19990.0f };
    const float refFreqs[] { 1000.0f };
    EXPECT_NEAR (bandLoudness (topLevels, topFreqs, 1), 1.009058f, 1.0e-3f);
    EXPECT_NEAR (bandLoudness (topLevels, refFreqs, 1), 1.009058f, 1.0e-3f);
}

TEST (LoudnessModel, BandLoudnessIsZeroBelowThresholdOrWithoutUsableBins)
{
    // Each bin lies in its own band, under that band's threshold (78.5, 44 and 2.2 dB).
    const float quietLevels[] { 78.0f, 43.0f, 1.0f };
    const float quietFreqs[] { 20.0f, 50.0f, 800.0f };
    EXPECT_EQ (bandLoudness (quietLevels, quietFreqs, 3), 0.0f);

    const float loudLevels[] { 90.0f, 90.0f, 90.0f };
    const float lowFreqs[] { 0.0f, 1.0f, 0.5f };
    EXPECT_EQ (bandLoudness (loudLevels, lowFreqs, 3), 0.0f);
    EXPECT_EQ (bandLoudness (loudLevels, quietFreqs, 0), 0.0f);
}
