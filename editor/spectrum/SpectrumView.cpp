/*
 * Paints the spectrum view: a cached background of grid, profile line, band and the profile's sub
 * band, then the tuning marker, two voice markers and the input and output curves. Two Shown
 * records hold what was last described; takeChanges describes the current state into the spare
 * record, swaps them and compares, returning only the rectangles that differ, or the whole view
 * when size, background inputs or input colour change. resized fills the per-column frequency
 * table that traceCurve reads. paint re-traces the curves from the current levels each time.
 */
#include "editor/spectrum/SpectrumView.h"

#include "editor/look/ClippedText.h"
#include "editor/look/DashedLines.h"
#include "editor/look/Drawing.h"
#include "editor/look/FixedText.h"
#include "editor/look/Fonts.h"

#include <utility>

namespace korvath::ui
{
namespace
{
// The width of the bands a curve's changes are repainted and stroked in.
constexpr int spectrumCurveBands = 112;
// How far a curve's pixels reach from its points: half the thickest stroke, its longest mitre (three
// thicknesses) and a pixel of anti-aliasing.
constexpr float curveMargin = 3.5f * 1.6f + 1.5f;

/** Where a voice marker's label is drawn: beside the top of its line at x. */
juce::Rectangle<int> markerLabelBox (const SpectrumPlot& plot, float x)
{
    // addMarkerArea repaints this same box, grown by 1 px, so a label drawn by drawFrequencyMarker
    // is always inside the repainted area.
    return { (int) x + 3, (int) plot.area.getY(), 64, 12 };
}

void drawVerticalDashes (juce::Graphics& g, float x, const SpectrumPlot& plot, float dash, float gap)
{
    drawDashedVerticalLine (g, x, plot.area.getY(), plot.area.getBottom(), dash, gap);
}
} // namespace

SpectrumView::SpectrumView() : labelFont (bodyFont (9.5f, 0.0f))
{
}

// Covers only what paintBackground draws, so any difference here is what makes paint invalidate
// the cached background.
bool SpectrumView::BackgroundInputs::operator== (const BackgroundInputs& other) const noexcept
{
    return profile == other.profile && showBand == other.showBand && bandHighlighted == other.bandHighlighted
        && bandLowHz == other.bandLowHz && bandHighHz == other.bandHighHz;
}

SpectrumView::BackgroundInputs SpectrumView::backgroundInputs() const noexcept
{
    return { profile, showBand, bandHighlighted, bandLowHz, bandHighHz };
}

// A hidden voice is the default record on both ticks, so it compares equal and adds no repaint
// area.
bool SpectrumView::Shown::Voice::operator== (const Voice& other) const noexcept
{
    return x == other.x && strength == other.strength && labelled == other.labelled;
}

void SpectrumView::resized()
{
    const SpectrumPlot plot (getLocalBounds());
    // One frequency per whole pixel column of the plot; a plot narrower than one pixel gives an
    // empty table.
    columnHz.resize ((size_t) std::max (0, (int) plot.area.getWidth()));
    for (size_t px = 0; px < columnHz.size(); ++px)
        columnHz[px] = plot.frequencyAtColumn ((int) px);
    // Describes the state at the new size into shown, so the next takeChanges compares against the
    // resized layout.
    describeShown (shown);
}

void SpectrumView::traceCurve (const SpectrumPlot& plot, const std::vector<float>& levelsDb, float binHz, PolylineTrace& curve) const
{
    curve.firstX = plot.area.getX();
    curve.spacing = 1.0f;
    // An empty trace draws nothing; the negated test also catches a NaN bin width.
    if (levelsDb.empty() || ! (binHz > 0.0f))
    {
        curve.ys.clear();
        return;
    }

    curve.ys.resize ((size_t) std::max (0, (int) plot.area.getWidth()));
    for (size_t px = 0; px < curve.ys.size(); ++px)
        curve.ys[px] = plot.yOf (curveLevelAt (levelsDb, binHz, px < columnHz.size() ? columnHz[px] : plot.frequencyAtColumn ((int) px)));
}

void SpectrumView::describeShown (Shown& record) const
{
    const SpectrumPlot plot (getLocalBounds());
    record.bounds = getLocalBounds();
    record.background = backgroundInputs();
    record.inputColour = inputColour;
    traceCurve (plot, inputDb, inputBinHz, record.input);
    traceCurve (plot, outputDb, outputBinHz, record.output);
    // -1 marks the tuning marker as hidden; takeChanges adds areas only for x of 0 or more.
    record.markerX = markerInRange (markerHz) ? plot.xOf (markerHz) : -1.0f;
    const auto voice = [&plot] (float hz, float strength, bool labelled)
    {
        return solidMarkerShown (hz, strength) ? Shown::Voice { plot.xOf (hz), juce::jmin (strength, 1.0f), labelled } : Shown::Voice {};
    };
    // The same labelling rule as paint: on equal strengths only voice A is labelled, so the
    // recorded label areas match what is drawn.
    record.voiceA = voice (voiceAHz, voiceAStrength, voiceAStrength >= voiceBStrength);
    record.voiceB = voice (voiceBHz, voiceBStrength, voiceBStrength > voiceAStrength);
}

void SpectrumView::addMarkerArea (juce::RectangleList<int>& area, const SpectrumPlot& plot, float x, bool labelled) const
{
    // The line is at most 1.4 px wide, or dashed 1 px; the label sits beside its top.
    area.add (juce::Rectangle<float>::leftTopRightBottom (x - 2.0f, plot.area.getY() - 1.0f, x + 2.0f, plot.area.getBottom() + 1.0f)
                  .getSmallestIntegerContainer());
    if (labelled)
        area.add (markerLabelBox (plot, x).expanded (1));
}

void SpectrumView::repaintChanges()
{
    for (const auto& r : takeChanges())
        repaint (r);
}

juce::RectangleList<int> SpectrumView::takeChanges()
{
    describeShown (next);
    // After the swap, shown holds this tick's state and next the previous one, which becomes the
    // scratch record on the following call, so the traces' buffers are reused.
    std::swap (shown, next);
    const auto& now = shown;
    const auto& before = next;
    // A new size, background or input colour affects every pixel, so the whole view is repainted.
    if (now.bounds != before.bounds || ! (now.background == before.background) || now.inputColour != before.inputColour)
        return getLocalBounds();

    // Compares each curve with its previous trace in bands of 112 px, with curveMargin reaching
    // past the points to cover stroke width and mitres.
    auto area = changedPolylineArea ({ { before.input, now.input }, { before.output, now.output } }, 0, spectrumCurveBands, curveMargin,
                                     LineDrawing::inBands);

    const SpectrumPlot plot (getLocalBounds());
    // A moved marker needs both positions repainted: the old one to erase the line, the new one to
    // draw it.
    if (now.markerX != before.markerX)
        for (const auto x : { before.markerX, now.markerX })
            if (x >= 0.0f)
                addMarkerArea (area, plot, x, false);
    // A voice whose position, strength or label changed repaints its old and its new area, each
    // with the label box only where that state carried a label.
    for (const auto& [old, current] : { std::pair { before.voiceA, now.voiceA }, std::pair { before.voiceB, now.voiceB } })
        if (! (old == current))
            for (const auto* voice : { &old, &current })
                if (voice->x >= 0.0f)
                    addMarkerArea (area, plot, voice->x, voice->labelled);

    // A label box 64 px wide can reach past the right edge; clipping keeps every rectangle inside
    // the view.
    area.clipTo (getLocalBounds());
    return area;
}

void SpectrumView::paint (juce::Graphics& g)
{
    const SpectrumPlot plot (getLocalBounds());
    // Invalidates the cached background only when the inputs it was drawn from have changed.
    if (const auto inputs = backgroundInputs(); ! (inputs == shownInputs))
    {
        shownInputs = inputs;
        background.invalidate();
    }
    background.drawWell (g, getLocalBounds(), [this, &plot] (juce::Graphics& layer) { paintBackground (layer, plot); });

    if (markerInRange (markerHz))
    {
        g.setColour (colours::textDim.withAlpha (0.8f));
        drawVerticalDashes (g, plot.xOf (markerHz), plot, 4.0f, 3.0f);
    }

    // Only the stronger voice carries a label, the first one on a tie.
    drawFrequencyMarker (g, plot, voiceAHz, voiceAStrength, voiceAStrength >= voiceBStrength);
    drawFrequencyMarker (g, plot, voiceBHz, voiceBStrength, voiceBStrength > voiceAStrength);

    // Curves are drawn last so they lie over the markers, the output slightly thicker over the
    // input.
    drawCurve (g, plot, inputDb, inputBinHz, inputColour, 1.4f);
    drawCurve (g, plot, outputDb, outputBinHz, colours::highlight, 1.6f);
}

void SpectrumView::paintBackground (juce::Graphics& g, const SpectrumPlot& plot)
{
    fillWell (g, getLocalBounds());
    g.setFont (labelFont);

    drawGrid (g, plot);
    drawProfileLine (g, plot);
    drawBand (g, plot);

    // The profile's directly reproduced band.
    const auto subLeft = plot.xOf (std::max (profile.lowHz, SpectrumPlot::lowHz));
    const auto subRight = plot.xOf (std::min (profile.subUpperHz, SpectrumPlot::highHz));
    // Both ends are clamped to the plot; when the profile's band lies wholly outside it, or its
    // low limit is at or above subUpperHz, subRight is not past subLeft and nothing is filled.
    if (subRight > subLeft)
    {
        g.setColour (colours::text.withAlpha (0.05f));
        g.fillRect (juce::Rectangle<float> (subLeft, plot.area.getY(), subRight - subLeft, plot.area.getHeight()));
    }
}

void SpectrumView::drawGrid (juce::Graphics& g, const SpectrumPlot& plot)
{
    const auto& p = plot.area;
    // Octave steps from 20 Hz; 1280 would lie beyond the 1 kHz right edge.
    for (const int hz : { 20, 40, 80, 160, 320, 640 })
    {
        const auto x = (int) plot.xOf ((float) hz);
        g.setColour (colours::grid);
        g.drawVerticalLine (x, p.getY(), p.getBottom());
        g.setColour (colours::textDim.withAlpha (0.7f));
        drawTextInClip (g, juce::String (hz), x + 2, (int) p.getBottom() - 12, 34, 12, juce::Justification::centredLeft, true);
    }

    for (const int db : { -72, -48, -24 })
    {
        // With bottomDb at -84, -24 dB sits 24/84 of the height down, about 29%.
        const auto y = (int) plot.yOf ((float) db);
        g.setColour (colours::grid);
        g.drawHorizontalLine (y, p.getX(), p.getRight());
        g.setColour (colours::textDim.withAlpha (0.5f));
        drawTextInClip (g, juce::String (db), (int) p.getX() + 2, y - 11, 30, 11, juce::Justification::centredLeft, true);
    }
}

void SpectrumView::drawProfileLine (juce::Graphics& g, const SpectrumPlot& plot)
{
    // The path member is reused between paints, so it is cleared before the new points.
    path.clear();
    const auto columns = (int) plot.area.getWidth();
    // One point every second column, starting a new subpath at column 0.
    for (int px = 0; px < columns; px += 2)
    {
        const juce::Point<float> point (plot.area.getX() + (float) px, plot.yOf (profileLineDb (plot.frequencyAtColumn (px), profile)));
        if (px == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }

    g.setColour (colours::referenceLine.withAlpha (0.55f));
    g.strokePath (path, juce::PathStrokeType (1.2f));
}

void SpectrumView::drawBand (juce::Graphics& g, const SpectrumPlot& plot)
{
    // The negated test also hides the band when its low edge is NaN.
    if (! showBand || ! (bandLowHz > 0.0f))
        return;

    const auto clampHz = [] (float hz) { return juce::jlimit (SpectrumPlot::lowHz, SpectrumPlot::highHz, hz); };
    const auto right = plot.area.getRight();
    const auto xl = plot.xOf (clampHz (bandLowHz));
    // An upper edge at or beyond 1 kHz runs to the plot's right edge instead of being clamped
    // through xOf.
    const auto xh = bandHighHz >= SpectrumPlot::highHz ? right : plot.xOf (clampHz (bandHighHz));
    // A NaN bandHighHz passes the comparison and jlimit unchanged, so xh would be NaN here.
    if (! std::isfinite (xh))
        return;

    g.setColour (colours::text.withAlpha (bandHighlighted ? 0.12f : 0.05f));
    g.fillRect (juce::Rectangle<float> (xl, plot.area.getY(), std::max (xh - xl, 0.0f), plot.area.getHeight()));

    g.setColour (colours::textDim.withAlpha (bandHighlighted ? 0.9f : 0.5f));
    drawVerticalDashes (g, xl, plot, 2.0f, 3.0f);
    // No right-hand dashes where the band reaches the plot's right edge.
    if (xh < right - 1.0f)
        drawVerticalDashes (g, xh, plot, 2.0f, 3.0f);
}

void SpectrumView::drawCurve (juce::Graphics& g, const SpectrumPlot& plot, const std::vector<float>& levelsDb, float binHz,
                              juce::Colour colour, float thickness)
{
    // traceCurve writes into the reused trace member, so once it has reached the plot width,
    // painting a curve allocates nothing.
    traceCurve (plot, levelsDb, binHz, trace);
    drawCurve (g, trace, colour, thickness);
}

void SpectrumView::drawCurve (juce::Graphics& g, const PolylineTrace& traceToDraw, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    strokeInBands (g, traceToDraw, thickness, curveMargin, 0, spectrumCurveBands, strokeScratch);
}

void SpectrumView::drawFrequencyMarker (juce::Graphics& g, const SpectrumPlot& plot, float hz, float strength, bool withLabel)
{
    if (! solidMarkerShown (hz, strength))
        return;

    const auto x = plot.xOf (hz);
    // Alpha grows with strength from 0.25: strength 0.5 gives 0.575, and strength 1 or more gives
    // 0.9.
    g.setColour (colours::accent.withAlpha (0.25f + 0.65f * juce::jmin (strength, 1.0f)));
    g.drawLine (x, plot.area.getY(), x, plot.area.getBottom(), 1.4f);

    if (withLabel)
    {
        g.setFont (labelFont);
        // Drawn in the same box takeChanges repaints for a labelled voice.
        drawTextInClip (g, fixedText (hz, 1) + " Hz", markerLabelBox (plot, x), juce::Justification::centredLeft, true);
    }
}
} // namespace korvath::ui
