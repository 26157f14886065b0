/*
 * Paints the capture page's sections from the processor's learn state and the panel's own note
 * targets. drawCaptureOverview shows the recorded segments as a min/max strip whenever any bucket
 * exists. Otherwise it hands over to drawLearnSummary when there is a current result, and
 * otherwise it shows a hint. drawEnvelope reads selectedEnvelope and builds its lines in the
 * mutable curvePath and dashedPath members, which lets these const methods reuse them.
 * drawNoteStatistics needs both a current result and the panel's hasTargets before it draws any
 * bars against targetPhon.
 */
#include "editor/capture/CaptureCharts.h"
#include "editor/capture/PresenceRebuildPanel.h"
#include "editor/look/ClippedText.h"
#include "editor/look/Colours.h"
#include "editor/look/DashedLines.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"
#include "editor/monitor/NoteEvaluation.h"
#include "engine/params/ParameterIds.h"
#include "engine/processor/KorvathAudioProcessor.h"

// The capture page's three sections: the capture overview (or the summary of the current result),
// the learned note envelope and the per-note loudness against the target.
namespace korvath::ui
{
namespace
{
constexpr auto centredLeft = juce::Justification::centredLeft;
constexpr auto centredRight = juce::Justification::centredRight;

// Boost gets hatching and cut gets dots. Level breaks out to the solid fallback, as does any value
// the switch does not list.
CellPattern patternFor (CorrectionKind kind) noexcept
{
    switch (kind)
    {
        case CorrectionKind::boost: return CellPattern::hatch;
        case CorrectionKind::cut:   return CellPattern::dots;
        case CorrectionKind::level: break;
    }
    return CellPattern::solid;
}

// Matches patternFor case for case, so a bar's colour and pattern always name the same correction
// kind.
juce::Colour colourFor (CorrectionKind kind) noexcept
{
    switch (kind)
    {
        case CorrectionKind::boost: return colours::deviationHigh;
        case CorrectionKind::cut:   return colours::deviationLow;
        case CorrectionKind::level: break;
    }
    return colours::deviationNone;
}
} // namespace

void PresenceRebuildPanel::drawCaptureOverview (juce::Graphics& g, juce::Rectangle<int> area) const
{
    fillWell (g, area);
    drawFrame (g, area);

    const auto& segments = processor.learn.segments;
    // Totals the buckets of all segments, so segments that exist but hold no buckets yet still
    // count as nothing to draw.
    std::int64_t total = 0;
    for (const auto& segment : segments)
        total += (std::int64_t) segment.bucketMin.size();

    // The strip needs at least one bucket. With none, the area shows the result summary, or the
    // empty-state hint when there is no result either.
    if (total > 0)
    {
        const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        const auto centre = y + h / 2;
        std::int64_t before = 0;
        for (size_t index = 0; index < segments.size(); ++index)
        {
            const auto& segment = segments[index];
            const auto count = (int) segment.bucketMin.size();
            // before is advanced for every segment, empty ones included, so each span is placed
            // after all the buckets ahead of it.
            const auto span = overviewSpan (before, count, total, w);
            before += count;
            // Empty segments are skipped only after before has moved on, because indexing their
            // empty bucketMin and bucketMax would be out of range.
            if (count == 0)
                continue;

            // Segments alternate colours from index 0 (even), so neighbouring segments stay
            // distinguishable.
            g.setColour (index % 2 == 0 ? colours::segmentEven : colours::segmentOdd);
            g.fillRect (juce::Rectangle<float> ((float) x + span.left, (float) y, span.right - span.left, (float) h));

            g.setColour (colours::textDim.withAlpha (0.75f));
            // Draws one vertical line per pixel column in the span. overviewBucketAt maps the
            // column to one of this segment's buckets, whose min and max set the line around the
            // centre row.
            for (auto column = (int) span.left; column < (int) span.right; ++column)
            {
                const auto bucket = (size_t) overviewBucketAt (column, span, count);
                const auto line = overviewBucketLine (centre, h, segment.bucketMin[bucket], segment.bucketMax[bucket]);
                g.drawVerticalLine (x + column, line.getStart(), line.getEnd());
            }
        }
        // The outline stays visible over the strip.
        drawFrame (g, area);
        return;
    }

    // drawLearnSummary makes the same null check itself, so this only picks the summary over the
    // hint.
    if (currentResult (processor.learn) != nullptr)
        return drawLearnSummary (g, area);

    // Insets 16 px on each side and 8 px top and bottom, clamped at zero. For example, a 100x20
    // area gives a 68x4 inner box and a 4 px title row.
    const auto inner = juce::Rectangle<int> (area.getX() + 16, area.getY() + 8, juce::jmax (0, area.getWidth() - 32),
                                             juce::jmax (0, area.getHeight() - 16));
    auto rest = inner;
    const auto title = rest.removeFromTop (juce::jmin (rest.getHeight(), 18));
    g.setColour (colours::text);
    g.setFont (bodyFont (11.5f));
    drawTextInClip (g, "No measurement yet", title, centredLeft, true);

    g.setColour (colours::textDim);
    g.setFont (bodyFont (9.5f));
    // The hint may wrap to two lines within at most 30 px below the title.
    drawFittedTextInClip (g, "Play your bass and press RECORD NEW above - the capture becomes the reference that drives SUB level, "
                      "envelope, HARM and EQ correction. Or just play: AUTO REC collects a measurement automatically "
                      "(locally only) - then press Apply.",
                      rest.removeFromTop (juce::jmin (rest.getHeight(), 30)), juce::Justification::topLeft, 2);
}

void PresenceRebuildPanel::drawLearnSummary (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto* result = currentResult (processor.learn);
    if (result == nullptr)
        return;

    // Rows whose layout rectangle is empty are skipped, so a short area simply drops rows rather
    // than overlapping them.
    const auto layout = layoutLearnSummary (area);
    g.setColour (colours::text);
    g.setFont (displayFont (10.5f, 0.14f));
    drawTextInClip (g, learnSummaryHeader (*result), layout.header, centredLeft, true);

    g.setColour (colours::textFaint);
    g.setFont (displayFont (9.5f, 0.14f));
    drawTextInClip (g, "DRIVES", layout.drives, centredLeft, true);

    g.setFont (bodyFont (9.5f));
    // The three stage enable parameters decide each row's on/off marker.
    const auto rows = learnSummaryRows (*result, noteTargets, stageOn (params::ids::subEnabled()),
                                        stageOn (params::ids::harmEnabled()), stageOn (params::ids::presenceEnabled()));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        auto line = layout.rows[i];
        if (line.isEmpty())
            continue;

        g.setColour (colours::text);
        // Label, value and target take fixed widths of 78, 128 and 64 px, each clamped to what is
        // left. The on/off marker gets the remainder.
        drawTextInClip (g, row.label, line.removeFromLeft (juce::jmin (line.getWidth(), 78)), centredLeft, true);
        g.setColour (colours::textDim);
        drawTextInClip (g, row.value, line.removeFromLeft (juce::jmin (line.getWidth(), 128)), centredLeft, true);
        drawTextInClip (g, juce::String ("-> ") + row.target, line.removeFromLeft (juce::jmin (line.getWidth(), 64)), centredLeft, true);
        g.setColour (row.on ? colours::text : colours::textFaint);
        drawTextInClip (g, row.on ? "(on)" : "(off)", line, centredLeft, true);
    }
}

