/*
 * Turns capture and learn results into the geometry and texts that the capture page's charts and
 * summary draw. The overview functions map buckets onto pixel spans, pixel columns back onto
 * buckets, and bucket extremes onto vertical lines. The summary functions build the header, the
 * four rows and their placement, and layoutLearnSummary tries the stacked placement before the
 * compact one. The envelope and statistics helpers give the legend, dash patterns, header text and
 * the phon range that the per-note chart is scaled by. Every function works only on its arguments
 * and holds no state.
 */
#include "editor/capture/CaptureCharts.h"

#include "editor/look/FixedText.h"
#include "editor/monitor/NoteEvaluation.h"

#include <algorithm>
#include <cmath>

namespace korvath::ui
{
namespace
{
const juce::String separator = juce::String::fromUTF8 ("   \xc2\xb7   ");

// A NaN sample becomes 0, so it draws on the centre line; infinities clamp to the chart's limits.
float limitedSample (float value) noexcept
{
    return std::isnan (value) ? 0.0f : std::clamp (value, -1.0f, 1.0f);
}

juce::String oneDecimal (float value)
{
    return fixedText (value, 1);
}

struct CurveStyle
{
    const char* mark;
    const char* name;
};

const CurveStyle curveStyles[learn::LearnedEnvelope::numCurves] { { "---", "low" }, { "- -", "mid" }, { "\xc2\xb7 \xc2\xb7", "high" } };
} // namespace

// Example: totalBuckets 200 and width 400 give a scale of 2, so a segment of 100 buckets after 50
// others spans 100 to 300 px. A total of 0 is treated as 1 so the division stays defined.
OverviewSpan overviewSpan (std::int64_t bucketsBefore, std::int64_t bucketCount, std::int64_t totalBuckets, int width) noexcept
{
    const auto scale = (float) width / (float) std::max<std::int64_t> (totalBuckets, 1);
    return { (float) bucketsBefore * scale, (float) (bucketsBefore + bucketCount) * scale };
}

int overviewBucketAt (int column, const OverviewSpan& span, int bucketCount) noexcept
{
    const auto spanWidth = std::max (span.right - span.left, 1.0f);
    // The column's offset from the span's truncated left edge, as a fraction of the span, times
    // the bucket count. Example: span 100 to 300, 100 buckets, column 150 gives 50 / 200 * 100 =
    // bucket 25.
    const auto bucket = (int) ((float) (column - (int) span.left) / spanWidth * (float) bucketCount);
    // Columns left of the span clamp to bucket 0 and columns past it to the last bucket; a
    // bucketCount of 0 returns 0.
    return std::clamp (bucket, 0, std::max (bucketCount - 1, 0));
}

juce::Range<float> overviewBucketLine (int centreY, int height, float bucketMin, float bucketMax) noexcept
{
    // With 0.48 a full-scale bucket stays inside the height. Example: height 100 and centre 50 put
    // a max of 1 at y 2 and a min of -1 at y 98.
    const auto scale = 0.48f * (float) height;
    const auto top = (float) centreY - scale * limitedSample (bucketMax);
    const auto bottom = (float) centreY - scale * limitedSample (bucketMin);
    return { top, std::max (top + 1.0f, bottom) };
}

juce::String learnSummaryHeader (const learn::LearnResult& result)
{
    auto header = "CAPTURE   " + juce::String (result.analyzedSeconds, 0, false) + " s";
    // A negative low note means no range was observed, and the range is left out.
    if (result.observedLowNote >= 0)
        header << separator << noteName (result.observedLowNote, 0) << "-" << noteName (result.observedHighNote, 0);
    return header;
}

std::array<SummaryRow, 4> learnSummaryRows (const learn::LearnResult& result, const NoteTargets& targets, bool subOn,
                                            bool harmOn, bool eqOn)
{
    // Both start at 0, so with no entries, or with corrections of one sign only, the other reads
    // 0. Example: corrections +2 and -3.5 give boost 2 and cut 3.5.
    float boost = 0.0f, cut = 0.0f;
    for (const auto& entry : targets.entries)
    {
        boost = std::max (boost, entry.correction);
        cut = std::max (cut, -entry.correction);
    }

    // A non-positive reference level shows as -120 dB instead of taking the log of zero.
    const auto levelDb = result.referenceLevel > 0.0f ? 20.0f * std::log10 (result.referenceLevel) : -120.0f;
    // The two SUB rows come first; compactSummary depends on this order to fill its columns.
    return { { { "Level ref", oneDecimal (levelDb) + " dB", "SUB", subOn },
               { "Envelope", juce::String (learn::LearnedEnvelope::numCurves) + " buckets", "SUB", subOn },
               { "Harmonics", "+" + oneDecimal (boost) + " phon max", "HARM", harmOn },
               { "EQ cut", "-" + oneDecimal (cut) + " phon max", "EQ", eqOn } } };
}

namespace
{
constexpr int summaryRowHeight = 15, summaryCompactRowHeight = 14, summaryMinRowHeight = 10;
constexpr int summaryDrivesWidth = 56;

/** The header, a gap and "DRIVES" at the top of the inset area, then one row after another while a
    row keeps 10 px. */
LearnSummaryLayout stackedSummary (juce::Rectangle<int> area) noexcept
{
    LearnSummaryLayout layout;
    // Insets of 12 px left and right and 8 px top and bottom, clamped so a tiny area gives zero
    // sizes, not negative ones.
    auto rest = juce::Rectangle<int> (area.getX() + 12, area.getY() + 8, std::max (0, area.getWidth() - 24),
                                      std::max (0, area.getHeight() - 16));
    // Every removal is clamped to what remains, so a short area yields empty rectangles instead of
    // rectangles reaching past its bottom.
    layout.header = rest.removeFromTop (std::min (rest.getHeight(), 16));
    rest.removeFromTop (std::min (rest.getHeight(), 2));
    layout.drives = rest.removeFromTop (std::min (rest.getHeight(), 14));
    for (auto& row : layout.rows)
    {
        const auto line = rest.removeFromTop (std::min (rest.getHeight(), summaryRowHeight));
        // Once a row would be under 10 px the loop stops, and the remaining rows keep their
        // default empty rectangles; layoutLearnSummary checks the last of them.
        if (line.getHeight() < summaryMinRowHeight)
            break;
        row = line;
    }
    return layout;
}

LearnSummaryLayout compactSummary (juce::Rectangle<int> area) noexcept
{
    // Header, gap and two lines, centred where there is room, but never lower than the stacked header.
    constexpr int blockHeight = 16 + 2 + 2 * summaryCompactRowHeight;
    // The block is 48 px tall. Its offset is half the spare height, kept between 0 and 8: height
    // 60 gives 6, height 100 gives 26 clamped to 8 (the stacked top inset), height 40 gives 0.
    const auto top = area.getY() + std::clamp ((area.getHeight() - blockHeight) / 2, 0, 8);

    LearnSummaryLayout layout;
    auto rest = juce::Rectangle<int> (area.getX() + 12, top, std::max (0, area.getWidth() - 24), std::max (0, area.getBottom() - top));
    layout.header = rest.removeFromTop (std::min (rest.getHeight(), 16));
    rest.removeFromTop (std::min (rest.getHeight(), 2));

    juce::Rectangle<int> lines[2];
    for (auto& line : lines)
    {
        line = rest.removeFromTop (std::min (rest.getHeight(), summaryCompactRowHeight));
        // A line under 10 px is emptied, so no text is placed in it.
        if (line.getHeight() < summaryMinRowHeight)
            line = {};
    }
    // Without a first line the drives label and all rows stay empty.
    if (lines[0].isEmpty())
        return layout;

    // "DRIVES" takes up to 56 px of the first line, and the second line gives up the same width so
    // both lines' columns start at the same x.
    layout.drives = lines[0].removeFromLeft (std::min (lines[0].getWidth(), summaryDrivesWidth));
    if (! lines[1].isEmpty())
        lines[1].removeFromLeft (std::min (lines[1].getWidth(), summaryDrivesWidth));

    // Column by column in table order: the two SUB rows, then harmonics and EQ.
    const auto columnWidth = lines[0].getWidth() / 2;
    // Rows 0 and 1 take the left halves of the two lines and rows 2 and 3 the remainders. When the
    // second line is empty, rows 1 and 3 are empty too.
    layout.rows = { lines[0].removeFromLeft (columnWidth), lines[1].removeFromLeft (columnWidth), lines[0], lines[1] };
    return layout;
}
} // namespace

LearnSummaryLayout layoutLearnSummary (juce::Rectangle<int> area) noexcept
{
    const auto stacked = stackedSummary (area);
    // The stacked layout is used only when all four rows fitted; an empty last row means at least
    // one did not.
    return stacked.rows.back().isEmpty() ? compactSummary (area) : stacked;
}

juce::String envelopeLegend (const learn::LearnedEnvelope& envelope)
{
    juce::String legend;
    for (size_t i = 0; i < envelope.curves.size(); ++i)
    {
        const auto& curve = envelope.curves[i];
        if (! curve.valid)
            continue;

        // Spaces go only between entries, so skipped curves leave no gap; with no valid curve the
        // legend is empty.
        if (legend.isNotEmpty())
            legend << "   ";
        // The mark and name are taken from the style at the curve's own index.
        legend << juce::String::fromUTF8 (curveStyles[i].mark) << " " << curveStyles[i].name << " "
               << juce::String (curve.attackMs, 0, false) << "ms atk / " << curve.noteCount << " notes";
    }
    return legend;
}

float envelopeLengthMs (const learn::LearnedEnvelope& envelope) noexcept
{
    float longest = 0.0f;
    for (const auto& curve : envelope.curves)
        if (curve.valid)
            longest = std::max (longest, curve.lengthMs);
    return longest;
}

std::vector<float> envelopeDashes (int curve)
{
    // Curve 1 uses long dashes and curve 2 short ones; curve 0 and any other index get an empty
    // pattern, a solid stroke.
    if (curve == 1)
        return { 6.0f, 3.0f };
    if (curve == 2)
        return { 1.5f, 2.5f };
    return {};
}

juce::String noteStatisticsHeader (const learn::LearnResult& result, const NoteTargets& targets, bool hasTargets)
{
    // Seconds here carry one decimal, where the summary header shows none.
    auto header = "Analyzed " + juce::String (result.analyzedSeconds, 1, false) + "s";
    if (result.observedLowNote >= 0)
        header << separator << "Observed range " << noteName (result.observedLowNote, 0) << " - " << noteName (result.observedHighNote, 0);
    if (hasTargets)
        header << separator << "deviation " << oneDecimal (targets.loudnessDeviationBefore) << " -> "
               << oneDecimal (targets.loudnessDeviationAfter) << " phon";
    if (result.modelValid)
    {
        header << separator << juce::String::fromUTF8 ("model \xce\x94 ") << oneDecimal (result.modelMeanDeviationPhon);
        // The maximum and its note appear only when a note was recorded for it; the mean is shown
        // whenever the model is valid.
        if (result.modelMaxDeviationNote >= 0)
            header << " (max " << oneDecimal (result.modelMaxDeviationPhon) << " @ " << noteName (result.modelMaxDeviationNote, 0) << ")";
        header << " phon";
    }
    return header;
}

PhonRange noteStatisticsRange (const NoteTargets& targets) noexcept
{
    PhonRange range;
    for (const auto& entry : targets.entries)
    {
        if (! entry.observed)
            continue;

        // The first observed entry seeds both ends, and later entries only widen them.
        range.high = range.valid ? std::max (range.high, entry.phonHigh) : entry.phonHigh;
        range.low = range.valid ? std::min (range.low, entry.phonLow) : entry.phonLow;
        range.valid = true;
    }

    // Without an observed entry the default range comes back, with valid false.
    if (! range.valid)
        return {};

    range.high += 1.5f;
    range.low -= 1.5f;
    // Example: observed 60 to 64 phon becomes 58.5 to 65.5, only 7 tall, so low drops to 53.5 and
    // the top stays put.
    if (range.high - range.low < 12.0f)
        range.low = range.high - 12.0f;
    return range;
}

CorrectionKind correctionKind (float correction) noexcept
{
    // Exactly +1 or -1 counts as level; only values beyond them are a boost or a cut.
    if (correction > 1.0f)
        return CorrectionKind::boost;
    if (correction < -1.0f)
        return CorrectionKind::cut;
    return CorrectionKind::level;
}

bool isLabelledNote (int midiNote) noexcept
{
    // The second modulo keeps negative notes in 0 to 11: -1 gives 11, and 60 gives 0, a labelled
    // C.
    const auto pitchClass = ((midiNote % 12) + 12) % 12;
    return pitchClass == 0 || pitchClass == 4 || pitchClass == 7;
}
} // namespace korvath::ui
