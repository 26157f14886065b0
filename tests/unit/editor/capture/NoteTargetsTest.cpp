/*
 * Tests for computeNoteTargets, limitedCorrection, medianObservedPhon and noteLoudnessPhon, run on
 * a LearnResult built so that each observed note has a chosen loudness in phon. The cases check
 * when a result counts as usable, how the median or highest-note target is picked, how corrections
 * are clamped to the page limits and filled in for unobserved notes, and how silent, overflowing
 * or out-of-range loudness is handled.
 */
#include "editor/capture/NoteTargets.h"
#include "editor/monitor/NoteEvaluation.h"

#include "tests/unit/editor/capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using korvath::learn::LearnResult;
using korvath::monitor::NoteStatistic;
using korvath::ui::computeNoteTargets;
using korvath::ui::CorrectionLimits;
using korvath::ui::limitedCorrection;
using korvath::ui::medianObservedPhon;
using korvath::ui::noteLoudnessPhon;
using korvath::ui::NoteTargets;
using korvath::ui::TargetChoice;

namespace
{
constexpr int firstNote = 36;
// The first value caps boosts and the second caps cuts, as the asymmetric limitedCorrection cases
// show; the third is the assumed level in dB SPL that noteLoudnessPhon uses.
const CorrectionLimits pageLimits { 3.0f, 3.0f, 105.0f };

/** An observed note whose loudness at its median level is the given phon: the fundamental alone,
    found by bisection (loudness rises with level); the percentiles lie 6 dB below and 3 dB above. */
NoteStatistic statisticForPhon (int note, float phon)
{
    NoteStatistic stat;
    stat.observed = true;
    stat.medianLevelDb = -20.0f;
    stat.p10LevelDb = -26.0f;
    stat.p90LevelDb = -17.0f;
    float low = -110.0f, high = 20.0f;
    // Sixty halvings of the 130 dB span narrow the interval far below float resolution. The
    // ternary then picks which bound takes the midpoint.
    for (int i = 0; i < 60; ++i)
    {
        stat.fundamentalDb = 0.5f * (low + high);
        (noteLoudnessPhon (stat, korvath::ui::noteFrequency (note), 0.0f, pageLimits) < phon ? low : high) = stat.fundamentalDb;
    }
    return stat;
}

/** A usable result from note firstNote upwards: a phon value per entry, or none for an unobserved note. */
LearnResult resultWithPhons (const std::vector<std::optional<float>>& phons)
{
    LearnResult result;
    result.analyzedSeconds = 20.0;
    result.referenceLevel = 0.25f;
    result.lowestNote = firstNote;
    for (size_t i = 0; i < phons.size(); ++i)
        result.noteStats.push_back (phons[i] ? statisticForPhon (firstNote + (int) i, *phons[i]) : NoteStatistic {});
    return result;
}
} // namespace

// No statistics, zero analysed seconds and zero reference level each make the result unusable.
// lowestNote and referenceLevel are still passed through.
TEST (NoteTargets, UnusableResultsGiveNoTargets)
{
    auto noStatistics = resultWithPhons ({});
    auto noSeconds = resultWithPhons ({ 70.0f });
    noSeconds.analyzedSeconds = 0.0;
    auto noReference = resultWithPhons ({ 70.0f });
    noReference.referenceLevel = 0.0f;

    for (const auto* result : { &noStatistics, &noSeconds, &noReference })
    {
        const auto targets = computeNoteTargets (*result, TargetChoice::Median, -1, pageLimits);
        EXPECT_FALSE (targets.valid);
        EXPECT_TRUE (targets.entries.empty());
        EXPECT_EQ (targets.lowestNote, firstNote);
        EXPECT_EQ (targets.referenceLevel, result->referenceLevel);
    }
}

TEST (NoteTargets, AllUnobservedIsValidWithNothingToCorrect)
{
    // With nothing observed, the result is still valid: one entry per note, a zero target, and no
    // corrections or deviation.
    const auto targets = computeNoteTargets (resultWithPhons ({ std::nullopt, std::nullopt, std::nullopt }), TargetChoice::Median, -1, pageLimits);
    EXPECT_TRUE (targets.valid);
    EXPECT_EQ (targets.entries.size(), 3u);
    EXPECT_EQ (targets.targetPhon, 0.0f);
    EXPECT_EQ (korvath::test::corrections (targets), std::vector<float> (3, 0.0f));
    EXPECT_EQ (targets.loudnessDeviationBefore, 0.0f);
    EXPECT_EQ (targets.loudnessDeviationAfter, 0.0f);
}

