/*
 * Checks the pure functions behind the capture page's charts and summary. They map segments and
 * buckets onto overview columns, turn a bucket's minimum and maximum into a vertical line, and
 * build the summary header and rows from a learn result and note targets. The summary layout is
 * checked against every overview area the page layout produces at three window widths. The
 * remaining tests cover the envelope legend and dash patterns, the statistics header and vertical
 * range, correction kinds and which notes are named. Every input is built by hand, and no
 * component or processor is involved.
 */
#include "editor/capture/CaptureCharts.h"
#include "editor/capture/CapturePageLayout.h"
#include "editor/monitor/NoteEvaluation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvath;
using ui::CorrectionKind;

TEST (CaptureCharts, OverviewSpansFillTheWidthInSegmentOrder)
{
    // Two segments of 50 buckets with an empty one between them, across 300 px.
    const auto first = ui::overviewSpan (0, 50, 100, 300);
    // A segment with no buckets has zero width, so the next segment starts where the previous one
    // ended.
    const auto empty = ui::overviewSpan (50, 0, 100, 300);
    const auto second = ui::overviewSpan (50, 50, 100, 300);
    EXPECT_EQ (first.left, 0.0f);
    EXPECT_EQ (first.right, 150.0f);
    EXPECT_EQ (empty.left, empty.right);
    EXPECT_EQ (second.left, 150.0f);
    EXPECT_EQ (second.right, 300.0f);

    // Each column of a span maps to a bucket in order, the last column to the last bucket.
    struct Case { int column; int bucket; };
    // The second span runs from x 150 to 300, at 3 px per bucket: column 152 is (152 − 150) / 3 =
    // 0, 153 is 1, 225 is 25 and 299 is 49. Column 400 lies past the span and is clamped to the
    // last bucket.
    for (const auto c : { Case { 150, 0 }, Case { 152, 0 }, Case { 153, 1 }, Case { 225, 25 }, Case { 299, 49 }, Case { 400, 49 } })
        EXPECT_EQ (ui::overviewBucketAt (c.column, second, 50), c.bucket) << c.column;

    // Wider than the pixels: 1000 buckets in 10 px.
    const auto dense = ui::overviewSpan (0, 1000, 1000, 10);
    EXPECT_EQ (ui::overviewBucketAt (0, dense, 1000), 0);
    EXPECT_EQ (ui::overviewBucketAt (9, dense, 1000), 900);
}

TEST (CaptureCharts, OverviewBucketLinesStayInsideTheChart)
{
    struct Case { float min, max, top, bottom; };
    // Around a centre of 50, values from −1 to 1 map to 98 down to 2, 48 px per unit. So 0.5 gives
    // 50 − 24 = 26 and 0.25 gives 50 − 12 = 38. Values beyond full scale are clamped, and NaN is
    // drawn like silence.
    for (const auto c : { Case { -1.0f, 1.0f, 2.0f, 98.0f },     // 2 % from the top and the bottom
                          Case { 0.0f, 0.0f, 50.0f, 51.0f },     // silence: one pixel at the centre
                          Case { -8.0f, 5.0f, 2.0f, 98.0f },     // louder than full scale: at the limits
                          Case { NAN, NAN, 50.0f, 51.0f },
                          Case { 0.25f, 0.5f, 26.0f, 38.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.min << " .. " << c.max);
        const auto line = ui::overviewBucketLine (50, 100, c.min, c.max);
        EXPECT_FLOAT_EQ (line.getStart(), c.top);
        EXPECT_FLOAT_EQ (line.getEnd(), c.bottom);
    }
}

TEST (CaptureCharts, SummaryNamesWhatTheResultDrives)
{
    // A reference level of 0.1 reads as 20·log10 0.1 = −20.0 dB. Notes 28 to 40 are named E1 to
    // E2, on the scale where 24 is C1.
    learn::LearnResult result;
    result.analyzedSeconds = 35.5;
    result.referenceLevel = 0.1f;
    result.observedLowNote = 28;
    result.observedHighNote = 40;

    ui::NoteTargets targets;
    // Two enabled entries carry corrections of +2.26 and −3.0. The summary reports the largest
    // boost as "+2.3 phon max" and the largest cut as "−3.0 phon max".
    targets.entries = { { true, 70, 68, 72, 2.26f }, { true, 76, 74, 78, -3.0f }, { false, 0, 0, 0, 0.5f } };

    EXPECT_EQ (ui::learnSummaryHeader (result), juce::String::fromUTF8 ("CAPTURE   35.5 s   \xc2\xb7   E1-E2"));
    // The three flags set the rows' switches: the first covers both SUB rows, the second the HARM
    // row and the third the EQ row, as the expected on states show.
    const auto rows = ui::learnSummaryRows (result, targets, true, false, true);
    const std::array<const char*, 4> values { "-20.0 dB", "3 buckets", "+2.3 phon max", "-3.0 phon max" };
    const std::array<const char*, 4> labels { "Level ref", "Envelope", "Harmonics", "EQ cut" };
    const std::array<const char*, 4> stages { "SUB", "SUB", "HARM", "EQ" };
    const std::array<bool, 4> on { true, true, false, true };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_STREQ (rows[i].label, labels[i]);
        EXPECT_EQ (rows[i].value, values[i]);
        EXPECT_STREQ (rows[i].target, stages[i]);
        EXPECT_EQ (rows[i].on, on[i]);
    }

    // Nothing observed, no reference, no corrections.
    result.observedLowNote = -1;
    result.referenceLevel = 0.0f;
    EXPECT_EQ (ui::learnSummaryHeader (result), "CAPTURE   35.5 s");
    const auto empty = ui::learnSummaryRows (result, {}, false, false, false);
    // With no entries, both correction rows show zero, signed as "+0.0" and "−0.0".
    EXPECT_EQ (empty[0].value, "-120.0 dB");
    EXPECT_EQ (empty[2].value, "+0.0 phon max");
    EXPECT_EQ (empty[3].value, "-0.0 phon max");
}

