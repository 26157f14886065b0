#pragma once

#include "editor/capture/NoteTargets.h"
#include "engine/records/LearnedData.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace korvath::ui
{
// The capture overview: every completed bucket across the width, segments side by side.

/** A segment's horizontal span, relative to the chart's left edge. */
struct OverviewSpan
{
    float left = 0.0f;
    float right = 0.0f;
};

/** The span of a segment with bucketCount buckets that follows bucketsBefore others, when the chart
    shows totalBuckets (> 0) across width pixels. */
OverviewSpan overviewSpan (std::int64_t bucketsBefore, std::int64_t bucketCount, std::int64_t totalBuckets, int width) noexcept;

/** The bucket a pixel column shows: column k of the span counted from trunc(left). */
int overviewBucketAt (int column, const OverviewSpan& span, int bucketCount) noexcept;

/** The vertical line of one bucket: from centre - 0.48 h max down to centre - 0.48 h min, at least
    1 px; values outside -1..1 (or not numbers) are drawn at the chart's limits. */
juce::Range<float> overviewBucketLine (int centreY, int height, float bucketMin, float bucketMax) noexcept;

// The summary of what a result drives.

struct SummaryRow
{
    const char* label;
    juce::String value;
    const char* target;
    bool on;
};

/** "CAPTURE   " with the analysed seconds and, when there is one, the observed range. */
juce::String learnSummaryHeader (const learn::LearnResult& result);

/** Level reference, envelope, harmonics boost and EQ cut, each with its stage and whether that stage is on. */
std::array<SummaryRow, 4> learnSummaryRows (const learn::LearnResult& result, const NoteTargets& targets, bool subOn,
                                            bool harmOn, bool eqOn);

/** Where the summary's texts go in its area; a row without room is empty. Where the area is tall
    enough the header, "DRIVES" and the four rows stack. A shorter area, such as the overview of the
    page at the editor's default size, keeps the header on top and sets "DRIVES" before two columns
    of two rows, so that every row still shows. */
struct LearnSummaryLayout
{
    juce::Rectangle<int> header, drives;
    std::array<juce::Rectangle<int>, 4> rows;
};

LearnSummaryLayout layoutLearnSummary (juce::Rectangle<int> area) noexcept;

// The learned envelope.

/** Mark, name, attack and note count of every valid curve, three spaces apart. */
juce::String envelopeLegend (const learn::LearnedEnvelope& envelope);

/** The longest span of the valid curves in ms, 0 when none is valid. */
float envelopeLengthMs (const learn::LearnedEnvelope& envelope) noexcept;

/** The dashes of a curve's stroke: none for curve 0. */
std::vector<float> envelopeDashes (int curve);

// The per-note statistics.

juce::String noteStatisticsHeader (const learn::LearnResult& result, const NoteTargets& targets, bool hasTargets);

/** The phon range of the chart: the observed entries' extremes widened by 1.5 phon, at least 12 phon
    tall anchored at the top. Empty when no entry is observed. */
struct PhonRange
{
    bool valid = false;
    float low = 0.0f;
    float high = 0.0f;

    float yFor (float phon, float top, float height) const noexcept { return top + (high - phon) / (high - low) * height; }
    /** A target line is drawn only strictly inside the range. */
    bool showsTarget (float phon) const noexcept { return low < phon && phon < high; }
};

PhonRange noteStatisticsRange (const NoteTargets& targets) noexcept;

/** How a column shows its correction: boosted above +1 phon, cut below -1, else level. */
enum class CorrectionKind
{
    boost,
    cut,
    level
};

CorrectionKind correctionKind (float correction) noexcept;

/** C, E and G carry a name under their column. */
bool isLabelledNote (int midiNote) noexcept;
} // namespace korvath::ui
