#include "editor/setup/SetupSectionGraphs.h"

#include "editor/look/Colours.h"
#include "editor/look/DashedLines.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"
#include "editor/setup/SetupTexts.h"
#include "editor/spectrum/SpectrumPlot.h"

#include <cmath>

namespace korvath::ui
{
namespace
{
using RectF = juce::Rectangle<float>;
using RectI = juce::Rectangle<int>;

constexpr float gridFrequencies[] { 40.0f, 80.0f, 160.0f, 320.0f, 640.0f };

/** Splits off the text row, draws the text in it and returns the graph area below. */
RectI drawTextRow (juce::Graphics& g, RectI graph, const juce::String& text)
{
    const auto row = graph.removeFromTop (juce::jmin (13, graph.getHeight()));
    g.setColour (colours::textFaint);
    g.setFont (bodyFont (9.5f, 0.0f));
    g.drawText (text, row, juce::Justification::centredLeft, true);
    return graph;
}

void drawMessage (juce::Graphics& g, RectI box, const juce::String& text)
{
    g.setColour (colours::textFaint);
    g.setFont (bodyFont (9.5f, 0.0f));
    g.drawText (text, box, juce::Justification::centred, true);
}

void drawSmallText (juce::Graphics& g, juce::Colour colour, const juce::String& text, RectI box, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (bodyFont (8.5f, 0.0f));
    g.drawText (text, box, justification, true);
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
    return r.withWidth (juce::jmax (0.0f, r.getWidth())).withHeight (juce::jmax (0.0f, r.getHeight()));
}
} // namespace

void drawSpectrumCurve (juce::Graphics& g, RectF plot, const std::vector<float>& levelsDb, float binHz, juce::Colour colour)
{
    if (! (binHz > 0.0f) || levelsDb.empty())
        return;

    juce::Path path;
    const auto last = (int) levelsDb.size() - 1;
    for (int px = 0; px < (int) plot.getWidth(); px += 2)
    {
        const auto f = logFrequencyAt (plot, px);
        const auto bin = juce::jlimit (0, last, (int) std::lround (f / binHz));
        const auto v = juce::jlimit (SpectrumPlot::bottomDb, 0.0f, finiteOr (levelsDb[(size_t) bin], SpectrumPlot::bottomDb));
        const juce::Point<float> point (plot.getX() + (float) px, plot.getY() - v / -SpectrumPlot::bottomDb * plot.getHeight());
        if (px == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

void paintHarmonicsGraph (juce::Graphics& g, RectI graph, const HarmonicsGraph& in)
{
    const auto area = drawTextRow (g, graph, harmonicsTextRow (in.naturalMode, in.ui));
    drawWell (g, area);

    const auto message = harmonicsMessage (in.on, in.ui);
    if (message.isNotEmpty())
    {
        drawMessage (g, area, message);
        return;
    }

    const auto plot = area.toFloat().reduced (4.0f);
    float peak = 1.0e-6f;
    for (auto level : in.ui.bandLevel)
        peak = juce::jmax (peak, finiteOr (level, 0.0f));

    for (size_t i = 0; i < in.ui.bandHz.size(); ++i)
    {
        const auto hz = in.ui.bandHz[i];
        const auto level = in.ui.bandLevel[i];
        if (! (markerInRange (hz) && level >= 1.0e-5f && std::isfinite (level)))
            continue;

        const auto x = logFrequencyX (plot, hz);
        const auto r = juce::jlimit (0.15f, 1.0f, level / peak);
        g.setColour (colours::accent.withAlpha (0.85f));
        g.drawLine (x, plot.getBottom(), x, plot.getBottom() - r * plot.getHeight(), 2.0f);
        drawSmallText (g, colours::textDim, juce::String ((int) i + 2) + "f", { (int) x - 10, (int) plot.getY(), 20, 10 },
                       juce::Justification::centred);
    }

    if (in.ui.fundamentalHz > SpectrumPlot::lowHz && std::isfinite (in.ui.fundamentalHz))
    {
        const auto x = logFrequencyX (plot, juce::jmin (in.ui.fundamentalHz, SpectrumPlot::highHz));
        g.setColour (colours::textFaint.withAlpha (0.6f));
        g.drawLine (x, plot.getY(), x, plot.getBottom(), 1.0f);
    }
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
    const auto barsWidth = juce::jmin (w / 3, 86, w);
    const RectF plot ((float) x + 6.0f, (float) y + 6.0f, (float) juce::jmax (w - barsWidth - 12, 0), (float) juce::jmax (h - 12, 0));

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        g.setColour (colours::textFaint.withAlpha (0.35f));
        g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

        juce::Path curve;
        const auto last = (float) (SaturatorPreview::curvePoints - 1);
        for (int i = 0; i < SaturatorPreview::curvePoints; ++i)
        {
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
    auto area = drawTextRow (g, graph, presenceTextRow (in.on, in.cutCurveValid, in.ui));
    const auto curveBox = area.removeFromTop (juce::jmin (area.getHeight(), juce::jmax (40, area.getHeight() * 55 / 100)));
    drawWell (g, curveBox);

    if (! in.cutCurveValid)
    {
        drawMessage (g, curveBox, "cut curve appears here after Apply");
    }
    else
    {
        const auto plot = curveBox.toFloat().reduced (3.0f);
        juce::Path curve;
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
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, curve, dashes, 2);
        g.setColour (colours::textDim.withAlpha (0.9f));
        g.fillPath (dashed);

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

    area.removeFromTop (3);
    const auto spectrumBox = area;
    drawWell (g, spectrumBox);
    const auto plot = spectrumBox.toFloat().reduced (2.0f);
    drawFrequencyGrid (g, plot);
    if (in.inputDb != nullptr)
        drawSpectrumCurve (g, plot, *in.inputDb, in.inputBinHz, colours::inputCurve.withAlpha (0.65f));
    if (in.postEqDb != nullptr)
        drawSpectrumCurve (g, plot, *in.postEqDb, in.postEqBinHz, colours::text.withAlpha (0.9f));
    drawSmallText (g, colours::textFaint, "in / after EQ",
                   { spectrumBox.getX() + 4, spectrumBox.getY() + 1, juce::jmax (spectrumBox.getWidth() - 8, 0), juce::jmax (spectrumBox.getHeight() - 2, 0) },
                   juce::Justification::topRight);
}

void paintCompGraph (juce::Graphics& g, RectI graph, const CompGraph& in)
{
    auto area = drawTextRow (g, graph, compTextRow (in.on, in.detectorDb, in.levelMode, in.gainDb));
    const auto transferBox = area.removeFromLeft (juce::jmin (area.getWidth() / 2, 150, area.getWidth()));
    area.removeFromLeft (6);
    const auto historyBox = area;

    drawWell (g, transferBox);
    drawWell (g, historyBox);
    if (! in.on)
    {
        drawMessage (g, transferBox, "off");
        drawMessage (g, historyBox, "fill history");
        return;
    }

    {
        const auto plot = transferBox.toFloat().reduced (4.0f);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (transferBox);
        g.setColour (colours::textFaint.withAlpha (0.45f));
        g.drawLine (plot.getX(), plot.getBottom(), plot.getRight(), plot.getY(), 1.0f);

        juce::Path curve;
        for (int i = 0; i <= 60; ++i)
        {
            const auto e = (float) i - 60.0f;
            const auto o = compTransferOutputDb (e, in.detectorDb, in.amountPercent, in.levelMode);
            const juce::Point<float> point (plot.getX() + plot.getWidth() * (e + 60.0f) / 60.0f,
                                            plot.getBottom() - plot.getHeight() * (o + 60.0f) / 60.0f);
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        g.setColour (colours::text);
        g.strokePath (curve, juce::PathStrokeType (1.4f));

        if (in.levelDb > -70.0f && std::isfinite (in.levelDb))
        {
            const auto gain = finiteOr (in.gainDb, 0.0f);
            const auto dotX = plot.getX() + plot.getWidth() * (juce::jlimit (-60.0f, 0.0f, in.levelDb) + 60.0f) / 60.0f - 3.0f;
            const auto dotY = plot.getBottom() - plot.getHeight() * (juce::jlimit (-60.0f, 0.0f, in.levelDb + gain) + 60.0f) / 60.0f - 3.0f;
            g.setColour (colours::accent);
            g.fillEllipse (dotX, dotY, 6.0f, 6.0f);
        }
    }

    const auto plot = historyBox.toFloat().reduced (3.0f);
    juce::Path history;
    const auto size = (int) in.fillHistoryDb.size();
    for (int i = 0; i < size; ++i)
    {
        const auto v = juce::jlimit (0.0f, 1.0f, finiteOr (in.fillHistoryDb[(size_t) ((in.fillHistoryIndex + i) % size)], 0.0f) / 9.0f);
        const juce::Point<float> point (plot.getX() + (float) i * plot.getWidth() / (float) (size - 1), plot.getBottom() - plot.getHeight() * v);
        if (i == 0)
            history.startNewSubPath (point);
        else
            history.lineTo (point);
    }
    g.setColour (colours::textDim.withAlpha (0.8f));
    g.strokePath (history, juce::PathStrokeType (1.0f));
    drawSmallText (g, colours::textFaint, "fill (3 s)",
                   { historyBox.getX() + 4, historyBox.getY() + 1, juce::jmax (historyBox.getWidth() - 8, 0), juce::jmax (historyBox.getHeight() - 2, 0) },
                   juce::Justification::topRight);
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

    const auto mx = (float) area.getX() + 6.0f;
    const auto mw = (float) juce::jmax (area.getWidth() - 12, 0);
    const auto by = (float) area.getY() + 8.0f + (float) juce::jmax (area.getHeight() - 16, 0) / 2.0f - 7.0f;
    const auto cx = mx + mw / 2.0f;
    const auto width = widthMeterValue (in.correlation);

    g.setColour (colours::control);
    g.fillRoundedRectangle (mx, by, mw, 14.0f, 3.0f);
    g.setColour (colours::text.withAlpha (0.85f));
    g.fillRoundedRectangle (cx - width * mw / 2.0f, by, width * mw, 14.0f, 3.0f);
    g.setColour (colours::textFaint);
    g.drawLine (cx, by - 3.0f, cx, by + 17.0f, 1.0f);
    drawSmallText (g, colours::textFaint, "L", { (int) mx, (int) by, 12, 14 }, juce::Justification::centredLeft);
    drawSmallText (g, colours::textFaint, "R", { (int) (mx + mw) - 12, (int) by, 12, 14 }, juce::Justification::centredRight);
}
} // namespace korvath::ui