TEST (CaptureCharts, SummaryRowsAllFitEveryOverviewTheEditorMakes)
{
    // Tall enough: header, "DRIVES" and rows stack, 15 px each.
    const auto tall = ui::layoutLearnSummary ({ 10, 100, 880, 120 });
    EXPECT_EQ (tall.header, juce::Rectangle<int> (22, 108, 856, 16));
    EXPECT_EQ (tall.drives, juce::Rectangle<int> (22, 126, 856, 14));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tall.rows[(size_t) i], juce::Rectangle<int> (22, 140 + 15 * i, 856, 15)) << i;

    // Every overview of a page from 160 px up, at the narrowest and widest window: four rows, each
    // wide enough for its label, value, stage and switch, inside the area and clear of the rest.
    for (const auto width : { 720, 900, 1600 })
    {
        // Each whole pixel of page height from 160 to 700 is tried, so any height the layout
        // yields in that span is covered.
        for (int pageHeight = 160; pageHeight <= 700; ++pageHeight)
        {
            const auto area = ui::layoutCapturePage (width, pageHeight).overviewArea;
            SCOPED_TRACE (juce::String (width) + " x " + juce::String (pageHeight) + ", overview " + area.toString());
            const auto layout = ui::layoutLearnSummary (area);
            std::vector<juce::Rectangle<int>> placed { layout.header, layout.drives };
            for (const auto& row : layout.rows)
            {
                EXPECT_GE (row.getHeight(), 10);
                // 300 px is the combined width of the label (78), value (128), stage (64) and
                // switch (30).
                EXPECT_GE (row.getWidth(), 78 + 128 + 64 + 30);
                EXPECT_TRUE (area.contains (row));
                for (const auto& other : placed)
                    EXPECT_FALSE (row.intersects (other)) << row.toString() << " meets " << other.toString();
                // Each row is checked against the header, the drives line and every earlier row,
                // so no two placed rectangles overlap.
                placed.push_back (row);
            }
        }
    }
}

TEST (CaptureCharts, EnvelopeLegendListsTheValidCurves)
{
    learn::LearnedEnvelope envelope;
    // A default envelope has no valid curve, so the legend is empty and the length is 0.
    EXPECT_EQ (ui::envelopeLegend (envelope), "");
    EXPECT_EQ (ui::envelopeLengthMs (envelope), 0.0f);

    // Curve 1 is "mid", marked "- -". Its fields give a span of 420 ms, a 12.5 ms attack and 7
    // notes, and the last field marks it valid.
    envelope.curves[1] = { {}, 420.0f, 12.5f, 7, true };
    envelope.valid = true;
    EXPECT_EQ (ui::envelopeLegend (envelope), "- - mid 12.5ms atk / 7 notes");
    EXPECT_EQ (ui::envelopeLengthMs (envelope), 420.0f);

    envelope.curves[0] = { {}, 500.0f, 8.0f, 3, true };
    // Curve 2 is invalid, so it is left out of the legend and its 800 ms span is ignored. The
    // length is the longest valid span, 500.
    envelope.curves[2] = { {}, 800.0f, 4.25f, 11, false };
    // Curves are listed low to high and joined by three spaces. An attack of 8.0 prints as "8ms",
    // so trailing zeros are dropped.
    EXPECT_EQ (ui::envelopeLegend (envelope), "--- low 8ms atk / 3 notes   - - mid 12.5ms atk / 7 notes");
    EXPECT_EQ (ui::envelopeLengthMs (envelope), 500.0f) << "an invalid curve's span does not count";

    envelope.curves[2].valid = true;
    EXPECT_TRUE (ui::envelopeLegend (envelope).endsWith (juce::String::fromUTF8 ("   \xc2\xb7 \xc2\xb7 high 4.25ms atk / 11 notes")));
    // Dash patterns match the legend markers: curve 0 is solid (no pattern), curve 1 is dashed 6
    // on and 3 off, and curve 2 is dotted 1.5 on and 2.5 off.
    EXPECT_TRUE (ui::envelopeDashes (0).empty());
    EXPECT_EQ (ui::envelopeDashes (1), (std::vector<float> { 6.0f, 3.0f }));
    EXPECT_EQ (ui::envelopeDashes (2), (std::vector<float> { 1.5f, 2.5f }));
}