void PresenceRebuildPanel::drawEnvelope (juce::Graphics& g, juce::Rectangle<int> area) const
{
    fillWell (g, area);
    drawFrame (g, area);
    g.setColour (colours::textDim);
    g.setFont (bodyFont (9.5f));

    // An invalid envelope, such as one from before any analysis, shows only the placeholder text.
    const auto envelope = selectedEnvelope();
    if (! envelope.valid)
    {
        drawTextInClip (g, "Note envelope (ADSR): learned after Stop & Analyze", area, juce::Justification::centred, true);
        return;
    }

    const auto x = area.getX(), y = area.getY(), h = area.getHeight();
    // With h = 60, the title is 12 px high, the chart starts at y + 16 and is 40 px high, and so
    // bottom is y + 56.
    const auto width = juce::jmax (0, area.getWidth() - 12);
    const auto titleHeight = juce::jmin (juce::jmax (0, h - 8), 12);
    const auto titleRow = juce::Rectangle<int> (x + 6, y + 4, width, titleHeight);
    drawTextInClip (g, "Learned note envelope", titleRow, centredLeft, true);

    const auto chartTop = (float) (y + 4 + titleHeight);
    const auto chartHeight = (float) (juce::jmax (0, h - 8) - titleHeight);
    const auto bottom = chartTop + chartHeight;

    g.setColour (colours::text.withAlpha (0.9f));
    // All curves share one colour. Invalid curves are skipped, so any subset of the numCurves may
    // appear.
    for (int c = 0; c < learn::LearnedEnvelope::numCurves; ++c)
    {
        const auto& curve = envelope.curves[(size_t) c];
        if (! curve.valid)
            continue;

        curvePath.clear();
        for (int j = 0; j < learn::EnvelopeCurve::numPoints; ++j)
        {
            // Shape values are clamped to 0..1, so 0 sits on the bottom edge, 1 on the chart top,
            // and stray values never leave the chart.
            const juce::Point<float> point ((float) (x + 6) + (float) j / 127.0f * (float) width,
                                            bottom - chartHeight * juce::jlimit (0.0f, 1.0f, curve.shape[(size_t) j]));
            if (j == 0)
                curvePath.startNewSubPath (point);
            else
                curvePath.lineTo (point);
        }

        const juce::PathStrokeType stroke (1.4f);
        // An empty dash list means a solid stroke. Otherwise the dashed outline is built into
        // dashedPath and filled, since it is already the stroke's shape.
        const auto dashes = envelopeDashes (c);
        if (dashes.empty())
        {
            g.strokePath (curvePath, stroke);
            continue;
        }
        dashedPath.clear();
        stroke.createDashedStroke (dashedPath, curvePath, dashes.data(), (int) dashes.size());
        g.fillPath (dashedPath);
    }

    g.setColour (colours::textDim);
    // Drawn after the curves, right-aligned in the title row.
    drawTextInClip (g, envelopeLegend (envelope), titleRow, centredRight, true);

    const auto length = envelopeLengthMs (envelope);
    // A non-positive length shows no label. The value is truncated to whole milliseconds and
    // placed at the chart's bottom right, at most 10 px high.
    if (length > 0.0f)
    {
        const auto labelHeight = juce::jmin ((int) chartHeight, 10);
        drawTextInClip (g, juce::String ((int) length) + " ms", juce::Rectangle<int> (x + 6, (int) bottom - labelHeight, width, labelHeight),
                    centredRight, true);
    }
}