TEST (NoteTargets, MedianTargetClampsCorrectionsAndMeasuresTheDeviation)
{
    const auto targets = computeNoteTargets (resultWithPhons ({ 70.0f, 74.0f, 78.0f }), TargetChoice::Median, -1, pageLimits);
    ASSERT_TRUE (targets.valid);
    EXPECT_EQ (targets.referenceLevel, 0.25f);
    EXPECT_EQ (targets.targetPhon, targets.entries[1].phon);
    EXPECT_NEAR (targets.targetPhon, 74.0f, 1.0e-3f);
    // The median of 70, 74 and 78 is 74. The differences +4, 0 and −4 clamp to ±3.
    EXPECT_EQ (korvath::test::corrections (targets), (std::vector<float> { 3.0f, 0.0f, -3.0f }));
    // Before correction the deviation is sqrt((16 + 0 + 16) / 3). After clamping, each outer note
    // is still 1 phon off, giving sqrt(2 / 3).
    EXPECT_NEAR (targets.loudnessDeviationBefore, std::sqrt (32.0f / 3.0f), 1.0e-3f);
    EXPECT_NEAR (targets.loudnessDeviationAfter, std::sqrt (2.0f / 3.0f), 1.0e-3f);

    for (const auto& entry : targets.entries)
    {
        // The p10 and p90 levels lie 6 dB below and 3 dB above the median, so their phon values
        // bracket the note's phon.
        EXPECT_LT (entry.phonLow, entry.phon);
        EXPECT_GT (entry.phonHigh, entry.phon);
    }
}

TEST (NoteTargets, EvenCountTakesTheUpperMiddleValue)
{
    const auto targets = computeNoteTargets (resultWithPhons ({ 80.0f, 70.0f, 76.0f, 72.0f }), TargetChoice::Median, -1, pageLimits);
    // Sorted, the phons are 70, 72, 76, 80. Index 2, the upper middle, is 76, which is entries[2].
    EXPECT_EQ (targets.targetPhon, targets.entries[2].phon);
    EXPECT_EQ (medianObservedPhon (targets), targets.entries[2].phon);
    EXPECT_EQ (medianObservedPhon (NoteTargets {}), 0.0f);
}

TEST (NoteTargets, HighestNoteTargetFallsBackToTheMedian)
{
    // Entries: 70, unobserved, 74, 78 from note 36.
    const auto result = resultWithPhons ({ 70.0f, std::nullopt, 74.0f, 78.0f });
    const auto median = computeNoteTargets (result, TargetChoice::Median, -1, pageLimits).targetPhon;
    // Entry 3 holds 78 phon, so this target differs from the median of 74.
    const auto highest = computeNoteTargets (result, TargetChoice::HighestNote, firstNote + 3, pageLimits);
    EXPECT_EQ (highest.targetPhon, highest.entries[3].phon);
    EXPECT_NE (highest.targetPhon, median);

    // Covered: no note, a note below the range, an unobserved note, a note past the end, and 127.
    // Each falls back to the median.
    for (const auto note : { -1, firstNote - 1, firstNote + 1, firstNote + 4, 127 })
    {
        SCOPED_TRACE (note);
        EXPECT_EQ (computeNoteTargets (result, TargetChoice::HighestNote, note, pageLimits).targetPhon, median);
    }
}

TEST (NoteTargets, UnobservedNotesTakeTheirObservedNeighboursCorrections)
{
    const auto targets = computeNoteTargets (resultWithPhons ({ std::nullopt, 70.0f, std::nullopt, 74.0f, std::nullopt,
                                                                std::nullopt, 78.0f, std::nullopt }),
                                             TargetChoice::Median, -1, pageLimits);
    // Observed corrections are 3, 0 and −3 at indices 1, 3 and 6. Notes at the edges copy their
    // only neighbour. Gaps take the mean of the two neighbours rather than a ramp: index 2 gets (3
    // + 0) / 2 = 1.5, and indices 4 and 5 both get (0 − 3) / 2 = −1.5.
    EXPECT_EQ (korvath::test::corrections (targets), (std::vector<float> { 3.0f, 3.0f, 1.5f, 0.0f, -1.5f, -1.5f, -3.0f, -3.0f }));
    EXPECT_FALSE (targets.entries[2].observed);
    EXPECT_EQ (targets.entries[2].phon, 0.0f);
}

TEST (NoteTargets, CorrectionsClampToTheLimits)
{
    struct Case { float difference; float expected; };
    for (const auto c : { Case { -3.0f, -3.0f }, Case { -3.5f, -3.0f }, Case { 3.5f, 3.0f }, Case { 3.0f, 3.0f },
                          Case { -0.25f, -0.25f }, Case { INFINITY, 3.0f }, Case { -INFINITY, -3.0f }, Case { NAN, 0.0f } })
    {
        SCOPED_TRACE (c.difference);
        // Infinities clamp to the caps, and NaN yields no correction.
        EXPECT_EQ (limitedCorrection (c.difference, pageLimits), c.expected);
    }
    EXPECT_EQ (limitedCorrection (2.0f, { 1.5f, 2.5f, 105.0f }), 1.5f);
    EXPECT_EQ (limitedCorrection (-2.0f, { 1.5f, 2.5f, 105.0f }), -2.0f);
}