TEST (CaptureCharts, StatisticsHeaderAddsWhatIsKnown)
{
    learn::LearnResult result;
    result.analyzedSeconds = 12.26;
    // 12.26 s rounds to "12.3s". With no range, no model and empty targets, only the time appears.
    EXPECT_EQ (ui::noteStatisticsHeader (result, {}, false), "Analyzed 12.3s");

    result.observedLowNote = 24;
    result.observedHighNote = 43;
    result.modelValid = true;
    result.modelMeanDeviationPhon = 2.04f;
    result.modelMaxDeviationPhon = 5.96f;
    result.modelMaxDeviationNote = 31;
    ui::NoteTargets targets;
    targets.loudnessDeviationBefore = 4.44f;
    targets.loudnessDeviationAfter = 1.06f;
    // Notes 24 to 43 read as C1 to G2, and the deviation shows one decimal before and after. The
    // model's mean of 2.04 and maximum of 5.96 at note 31 read as 2.0, 6.0 and G1. With the third
    // argument false, as in the next check, the deviation part is absent.
    EXPECT_EQ (ui::noteStatisticsHeader (result, targets, true),
               juce::String::fromUTF8 ("Analyzed 12.3s   \xc2\xb7   Observed range C1 - G2   \xc2\xb7   deviation 4.4 -> 1.1 phon"
                                       "   \xc2\xb7   model \xce\x94 2.0 (max 6.0 @ G1) phon"));

    // −1 leaves the model's worst note unknown, and the "(max … @ …)" part is dropped.
    result.modelMaxDeviationNote = -1;
    EXPECT_TRUE (ui::noteStatisticsHeader (result, targets, false).endsWith (juce::String::fromUTF8 ("C1 - G2   \xc2\xb7   model \xce\x94 2.0 phon")));
}

TEST (CaptureCharts, StatisticsRangeIsAtLeastTwelvePhonAnchoredAtTheTop)
{
    ui::NoteTargets close;
    // Only enabled entries count, so the middle entry's −50 to 200 is ignored. The highest bound,
    // 74, plus 1.5 gives 75.5 at the top. The span is then widened downward to the 12 phon
    // minimum: 75.5 − 12 = 63.5.
    close.entries = { { true, 70, 68, 72, 0 }, { false, 0, -50, 200, 0 }, { true, 73, 71, 74, 0 } };
    const auto narrow = ui::noteStatisticsRange (close);
    ASSERT_TRUE (narrow.valid);
    EXPECT_FLOAT_EQ (narrow.high, 75.5f);
    EXPECT_FLOAT_EQ (narrow.low, 63.5f);
    // y runs from the top argument over the height: the top of the range maps to 10 and the bottom
    // to 10 + 120 = 130.
    EXPECT_FLOAT_EQ (narrow.yFor (75.5f, 10.0f, 120.0f), 10.0f);
    EXPECT_FLOAT_EQ (narrow.yFor (63.5f, 10.0f, 120.0f), 130.0f);
    // Targets on the range's edges, or outside it, are not shown. Only values strictly inside
    // count.
    EXPECT_TRUE (narrow.showsTarget (70.0f));
    for (const auto outside : { 63.5f, 75.5f, 80.0f, 0.0f })
        EXPECT_FALSE (narrow.showsTarget (outside)) << outside;

    ui::NoteTargets wide;
    wide.entries = { { true, 60, 40, 62, 0 }, { true, 80, 78, 90, 0 } };
    const auto range = ui::noteStatisticsRange (wide);
    // This span is wider than 12 phon, so both ends come from the entries padded by 1.5: 90 + 1.5
    // = 91.5 and 40 − 1.5 = 38.5.
    EXPECT_FLOAT_EQ (range.high, 91.5f);
    EXPECT_FLOAT_EQ (range.low, 38.5f);

    // Targets with no entries give an invalid range.
    EXPECT_FALSE (ui::noteStatisticsRange ({}).valid);
}

TEST (CaptureCharts, ColumnsShowTheirCorrectionAndNameEveryCEAndG)
{
    struct Case { float correction; CorrectionKind kind; };
    // The level band is ±1 inclusive: 1.0 and −1.0 count as level, 1.01 as a boost and −1.5 as a
    // cut.
    for (const auto c : { Case { 3.0f, CorrectionKind::boost }, Case { 1.01f, CorrectionKind::boost }, Case { 1.0f, CorrectionKind::level },
                          Case { 0.0f, CorrectionKind::level }, Case { -1.0f, CorrectionKind::level }, Case { -1.5f, CorrectionKind::cut } })
        EXPECT_EQ (ui::correctionKind (c.correction), c.kind) << c.correction;

    juce::StringArray labelled;
    // Of the 37 notes from 12 (C0) to 48 (C3), only C, E and G are named.
    for (int note = 12; note < 12 + 37; ++note)
        if (ui::isLabelledNote (note))
            labelled.add (ui::noteName (note, 0));
    EXPECT_EQ (labelled.joinIntoString (" "), "C0 E0 G0 C1 E1 G1 C2 E2 G2 C3");
}
