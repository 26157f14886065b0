#include "editor/setup/SetupGraphs.h"

#include "engine/learn/LearnedDataCodecs.h"

#include <gtest/gtest.h>

namespace korvath::ui::setup_graphs_test
{
static juce::String base64Of (std::initializer_list<std::pair<int, int>> runs)
{
    juce::MemoryOutputStream out;
    for (auto [value, count] : runs)
        for (int i = 0; i < count; ++i)
            out.writeByte ((char) value);
    return juce::Base64::toBase64 (out.getData(), out.getDataSize());
}

TEST (SetupGraphs, SaturatorTapeCurveAtAmountZeroIsNormalisedToItsOwnPeak)
{
    SaturatorPreview preview;
    const auto drive = SaturatorPreview::driveForAmount (0.0f);
    ASSERT_TRUE (preview.update (2, drive));
    EXPECT_FLOAT_EQ (drive, 1.0f);
    EXPECT_NEAR (preview.curve.front(), -1.0f, 1e-6f);
    EXPECT_NEAR (preview.curve.back(), 1.0f, 1e-6f);
    EXPECT_NEAR (preview.curve[32], 0.0f, 1e-6f);
    // x / (|x| + 1) at x = 0.5, divided by its peak 0.5.
    EXPECT_NEAR (preview.curve[48], (0.5f / 1.5f) / 0.5f, 1e-4f);

    EXPECT_FALSE (preview.update (2, drive)) << "an unchanged type and drive are not computed again";
}

TEST (SetupGraphs, SaturatorHarmonicBarsFollowTheCurveSymmetry)
{
    SaturatorPreview preview;
    // An odd curve (tanh) makes odd harmonics only: 2f, 4f and 6f lie 60 dB or more down.
    preview.update (0, SaturatorPreview::driveForAmount (150.0f));
    EXPECT_EQ (preview.harmonicLevels[0], 0.0f);
    EXPECT_EQ (preview.harmonicLevels[2], 0.0f);
    EXPECT_EQ (preview.harmonicLevels[4], 0.0f);
    EXPECT_GT (preview.harmonicLevels[1], 0.5f);

    // Types outside the five fall back to the first curve, as the engine does.
    SaturatorPreview unknown;
    unknown.update (9, SaturatorPreview::driveForAmount (150.0f));
    EXPECT_EQ (unknown.curve, preview.curve);

    // The biased tube curve is asymmetric and adds a second harmonic.
    SaturatorPreview tube;
    tube.update (1, SaturatorPreview::driveForAmount (150.0f));
    EXPECT_GT (tube.harmonicLevels[0], 0.0f);
}

TEST (SetupGraphs, BinMagnitudeOfAPureCosine)
{
    std::array<float, 256> x {};
    for (int i = 0; i < 256; ++i)
        x[(size_t) i] = std::cos (juce::MathConstants<float>::twoPi * 3.0f * (float) i / 256.0f);
    EXPECT_NEAR (binMagnitude (x.data(), 3), 128.0f, 1e-3f);
    EXPECT_NEAR (binMagnitude (x.data(), 2), 0.0f, 1e-3f);
}

TEST (SetupGraphs, CompTransferCurve)
{
    struct Case { float input, detector, amount; bool level; float expected; };
    const Case cases[] {
        { -60.0f, -30.0f, 100.0f, false, -51.0f },  // lift capped at +9 dB
        { -20.0f, -30.0f, 100.0f, false, -20.0f },  // fill mode never presses
        { -20.0f, -30.0f, 100.0f, true, -30.0f },   // level mode presses down to the floor
        { -5.0f, -30.0f, 100.0f, true, -17.0f },    // by at most 12 dB
        { -60.0f, -30.0f, 0.0f, false, -60.0f },    // amount 0 is the identity
        { -2.0f, 10.0f, 150.0f, false, 0.0f },      // never above 0 dB
        { -60.0f, -30.0f, -10.0f, false, -60.0f },  // a negative amount counts as 0
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (compTransferOutputDb (c.input, c.detector, c.amount, c.level), c.expected) << c.input;
}

TEST (SetupGraphs, WidthMeterValue)
{
    const std::pair<float, float> cases[] { { 1.0f, 0.0f }, { 0.0f, 1.0f }, { -0.5f, 1.0f }, { 0.75f, 0.5f },
                                            { 1.2f, 0.0f }, { std::nanf (""), 0.0f } };
    for (auto [correlation, expected] : cases)
        EXPECT_FLOAT_EQ (widthMeterValue (correlation), expected) << correlation;
}

TEST (SetupGraphs, SubVoiceStrengthsAreEqualPowerAndNeverNaN)
{
    struct Case { bool active; float mix, fundamental, octave; };
    const Case cases[] {
        { true, 0.0f, 1.0f, 0.0f },   { true, 1.0f, 0.0f, 1.0f },
        { true, 0.5f, std::sqrt (0.5f), std::sqrt (0.5f) },
        { true, 1.25f, 0.0f, 1.0f },  { true, -0.1f, 1.0f, 0.0f },
        { true, std::nanf (""), 1.0f, 0.0f },
        { false, 0.5f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto s = subVoiceStrengths (c.active, c.mix);
        EXPECT_FLOAT_EQ (s.fundamental, c.fundamental) << c.mix;
        EXPECT_FLOAT_EQ (s.octave, c.octave) << c.mix;
    }
}

TEST (SetupGraphs, CutCurveIsDecodedWithTheEngineCodec)
{
    struct Case { juce::String text; bool valid; float first, last; };
    const Case cases[] {
        { base64Of ({ { 2, 1 }, { 0, 128 } }), true, 3.0f, 3.0f },       // -3 dB everywhere
        { base64Of ({ { 2, 1 }, { 255, 128 } }), true, 0.0f, 0.0f },     // boosts cut nothing
        { base64Of ({ { 2, 1 }, { 0, 64 }, { 255, 64 } }), true, 3.0f, 0.0f },
        { base64Of ({ { 1, 1 }, { 0, 128 } }), false, 0.0f, 0.0f },      // another version
        { base64Of ({ { 2, 1 }, { 0, 20 } }), false, 0.0f, 0.0f },       // short: not a full cut, no curve
        { "", false, 0.0f, 0.0f },
        { "not base64 at all!", false, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        std::array<float, 128> cutDb;
        cutDb.fill (7.0f);
        EXPECT_EQ (cutCurveFromText (c.text, cutDb), c.valid) << c.text;
        EXPECT_FLOAT_EQ (cutDb.front(), c.first) << c.text;
        EXPECT_FLOAT_EQ (cutDb.back(), c.last) << c.text;
    }

    // What the engine stores for an applied curve reads back as the same cut.
    korvath::learn::CorrectionCurve curve;
    curve.valid = true;
    curve.db.fill (1.0f);
    curve.db[40] = -1.5f;
    std::array<float, 128> cutDb {};
    ASSERT_TRUE (cutCurveFromText (korvath::learn::correctionCurveToText (curve), cutDb));
    EXPECT_NEAR (cutDb[40], 1.5f, 0.02f);
    EXPECT_EQ (cutDb[41], 0.0f);
}

TEST (SetupGraphs, CutDepthScalesWithTheAmountAndStopsAt3Db)
{
    std::array<float, 128> cutDb {};
    cutDb[45] = 2.5f; // A2, 110 Hz
    EXPECT_FLOAT_EQ (cutDepthAt (cutDb, 100.0f, 110.0f), 2.5f);
    EXPECT_FLOAT_EQ (cutDepthAt (cutDb, 0.0f, 110.0f), 0.0f);
    EXPECT_FLOAT_EQ (cutDepthAt (cutDb, 150.0f, 110.0f), 3.0f);
    EXPECT_FLOAT_EQ (cutDepthAt (cutDb, 100.0f, 116.0f), 0.0f) << "the neighbouring note";
}
} // namespace korvath::ui::setup_graphs_test