void PresenceRebuildPanel::drawNoteStatistics (juce::Graphics& g, juce::Rectangle<int> area) const
{
    fillWell (g, area);
    drawFrame (g, area);

    const auto* result = currentResult (processor.learn);
    if (result == nullptr)
    {
        g.setColour (colours::textDim);
        g.setFont (bodyFont (12.5f));
        drawTextInClip (g, "Per-note statistics appear here after Stop & Analyze", area, juce::Justification::centred, true);
        return;
    }

    const auto x = area.getX(), y = area.getY(), h = area.getHeight();
    const auto width = juce::jmax (0, area.getWidth() - 16);
    // The header is at most 16 px high, inside 6 px margins at top and bottom.
    const auto headerHeight = juce::jmin (juce::jmax (0, h - 12), 16);
    g.setColour (colours::text);
    g.setFont (bodyFont (11.5f));
    drawTextInClip (g, noteStatisticsHeader (*result, noteTargets, hasTargets), juce::Rectangle<int> (x + 8, y + 6, width, headerHeight),
                centredLeft, true);

    const auto chartTop = y + 6 + headerHeight;
    // With h = 120: the header is 16 px, rest = 92, the label row is 14 px and the chart is 78 px.
    const auto rest = juce::jmax (0, h - 12) - headerHeight;
    const auto labelHeight = juce::jmin (rest, 14);
    const auto chartHeight = rest - labelHeight;
    const auto range = noteStatisticsRange (noteTargets);
    // Below 20 px of chart, without targets, or with an invalid range, only the header is drawn.
    if (chartHeight < 20 || ! hasTargets || ! range.valid)
        return;

    const auto top = (float) chartTop, height = (float) chartHeight, base = (float) (chartTop + chartHeight);
    const auto left = (float) (x + 8);
    // The dashed target line appears only when targetPhon falls inside the shown range.
    if (range.showsTarget (noteTargets.targetPhon))
    {
        const auto targetY = range.yFor (noteTargets.targetPhon, top, height);
        g.setColour (colours::referenceLine.withAlpha (0.9f));
        drawDashedHorizontalLine (g, targetY, left, left + (float) width, 5.0f, 3.0f, 1.2f);
    }

    const auto& entries = noteTargets.entries;
    // Every note gets an equal share of the width, whether or not it was observed.
    const auto columnWidth = (float) width / (float) entries.size();
    g.setFont (bodyFont (9.5f));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        const auto columnX = left + (float) i * columnWidth;
        // Unobserved notes get no bar or whisker but can still carry a label.
        if (entry.observed)
        {
            const auto kind = correctionKind (entry.correction);
            const auto barTop = range.yFor (entry.phon, top, height);
            // The bar runs from the note's level down to the base line. It is inset by 0.5 px and
            // kept at least 1 px wide.
            fillPatterned (g, { columnX + 0.5f, barTop, juce::jmax (columnWidth - 1.0f, 1.0f), base - barTop }, patternFor (kind),
                           colourFor (kind).withAlpha (0.6f));

            g.setColour (colours::text.withAlpha (0.5f));
            const auto whiskerX = columnX + columnWidth / 2.0f;
            // The whisker through the column centre spans the note's high-to-low level range.
            g.drawLine (whiskerX, range.yFor (entry.phonHigh, top, height), whiskerX, range.yFor (entry.phonLow, top, height), 1.0f);
        }

        // Entry i stands for note lowestNote + i. Label boxes are at least 20 px wide, so on
        // narrow columns a name may run into the next column.
        const auto note = noteTargets.lowestNote + (int) i;
        if (isLabelledNote (note))
        {
            g.setColour (colours::textDim);
            drawTextInClip (g, noteName (note, 0), juce::Rectangle<int> ((int) columnX, chartTop + chartHeight, juce::jmax (20, (int) columnWidth), labelHeight),
                        centredLeft, true);
        }
    }
}
} // namespace korvath::ui
