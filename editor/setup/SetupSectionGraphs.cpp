/*
 * Paints the setup page's five stage graphs and, for each, works out which pixels differ between
 * two snapshots of its inputs, so that a tick repaints only those. Every graph is a text row
 * across the top above a body of one or two wells. The paint functions and the matching change
 * functions derive their sub-rectangles through the same helpers, and the two only agree while
 * they both use them. Moving lines are traced into PolylineTrace objects. For the presence and
 * compressor graphs, callers trace before and after a tick and pass both traces to the change
 * function. Several helpers keep static scratch between calls, which ties painting to a single
 * thread.
 */
#include "editor/setup/SetupSectionGraphs.h"

#include "editor/look/ClippedText.h"
#include "editor/look/Colours.h"
#include "editor/look/DashedLines.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"
#include "editor/look/TextChanges.h"
#include "editor/setup/SetupLayout.h"
#include "editor/setup/SetupTexts.h"
#include "editor/spectrum/SpectrumPlot.h"

#include <cmath>
#include <optional>

namespace korvath::ui
{
namespace
{
using RectF = juce::Rectangle<float>;
using RectI = juce::Rectangle<int>;

// Octave-spaced frequencies in Hz where the presence plots draw vertical grid lines; the cut-curve
// well also labels them.
constexpr float gridFrequencies[] { 40.0f, 80.0f, 160.0f, 320.0f, 640.0f };

// The width of the bands a moving line's changes are repainted and stroked in.
constexpr int graphLineBands = 96;

/** A graph's text row across its top and the area below it. */
struct GraphRows
{
    // textRow is the top strip; body is what remains below it and may be empty.
    RectI textRow, body;
};

// The row is 13 px high, or the whole graph when that is shorter. A graph 100 px high gives a 13
// px row and an 87 px body; a graph 10 px high gives a 10 px row and an empty body.
GraphRows splitTextRow (RectI graph)
{
    const auto row = graph.removeFromTop (juce::jmin (13, graph.getHeight()));
    return { row, graph };
}

// Both drawTextRow and addTextRowChange use this one font, so the text extent measured for a
// change matches the text as drawn.
juce::Font textRowFont()
{
    return bodyFont (9.5f, 0.0f);
}

/** Splits off the text row, draws the text in it and returns the graph area below. */
RectI drawTextRow (juce::Graphics& g, RectI graph, const juce::String& text)
{
    const auto rows = splitTextRow (graph);
    g.setColour (colours::textFaint);
    g.setFont (textRowFont());
    drawTextInClip (g, text, rows.textRow, juce::Justification::centredLeft, true);
    return rows.body;
}

/** Where a text row's text changed. */
void addTextRowChange (juce::RectangleList<int>& area, RectI graph, const juce::String& before, const juce::String& after)
{
    // Compares the two strings as laid out in the text row. Whatever changedTextArea reports is
    // added, so an unchanged string should contribute nothing.
    area.add (changedTextArea (splitTextRow (graph).textRow, textRowFont(), before, after));
}

/** One harmonic's bar as the harmonics graph draws it; not shown below the plot's range or without level. */
struct HarmonicBar
{
    // shown false means no bar is drawn. x is in plot pixels, and height is measured up from the
    // plot's bottom edge.
    bool shown = false;
    float x = 0.0f, height = 0.0f;
    // Exact float comparison, so the change detection treats any shift in position or height as a
    // repaint.
    bool operator== (const HarmonicBar& other) const noexcept { return shown == other.shown && x == other.x && height == other.height; }
};

std::array<HarmonicBar, dsp::Harmonics::numVoices> harmonicBars (RectF plot, const dsp::Harmonics::UiState& ui)
{
    // The peak starts at a tiny positive floor, so the division below never divides by zero.
    // Non-finite band levels count as 0 when finding the loudest band.
    float peak = 1.0e-6f;
    for (auto level : ui.bandLevel)
        peak = juce::jmax (peak, finiteOr (level, 0.0f));

    std::array<HarmonicBar, dsp::Harmonics::numVoices> bars {};
    for (size_t i = 0; i < bars.size(); ++i)
    {
        const auto hz = ui.bandHz[i];
        const auto level = ui.bandLevel[i];
        // Each bar's height is relative to the loudest band and clamped to at least 0.15, so a
        // faint harmonic still shows a stub. For example, with a peak of 0.5, a level of 0.05
        // gives 0.1, which is raised to 0.15 of the plot height. Levels below 1e-5 show no bar.
        if (markerInRange (hz) && level >= 1.0e-5f && std::isfinite (level))
            bars[i] = { true, logFrequencyX (plot, hz), juce::jlimit (0.15f, 1.0f, level / peak) * plot.getHeight() };
    }
    return bars;
}

/** x of the harmonics graph's fundamental line, or none. */
std::optional<float> fundamentalLineX (RectF plot, float fundamentalHz)
{
    // The line shows only above the plot's low edge and is pinned to the right edge above highHz.
    // NaN fails the first comparison, and infinity fails isfinite.
    if (fundamentalHz > SpectrumPlot::lowHz && std::isfinite (fundamentalHz))
        return logFrequencyX (plot, juce::jmin (fundamentalHz, SpectrumPlot::highHz));
    return std::nullopt;
}

/** The presence graph's two wells below its text row. */
struct PresenceBoxes
{
    RectI curveBox, spectrumBox;
};

PresenceBoxes presenceBoxes (RectI body)
{
    // The curve well takes 55% of the body, at least 40 px but never more than the body. A 100 px
    // body gives 55, a 60 px body gives 40 and a 30 px body gives 30, which leaves the spectrum
    // well empty after the 3 px gap.
    const auto curveBox = body.removeFromTop (juce::jmin (body.getHeight(), juce::jmax (40, body.getHeight() * 55 / 100)));
    body.removeFromTop (3);
    return { curveBox, body };
}

/** The compressor graph's two wells below its text row. */
struct CompBoxes
{
    RectI transferBox, historyBox;
};

CompBoxes compBoxes (RectI body)
{
    // The transfer well is half the width, capped at 150 px. A 6 px gap follows, and the remainder
    // is the history well.
    const auto transferBox = body.removeFromLeft (juce::jmin (body.getWidth() / 2, 150, body.getWidth()));
    body.removeFromLeft (6);
    return { transferBox, body };
}

void traceFillHistory (RectF plot, const CompGraph& in, PolylineTrace& trace)
{
    // fillHistoryDb is read as a ring: the entry at fillHistoryIndex is drawn leftmost, and the
    // walk wraps around. Each value is clamped to 0–9 dB, from the bottom to the top of the plot,
    // so 4.5 dB lies halfway up.
    const auto size = (int) in.fillHistoryDb.size();
    trace.firstX = plot.getX();
    trace.spacing = plot.getWidth() / (float) (size - 1);
    trace.ys.resize ((size_t) size);
    for (int i = 0; i < size; ++i)
    {
        const auto v = juce::jlimit (0.0f, 1.0f, finiteOr (in.fillHistoryDb[(size_t) ((in.fillHistoryIndex + i) % size)], 0.0f) / 9.0f);
        trace.ys[(size_t) i] = plot.getBottom() - plot.getHeight() * v;
    }
}

/** The transfer plot inside its well. */
RectF transferPlot (RectI transferBox)
{
    // The 4 px inset is shared by the painting and the change detection, so both trace the same
    // curve.
    return transferBox.toFloat().reduced (4.0f);
}

/** The transfer curve through its 61 points, one a decibel from -60 to 0 dB in. */
void traceTransfer (RectF plot, const CompGraph& in, PolylineTrace& trace)
{
    trace.firstX = plot.getX();
    trace.spacing = plot.getWidth() / 60.0f;
    trace.ys.resize (61);
    for (int i = 0; i <= 60; ++i)
    {
        // Input runs from -60 dB at the left to 0 dB at the right. Output maps -60..0 dB from
        // bottom to top and is not clamped; paintCompGraph clips drawing to the transfer well.
        const auto o = compTransferOutputDb ((float) i - 60.0f, in.detectorDb, in.amountPercent, in.levelMode);
        trace.ys[(size_t) i] = plot.getBottom() - plot.getHeight() * (o + 60.0f) / 60.0f;
    }
}

/** The level dot's box on the transfer plot; empty where no dot shows. */
RectF transferDot (RectF plot, const CompGraph& in)
{
    // The dot is hidden when the level is at or below -70 dB, NaN (which fails the > test) or
    // infinite. Otherwise x follows the input level and y follows level plus gain, each clamped to
    // -60..0 dB. The -3 centres the 6 px box. With a level of -30 dB and a gain of -6 dB, x is at
    // half the width and y at 24/60 of the height above the bottom.
    if (! (in.levelDb > -70.0f) || ! std::isfinite (in.levelDb))
        return {};
    const auto gain = finiteOr (in.gainDb, 0.0f);
    const auto x = plot.getX() + plot.getWidth() * (juce::jlimit (-60.0f, 0.0f, in.levelDb) + 60.0f) / 60.0f - 3.0f;
    const auto y = plot.getBottom() - plot.getHeight() * (juce::jlimit (-60.0f, 0.0f, in.levelDb + gain) + 60.0f) / 60.0f - 3.0f;
    return { x, y, 6.0f, 6.0f };
}

/** The frequency at every second pixel column of a plot this wide, as traceSpectrumCurve's points
    lie: each tick traces two spectra to find what moved and again to draw them, and a power per
    point costs more than the rest of the tracing. Kept while the width stays; the pages paint on the
    message thread only. */
const std::vector<float>& everySecondColumnHz (RectF plot)
{
    static std::vector<float> columnHz;
    static float width = -1.0f;
    // The cache is keyed on the width alone, so two plots of equal width share one table.
    if (plot.getWidth() != width)
    {
        width = plot.getWidth();
        columnHz.clear();
        for (int px = 0; px < (int) width; px += 2)
            columnHz.push_back (logFrequencyAt (plot, px));
    }
    return columnHz;
}

/** Half a stroke, its longest mitre (three strokes) and a pixel of anti-aliasing. */
float strokeReach (float thickness)
{
    // For example, a thickness of 1 gives a reach of 5 px, and 1.4 gives 6.4 px.
    return 3.5f * thickness + 1.5f;
}

void strokePolyline (juce::Graphics& g, const PolylineTrace& trace, juce::Colour colour, float thickness)
{
    // Kept from paint to paint (on the message thread), so that a graph's lines grow no new paths
    // once drawn.
    static StrokeScratch scratch;
    g.setColour (colour);
    // The change functions pass the same band width and reach to changedPolylineArea, so their
    // repaint areas line up with what is stroked here.
    strokeInBands (g, trace, thickness, strokeReach (thickness), 0, graphLineBands, scratch);
}

/** The wide graph's meter: its bar and the centre line above and below it. */
RectF wideMeterArea (RectI body)
{
    // The meter is inset 6 px on each side and is 14 px tall. Vertically it is centred in the body
    // less 8 px at top and bottom. For a body at y 0 that is 56 px high, by = 8 + 20 - 7 = 21, so
    // the bar spans 21–35 around the body's centre at 28.
    const auto mx = (float) body.getX() + 6.0f;
    const auto mw = (float) juce::jmax (body.getWidth() - 12, 0);
    const auto by = (float) body.getY() + 8.0f + (float) juce::jmax (body.getHeight() - 16, 0) / 2.0f - 7.0f;
    return { mx, by, mw, 14.0f };
}

void drawMessage (juce::Graphics& g, RectI box, const juce::String& text)
{
    g.setColour (colours::textFaint);
    g.setFont (bodyFont (9.5f, 0.0f));
    drawTextInClip (g, text, box, juce::Justification::centred, true);
}

void drawSmallText (juce::Graphics& g, juce::Colour colour, const juce::String& text, RectI box, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (bodyFont (8.5f, 0.0f));
    drawTextInClip (g, text, box, justification, true);
}

void drawWell (juce::Graphics& g, RectI box)
{
    fillWell (g, box);
    drawFrame (g, box);
}

void drawFrequencyGrid (juce::Graphics& g, RectF plot)
{
    g.setColour (colours::grid);
    for (auto f : gridFrequencies)
        g.fillRect ((float) (int) logFrequencyX (plot, f), plot.getY(), 1.0f, plot.getHeight());
}

/** The stretch of a box that stays inside it: labels of the small graphs may not spill out. */
RectF nonNegative (RectF r)
{
    // Negative widths or heights, from narrow wells or negative levels, become zero, so no
    // inverted rectangle is filled.
    return r.withWidth (juce::jmax (0.0f, r.getWidth())).withHeight (juce::jmax (0.0f, r.getHeight()));
}
} // namespace

// Returns the inside of each well a graph draws, shrunk by corner on every side. graphIndex is a
// SetupGraph value. The EQ and compressor graphs have two wells each; the others have one well
// filling the body.
juce::RectangleList<int> graphWellInteriors (int graphIndex, RectI graph)
{
    constexpr int corner = 3;
    const auto body = splitTextRow (graph).body;
    juce::RectangleList<int> wells;
    switch (graphIndex)
    {
        case graphEq:
        {
            const auto boxes = presenceBoxes (body);
            wells.add (boxes.curveBox.reduced (corner));
            wells.add (boxes.spectrumBox.reduced (corner));
            break;
        }
        case graphComp:
        {
            const auto boxes = compBoxes (body);
            wells.add (boxes.transferBox.reduced (corner));
            wells.add (boxes.historyBox.reduced (corner));
            break;
        }
        default:
            wells.add (body.reduced (corner));
            break;
    }
    return wells;
}

void traceSpectrumCurve (RectF plot, const std::vector<float>& levelsDb, float binHz, PolylineTrace& trace)
{
    trace.firstX = plot.getX();
    // One point per two pixel columns, matching everySecondColumnHz. The trace is left empty when
    // binHz is not positive (which includes NaN) or there are no levels.
    trace.spacing = 2.0f;
    trace.ys.clear();
    if (! (binHz > 0.0f) || levelsDb.empty())
        return;

    const auto last = (int) levelsDb.size() - 1;
    const auto& columnHz = everySecondColumnHz (plot);
    for (size_t point = 0; point < columnHz.size(); ++point)
    {
        // Each column's frequency is rounded to the nearest bin and clamped into the data. With
        // binHz 10.77, a column at 100 Hz reads bin 9.
        const auto bin = juce::jlimit (0, last, (int) std::lround (columnHz[point] / binHz));
        const auto v = juce::jlimit (SpectrumPlot::bottomDb, 0.0f, finiteOr (levelsDb[(size_t) bin], SpectrumPlot::bottomDb));
        // 0 dB lies at the plot's top and bottomDb at its bottom; non-finite levels sit on the
        // bottom. A level of half bottomDb lands halfway down.
        trace.ys.push_back (plot.getY() - v / -SpectrumPlot::bottomDb * plot.getHeight());
    }
}

void drawSpectrumCurve (juce::Graphics& g, RectF plot, const std::vector<float>& levelsDb, float binHz, juce::Colour colour)
{
    static PolylineTrace trace; // kept as the stroke's scratch is
    traceSpectrumCurve (plot, levelsDb, binHz, trace);
    strokePolyline (g, trace, colour, 1.0f);
}

void paintHarmonicsGraph (juce::Graphics& g, RectI graph, const HarmonicsGraph& in)
{
    // A non-empty message replaces the bars and the fundamental line entirely.
    const auto area = drawTextRow (g, graph, harmonicsTextRow (in.naturalMode, in.ui));
    drawWell (g, area);

    const auto message = harmonicsMessage (in.on, in.ui);
    if (message.isNotEmpty())
    {
        drawMessage (g, area, message);
        return;
    }

    const auto plot = area.toFloat().reduced (4.0f);
    const auto bars = harmonicBars (plot, in.ui);
    for (size_t i = 0; i < bars.size(); ++i)
    {
        if (! bars[i].shown)
            continue;

        const auto x = bars[i].x;
        g.setColour (colours::accent.withAlpha (0.85f));
        g.drawLine (x, plot.getBottom(), x, plot.getBottom() - bars[i].height, 2.0f);
        // Labels start at 2f, so bar i stands for harmonic i + 2.
        drawSmallText (g, colours::textDim, juce::String ((int) i + 2) + "f", { (int) x - 10, (int) plot.getY(), 20, 10 },
                       juce::Justification::centred);
    }

    if (const auto x = fundamentalLineX (plot, in.ui.fundamentalHz))
    {
        g.setColour (colours::textFaint.withAlpha (0.6f));
        g.drawLine (*x, plot.getY(), *x, plot.getBottom(), 1.0f);
    }
}

juce::RectangleList<int> harmonicsGraphChanges (RectI graph, const HarmonicsGraph& before, const HarmonicsGraph& after)
{
    juce::RectangleList<int> area;
    addTextRowChange (area, graph, harmonicsTextRow (before.naturalMode, before.ui), harmonicsTextRow (after.naturalMode, after.ui));

    const auto well = splitTextRow (graph).body;
    const auto messageBefore = harmonicsMessage (before.on, before.ui), messageAfter = harmonicsMessage (after.on, after.ui);
    // When a message shows, the bars are not drawn. The whole well is repainted only if the
    // message itself changed; otherwise nothing below the text row changed.
    if (messageBefore != messageAfter || messageAfter.isNotEmpty())
    {
        if (messageBefore != messageAfter)
            area.add (well);
        return area;
    }

    // A bar's column over the plot's height with its label; the fundamental's line.
    const auto plot = well.toFloat().reduced (4.0f);
    // The column spans the plot's full height plus 1 px, so it also covers the label drawn at the
    // plot's top. A half-width of 11 covers the 20 px label box centred on x.
    const auto column = [&plot] (float x, float halfWidth)
    {
        return RectF::leftTopRightBottom (x - halfWidth, plot.getY() - 1.0f, x + halfWidth, plot.getBottom() + 1.0f).getSmallestIntegerContainer();
    };
    const auto barsBefore = harmonicBars (plot, before.ui), barsAfter = harmonicBars (plot, after.ui);
    for (size_t i = 0; i < barsAfter.size(); ++i)
    {
        const auto& was = barsBefore[i];
        const auto& is = barsAfter[i];
        if (was == is)
            continue;
        // A bar that only grew or shrank changes between its two tops; its label stays.
        if (was.shown && is.shown && was.x == is.x)
        {
            const auto top = plot.getBottom() - std::max (was.height, is.height), bottom = plot.getBottom() - std::min (was.height, is.height);
            area.add (RectF::leftTopRightBottom (is.x - 2.0f, top - 1.0f, is.x + 2.0f, bottom + 1.0f).getSmallestIntegerContainer());
            continue;
        }
        // A bar that moved, appeared or vanished repaints both its old and its new column, label
        // included.
        for (const auto* bar : { &was, &is })
            if (bar->shown)
                area.add (column (bar->x, 11.0f));
    }

    const auto lineBefore = fundamentalLineX (plot, before.ui.fundamentalHz), lineAfter = fundamentalLineX (plot, after.ui.fundamentalHz);
    // Comparing the optionals also catches the line appearing or disappearing, not just moving.
    if (lineBefore != lineAfter)
        for (const auto& x : { lineBefore, lineAfter })
            if (x)
                area.add (column (*x, 2.0f));
    return area;
}

juce::RectangleList<int> saturatorGraphChanges (RectI graph, const SaturatorGraph& before, const SaturatorGraph& after)
{
    const auto same = before.on == after.on && before.processing == after.processing && before.loHz == after.loHz
                   && before.hiHz == after.hiHz && before.preview.curve == after.preview.curve
                   && before.preview.harmonicLevels == after.preview.harmonicLevels && before.preview.drive == after.preview.drive;
    // Any difference in the listed inputs repaints the whole graph; no part of the saturator graph
    // is updated on its own.
    return same ? juce::RectangleList<int>() : juce::RectangleList<int> (graph);
}

void paintSaturatorGraph (juce::Graphics& g, RectI graph, const SaturatorGraph& in)
{
    const auto area = drawTextRow (g, graph, saturatorTextRow (in.on, in.loHz, in.hiHz, in.preview.drive, in.processing));
    drawWell (g, area);
    if (! in.on)
    {
        drawMessage (g, area, "SAT off - turn Sat on in the top bar");
        return;
    }

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The harmonic bars take a third of the well's width, at most 86 px, on the right. The curve
    // plot fills the rest with 6 px margins.
    const auto barsWidth = juce::jmin (w / 3, 86, w);
    const RectF plot ((float) x + 6.0f, (float) y + 6.0f, (float) juce::jmax (w - barsWidth - 12, 0), (float) juce::jmax (h - 12, 0));

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        g.setColour (colours::textFaint.withAlpha (0.35f));
        // A faint diagonal from the bottom left to the top right, against which the curve is
        // drawn.
        g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

        juce::Path curve;
        const auto last = (float) (SaturatorPreview::curvePoints - 1);
        for (int i = 0; i < SaturatorPreview::curvePoints; ++i)
        {
            // A curve value of ±1 reaches 92% of the half-height from the centre line. Larger
            // values are cut off by the clip region set above.
            const juce::Point<float> point (plot.getX() + plot.getWidth() * (float) i / last,
                                            plot.getCentreY() - in.preview.curve[(size_t) i] * 0.5f * plot.getHeight() * 0.92f);
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        g.setColour (colours::accent.withAlpha (0.9f));
        g.strokePath (curve, juce::PathStrokeType (1.6f));
    }

    // The bar area less 8 px is split into five slots. The baseline sits 10 px above the plot's
    // bottom, leaving a row for the labels, and a level of 1 fills barScale.
    const auto slotWidth = (float) juce::jmax (barsWidth - 8, 0) / 5.0f;
    const auto plotHeight = (float) juce::jmax (h - 12, 0);
    const auto barScale = juce::jmax (plotHeight - 10.0f, 0.0f);
    const auto baseLine = (float) y + 6.0f + plotHeight - 10.0f;
    const auto barsLeft = (float) (x + w - barsWidth + 4);
    for (int h2 = 0; h2 < SaturatorPreview::numHarmonics; ++h2)
    {
        const auto level = in.preview.harmonicLevels[(size_t) h2];
        const auto bx = barsLeft + (float) h2 * slotWidth;
        g.setColour (colours::accent.withAlpha (0.75f));
        g.fillRect (nonNegative ({ bx + 1.5f, baseLine - barScale * level, slotWidth - 3.0f, barScale * level }));
        drawSmallText (g, colours::textDim, juce::String (h2 + SaturatorPreview::firstHarmonic) + "f",
                       { (int) bx, (int) baseLine, (int) slotWidth, 10 }, juce::Justification::centred);
    }
}

void paintPresenceGraph (juce::Graphics& g, RectI graph, const PresenceGraph& in)
{
    const auto [curveBox, spectrumBox] = presenceBoxes (drawTextRow (g, graph, presenceTextRow (in.on, in.cutCurveValid, in.ui)));
    drawWell (g, curveBox);

    if (! in.cutCurveValid)
    {
        drawMessage (g, curveBox, "cut curve appears here after Apply");
    }
    else
    {
        const auto plot = curveBox.toFloat().reduced (3.0f);
        juce::Path curve;
        // A cut depth of 0 sits at the plot's top and a depth of 3 at its bottom, matching the "0"
        // and "-3 dB" labels; a depth of 1.5 lands halfway.
        for (int px = 0; px < (int) plot.getWidth(); px += 2)
        {
            const auto f = logFrequencyAt (plot, px);
            const juce::Point<float> point (plot.getX() + (float) px,
                                            plot.getY() + cutDepthAt (in.cutDb, in.amountPercent, f) / 3.0f * plot.getHeight());
            if (px == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }

        drawFrequencyGrid (g, plot);
        for (auto f : gridFrequencies)
            drawSmallText (g, colours::textFaint, juce::String ((int) f), { (int) logFrequencyX (plot, f) + 2, curveBox.getBottom() - 11, 30, 9 },
                           juce::Justification::centredLeft);

        juce::Path dashed;
        const float dashes[] { 6.0f, 4.0f };
        // The dashes are turned into an outline path and filled, rather than stroked.
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, curve, dashes, 2);
        g.setColour (colours::textDim.withAlpha (0.9f));
        g.fillPath (dashed);

        // The shelf line shows only strictly inside the plot's frequency range.
        // presenceGraphChanges repeats this test.
        if (in.ui.active && in.ui.shelfHz > SpectrumPlot::lowHz && in.ui.shelfHz < SpectrumPlot::highHz)
        {
            const auto x = logFrequencyX (plot, in.ui.shelfHz);
            g.setColour (colours::textDim.withAlpha (0.8f));
            drawDashedVerticalLine (g, x, plot.getY(), plot.getBottom(), 3.0f, 3.0f);
            drawSmallText (g, colours::textDim, juce::String ((int) in.ui.shelfHz) + " Hz", { (int) x + 3, (int) plot.getY() + 1, 44, 9 },
                           juce::Justification::centredLeft);
        }

        drawSmallText (g, colours::textFaint, "0", { curveBox.getX() + 3, curveBox.getY() + 1, 20, 9 }, juce::Justification::centredLeft);
        drawSmallText (g, colours::textFaint, "-3 dB", { curveBox.getX() + 3, curveBox.getBottom() - 11, 34, 9 }, juce::Justification::centredLeft);
    }

    drawWell (g, spectrumBox);
    const auto plot = spectrumBox.toFloat().reduced (2.0f);
    drawFrequencyGrid (g, plot);
    // A null spectrum pointer draws no curve for that signal.
    if (in.inputDb != nullptr)
        drawSpectrumCurve (g, plot, *in.inputDb, in.inputBinHz, colours::inputCurve.withAlpha (0.65f));
    if (in.postEqDb != nullptr)
        drawSpectrumCurve (g, plot, *in.postEqDb, in.postEqBinHz, colours::text.withAlpha (0.9f));
    drawSmallText (g, colours::textFaint, "in / after EQ",
                   { spectrumBox.getX() + 4, spectrumBox.getY() + 1, juce::jmax (spectrumBox.getWidth() - 8, 0), juce::jmax (spectrumBox.getHeight() - 2, 0) },
                   juce::Justification::topRight);
}

void tracePresenceCurves (RectI graph, const PresenceGraph& in, PresenceCurves& curves)
{
    // Computes the same plot as the spectrum well in paintPresenceGraph, so the traces match the
    // pixels that get drawn. A null spectrum is traced as an empty line.
    const auto plot = presenceBoxes (splitTextRow (graph).body).spectrumBox.toFloat().reduced (2.0f);
    static const std::vector<float> none;
    traceSpectrumCurve (plot, in.inputDb != nullptr ? *in.inputDb : none, in.inputBinHz, curves.input);
    traceSpectrumCurve (plot, in.postEqDb != nullptr ? *in.postEqDb : none, in.postEqBinHz, curves.postEq);
}

juce::RectangleList<int> presenceGraphChanges (RectI graph, const PresenceGraph& before, const PresenceCurves& curvesBefore,
                                               const PresenceGraph& after, const PresenceCurves& curvesAfter)
{
    juce::RectangleList<int> area;
    addTextRowChange (area, graph, presenceTextRow (before.on, before.cutCurveValid, before.ui),
                      presenceTextRow (after.on, after.cutCurveValid, after.ui));

    const auto boxes = presenceBoxes (splitTextRow (graph).body);
    const auto shelf = [] (const PresenceGraph& in) { return in.ui.active && in.ui.shelfHz > SpectrumPlot::lowHz && in.ui.shelfHz < SpectrumPlot::highHz; };
    // When no cut curve is valid, only that validity matters, since a message shows in the well.
    // Otherwise the amount, the cut and the shelf line must all match, the shelf's frequency only
    // while it shows. Any mismatch repaints the whole curve well.
    const auto sameCut = before.cutCurveValid == after.cutCurveValid
                      && (! after.cutCurveValid
                          || (before.amountPercent == after.amountPercent && before.cutDb == after.cutDb && shelf (before) == shelf (after)
                              && (! shelf (after) || before.ui.shelfHz == after.ui.shelfHz)));
    if (! sameCut)
        area.add (boxes.curveBox);

    area.add (changedPolylineArea ({ { curvesBefore.input, curvesAfter.input }, { curvesBefore.postEq, curvesAfter.postEq } }, 0, graphLineBands,
                                   strokeReach (1.0f), LineDrawing::inBands));
    // Stroke reach can extend past the graph, so the result is clipped to it.
    area.clipTo (graph);
    return area;
}

void paintCompGraph (juce::Graphics& g, RectI graph, const CompGraph& in)
{
    const auto [transferBox, historyBox] = compBoxes (drawTextRow (g, graph, compTextRow (in.on, in.detectorDb, in.levelMode, in.gainDb)));

    drawWell (g, transferBox);
    drawWell (g, historyBox);
    // When the compressor is off, both wells show only a message.
    if (! in.on)
    {
        drawMessage (g, transferBox, "off");
        drawMessage (g, historyBox, "fill history");
        return;
    }

    {
        const auto plot = transferPlot (transferBox);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (transferBox);
        g.setColour (colours::textFaint.withAlpha (0.45f));
        g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

        PolylineTrace transfer;
        traceTransfer (plot, in, transfer);
        juce::Path curve;
        for (size_t i = 0; i < transfer.ys.size(); ++i)
        {
            const juce::Point<float> point (transfer.firstX + transfer.spacing * (float) i, transfer.ys[i]);
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        g.setColour (colours::text);
        g.strokePath (curve, juce::PathStrokeType (1.4f));

        if (const auto dot = transferDot (plot, in); ! dot.isEmpty())
        {
            g.setColour (colours::accent);
            g.fillEllipse (dot);
        }
    }

    PolylineTrace history;
    traceFillHistory (historyBox.toFloat().reduced (3.0f), in, history);
    strokePolyline (g, history, colours::textDim.withAlpha (0.8f), 1.0f);
    drawSmallText (g, colours::textFaint, "fill (3 s)",
                   { historyBox.getX() + 4, historyBox.getY() + 1, juce::jmax (historyBox.getWidth() - 8, 0), juce::jmax (historyBox.getHeight() - 2, 0) },
                   juce::Justification::topRight);
}

void traceCompHistory (RectI graph, const CompGraph& in, PolylineTrace& history)
{
    traceFillHistory (compBoxes (splitTextRow (graph).body).historyBox.toFloat().reduced (3.0f), in, history);
}

juce::RectangleList<int> compGraphChanges (RectI graph, const CompGraph& before, const PolylineTrace& historyBefore,
                                           const CompGraph& after, const PolylineTrace& historyAfter)
{
    juce::RectangleList<int> area;
    addTextRowChange (area, graph, compTextRow (before.on, before.detectorDb, before.levelMode, before.gainDb),
                      compTextRow (after.on, after.detectorDb, after.levelMode, after.gainDb));

    const auto boxes = compBoxes (splitTextRow (graph).body);
    // Switching on or off repaints both wells. While off and staying off, only the text row can
    // change.
    if (before.on != after.on)
    {
        area.add (boxes.transferBox);
        area.add (boxes.historyBox);
        return area;
    }
    if (! after.on)
        return area;

    // The rows of the transfer plot where its curve moved (the floor moves a little on most ticks)
    // and where its level dot lay and lies. Each row is repainted across the whole plot: the
    // renderer anti-aliases a shape's pixels at the right edge of its clip by what lies beyond it,
    // so a repaint cut off in the middle of the curve or the diagonal would leave a level's
    // difference at its edge.
    const auto box = boxes.transferBox;
    const auto plot = transferPlot (box);
    PolylineTrace curveBefore, curveAfter;
    traceTransfer (plot, before, curveBefore);
    traceTransfer (plot, after, curveAfter);
    auto moved = changedPolylineArea ({ { curveBefore, curveAfter } }, 0, graphLineBands, strokeReach (1.4f), LineDrawing::everyPoint);
    const auto dotBefore = transferDot (plot, before), dotAfter = transferDot (plot, after);
    if (dotBefore != dotAfter)
        for (const auto& dot : { dotBefore, dotAfter })
            if (! dot.isEmpty())
                moved.add (dot.getSmallestIntegerContainer());
    // Each changed area is widened to the transfer well's full width, for the reason given above.
    for (const auto& rows : moved)
        area.add (juce::Rectangle<int> (box.getX(), rows.getY(), box.getWidth(), rows.getHeight()).getIntersection (box));

    // The history is compared in bands, as strokePolyline draws it, with the reach of its 1 px
    // stroke.
    area.add (changedPolylineArea ({ { historyBefore, historyAfter } }, 0, graphLineBands, strokeReach (1.0f), LineDrawing::inBands));
    area.clipTo (graph);
    return area;
}

void paintWideGraph (juce::Graphics& g, RectI graph, const WideGraph& in)
{
    const auto area = drawTextRow (g, graph, wideTextRow (in.on, in.correlation, in.splitHz));
    drawWell (g, area);
    if (! in.on)
    {
        drawMessage (g, area, "L / R width meter");
        return;
    }

    const auto meter = wideMeterArea (area);
    const auto mx = meter.getX(), mw = meter.getWidth(), by = meter.getY();
    const auto cx = mx + mw / 2.0f;
    // The bar is centred on cx and spans width × mw, so a value of 0.5 covers the middle half of
    // the meter.
    const auto width = widthMeterValue (in.correlation);

    g.setColour (colours::control);
    g.fillRoundedRectangle (mx, by, mw, 14.0f, 3.0f);
    g.setColour (colours::text.withAlpha (0.85f));
    g.fillRoundedRectangle (cx - width * mw / 2.0f, by, width * mw, 14.0f, 3.0f);
    g.setColour (colours::textFaint);
    // The centre tick extends 3 px above and below the 14 px bar.
    g.drawLine (cx, by - 3.0f, cx, by + 17.0f, 1.0f);
    drawSmallText (g, colours::textFaint, "L", { (int) mx, (int) by, 12, 14 }, juce::Justification::centredLeft);
    drawSmallText (g, colours::textFaint, "R", { (int) (mx + mw) - 12, (int) by, 12, 14 }, juce::Justification::centredRight);
}

juce::RectangleList<int> wideGraphChanges (RectI graph, const WideGraph& before, const WideGraph& after)
{
    juce::RectangleList<int> area;
    addTextRowChange (area, graph, wideTextRow (before.on, before.correlation, before.splitHz), wideTextRow (after.on, after.correlation, after.splitHz));

    const auto well = splitTextRow (graph).body;
    if (before.on != after.on)
        area.add (well);
    else if (after.on && widthMeterValue (before.correlation) != widthMeterValue (after.correlation))
        area.add (wideMeterArea (well).withTrimmedTop (-3.0f).withTrimmedBottom (-3.0f).getSmallestIntegerContainer().expanded (1)
                      .getIntersection (well));
    return area;
}
} // namespace korvath::ui