TEST (NoteTargets, InaudibleNoteHasZeroPhonAndCountsInTheMedian)
{
    auto result = resultWithPhons ({ 70.0f, 74.0f, std::nullopt });
    auto& silent = result.noteStats[2];
    silent.observed = true; // every partial at -120 dBFS, below the threshold of hearing

    // Sorted, the phons are 0, 70, 74, so the target is 70 (entry 0). The silent note's +70
    // difference clamps to a 3 phon boost.
    const auto targets = computeNoteTargets (result, TargetChoice::Median, -1, pageLimits);
    EXPECT_EQ (targets.entries[2].phon, 0.0f);
    EXPECT_TRUE (targets.entries[2].observed);
    EXPECT_EQ (targets.targetPhon, targets.entries[0].phon); // sorted 0, 70, 74: index 1
    EXPECT_EQ (targets.entries[2].correction, 3.0f);
    // The squared differences are 0, 16 and 4900. The tolerance is loose because the deviation is
    // large.
    EXPECT_NEAR (targets.loudnessDeviationBefore, std::sqrt ((0.0f + 16.0f + 70.0f * 70.0f) / 3.0f), 1.0e-2f);
}

TEST (NoteTargets, LoudnessThatOverflowsIsNotJudged)
{
    auto result = resultWithPhons ({ 70.0f, 78.0f, 74.0f, 70.0f });
    result.noteStats[0].fundamentalDb = 3.0e38f; // finite, but the loudness law overflows

    // The overflowing note is dropped, which leaves 78, 74 and 70 with a median of 74 at entry 2.
    const auto targets = computeNoteTargets (result, TargetChoice::Median, -1, pageLimits);
    ASSERT_TRUE (targets.valid);
    EXPECT_FALSE (targets.entries[0].observed);
    EXPECT_EQ (targets.entries[0].phon, 0.0f);
    EXPECT_EQ (targets.targetPhon, targets.entries[2].phon);
    // Not a full boost: the note copies its neighbour's cut, as an unobserved note would.
    EXPECT_EQ (targets.entries[1].correction, -3.0f);
    // Entry 1 differs by 78 − 74 = 4, clamped to a −3 cut, and the dropped entry 0 copies that
    // cut.
    EXPECT_EQ (targets.entries[0].correction, -3.0f);
    EXPECT_TRUE (std::isfinite (targets.loudnessDeviationBefore) && std::isfinite (targets.loudnessDeviationAfter));
}

TEST (NoteTargets, NoteLoudnessSumsThePartialsAtTheAssumedLevel)
{
    NoteStatistic stat; // every partial at -120 dBFS
    stat.fundamentalDb = -65.0f;

    struct Case { float frequency; float offset; float spl; float expected; float tolerance; };
    for (const auto c : { Case { 1000.0f, 0.0f, 105.0f, 40.0f, 0.2f },  // 40 dB SPL at 1 kHz: about 40 phon
                          Case { 1000.0f, 20.0f, 105.0f, 60.0f, 0.3f }, // the offset raises every partial
                          Case { 1000.0f, 0.0f, 125.0f, 60.0f, 0.3f },  // so does the assumed level
                          Case { 0.0f, 0.0f, 105.0f, 0.0f, 0.0f },
                          Case { -50.0f, 0.0f, 105.0f, 0.0f, 0.0f },
                          Case { 1000.0f, -100.0f, 105.0f, 0.0f, 0.0f } }) // below the threshold: S = 0
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz, offset " << c.offset << ", " << c.spl << " dB SPL");
        // At 105 dB SPL a −65 dBFS fundamental plays at 40 dB SPL. A zero or negative frequency,
        // or an offset below the threshold, gives 0 phon.
        EXPECT_NEAR (noteLoudnessPhon (stat, c.frequency, c.offset, { 3.0f, 3.0f, c.spl }), c.expected, c.tolerance);
    }

    // Below 1 sone the phon follows 40 S^(1/2.642), continuous with 40 phon at 1 sone.
    stat.fundamentalDb = -75.0f;
    // At −75 dBFS the note plays at 30 dB SPL, which is below 1 sone, so the phon must fall
    // between 25 and 40.
    const auto quieter = noteLoudnessPhon (stat, 1000.0f, 0.0f, pageLimits);
    EXPECT_GT (quieter, 25.0f);
    EXPECT_LT (quieter, 40.0f);
}
