/*
 * Draws a row of per-note waveform cells below a one-line header. setData and setOutput store the
 * latest snapshots and readouts, compare old with new, and repaint either only the changed cells
 * or the whole strip when the shared scale, the header or an option moved. paint goes through
 * paintStrip, which lays down the cached wells first. Then, for each cell that meets the clip, it
 * draws the name, the input outline, the matching output outline, a truncation mark and the level
 * text, and finally the dashed baseline. getScale is recomputed from stored state on every call,
 * so the repaint decisions and the painting always agree on one scale.
 */
#include "editor/monitor/NoteWaveformStrip.h"

#include "editor/look/ClippedText.h"
#include "editor/look/Colours.h"
#include "editor/look/DashedLines.h"
#include "editor/look/Drawing.h"
#include "editor/look/Fonts.h"
#include "editor/monitor/NoteEvaluation.h"

#include <utility>

namespace korvath::ui
{
NoteWaveformStrip::NoteWaveformStrip()
    : smallFont (bodyFont (8.5f, 0.0f)),
      nameFont (bodyFont (9.5f, 0.0f))
{
    // The component can be opaque because paintWells begins with a full background fill, which is
    // drawn over the local bounds before anything else.
    setOpaque (true);
}

void NoteWaveformStrip::setData (const monitor::NoteWaveformSnapshot& input, const std::array<float, numCells>& loudness,
                                 const std::array<float, numCells>& noteLevels, int newOctaveOffset, float newMedianDb,
                                 bool newHasBaseline, bool newHold)
{
    // A call with identical data returns before touching anything, so the page may push the same
    // data every tick without causing repaints; float arrays are compared exactly.
    const auto unchanged = strip::sameOutlines (inputSnapshot, input) && loudnessSone == loudness && noteLevelsDb == noteLevels
                        && octaveOffset == newOctaveOffset && medianDb == newMedianDb && hasBaseline == newHasBaseline
                        && hold == newHold;
    if (unchanged)
        return;

    // These inputs touch every cell at once: the octave names, the header text, the hold badge and
    // the horizontal spacing of points. A change in any of them forces a full repaint instead of
    // the per-cell path.
    const auto sharedChanged = octaveOffset != newOctaveOffset || hasBaseline != newHasBaseline || hold != newHold
                            || inputSnapshot.numPoints != input.numPoints;
    // The scale must be read before any field changes, because repaintCells compares it with the
    // scale of the new data.
    const auto scaleBefore = getScale();
    // Old input and loudness are kept for the per-cell comparison; the note levels and the median
    // need no old copy because they reach the cells only through the scale.
    const auto inputBefore = std::exchange (inputSnapshot, input);
    const auto loudnessBefore = std::exchange (loudnessSone, loudness);
    noteLevelsDb = noteLevels;
    octaveOffset = newOctaveOffset;
    medianDb = newMedianDb;
    hasBaseline = newHasBaseline;
    hold = newHold;
    if (sharedChanged)
        repaint();
    else
        repaintCells (scaleBefore, inputBefore, outputSnapshot, loudnessBefore);
}

void NoteWaveformStrip::setOutput (const monitor::NoteWaveformSnapshot& output, bool show)
{
    // Hidden outlines are not drawn: they are taken, with the choice, only when it turns them on.
    if (show == showOutput && (! show || strip::sameOutlines (outputSnapshot, output)))
        return;

    // Reached only when the visibility flips, or when it stays on and the outlines differ.
    const auto outputBefore = std::exchange (outputSnapshot, output);
    // Flipping visibility changes the input colour in every cell, so the whole strip repaints.
    if (std::exchange (showOutput, show) != show)
        repaint();
    else
        repaintCells (getScale(), inputSnapshot, outputBefore, loudnessSone);
}

void NoteWaveformStrip::setContrast (float newContrast)
{
    // Contrast shapes every deflection, the baseline height and the header text, so any change
    // repaints everything.
    if (std::exchange (contrast, newContrast) != newContrast)
        repaint();
}

juce::Rectangle<int> NoteWaveformStrip::cellWell (int index) const
{
    auto bounds = getLocalBounds();
    // The header height is capped at the strip's height, so a very short strip gives wells of zero
    // height rather than negative ones.
    bounds.removeFromTop (std::min (strip::headerHeight, bounds.getHeight()));
    const auto cells = strip::cellGeometry (bounds.getWidth());
    // Position and width are rounded to whole pixels. At width 400, the cell width is (400 - 7 *
    // 3) * 0.125 = 47.375, which rounds to 47, and cell 2 starts at round(2 * 50.375) = 101.
    return { juce::roundToInt (cells.x (index, (float) bounds.getX())), bounds.getY(), juce::roundToInt (cells.width), bounds.getHeight() };
}

juce::Rectangle<int> NoteWaveformStrip::cellArea (int index) const
{
    // Widened by 1 px on each side so that an invalidated cell also covers the frame drawn on its
    // well's edges.
    return cellWell (index).expanded (1, 0);
}

void NoteWaveformStrip::repaintCells (strip::Scale scaleBefore, const monitor::NoteWaveformSnapshot& inputBefore,
                                      const monitor::NoteWaveformSnapshot& outputBefore, const std::array<float, numCells>& loudnessBefore)
{
    const auto scale = getScale();
    // All cells share one scale, so a new full scale or a change in whether the baseline is drawn
    // moves every outline and needs a full repaint.
    if (scale.fullScale != scaleBefore.fullScale || scale.drawBaseline != scaleBefore.drawBaseline)
    {
        repaint();
        return;
    }

    for (int i = 0; i < numCells; ++i)
    {
        const auto cell = (size_t) i;
        // A cell repaints when its input outline or its loudness changed, or when its output
        // outline changed while output shows; a hidden output never triggers a repaint.
        if (! strip::sameOutline (inputBefore.slots[cell], inputSnapshot.slots[cell]) || loudnessBefore[cell] != loudnessSone[cell]
            || (showOutput && ! strip::sameOutline (outputBefore.slots[cell], outputSnapshot.slots[cell])))
            repaint (cellArea (i));
    }
}

strip::Scale NoteWaveformStrip::getScale() const
{
    // The peak-to-level ratio carries the session median, given in dB of band level, over to
    // sample amplitudes, so the baseline lands where a typical note's peak would.
    return strip::scaleFor (strip::snapshotPeak (inputSnapshot), medianDb, hasBaseline,
                            strip::typicalPeakToLevel (inputSnapshot, noteLevelsDb));
}

void NoteWaveformStrip::drawOutline (juce::Graphics& g, const monitor::NoteWaveformSlot& slot, float left, float cellWidth,
                                     int midY, float halfHeight, float fullScale)
{
    // Each point's line is snapped to the screen's pixel grid: a strip draws up to 2048 of them a
    // frame, and whole-pixel rectangles fill several times faster than anti-aliased ones.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Rounds in physical pixels: at a scale of 2, the value 10.3 becomes round(20.6) / 2 = 10.5.
    const auto snap = [pixelScale] (float v) { return std::round (v * pixelScale) / pixelScale; };

    // Points are spaced by the snapshot's points per slot, not by this slot's count, so a short
    // slot stops early instead of stretching; the max with 1 avoids a division by zero.
    const auto points = std::max (1, inputSnapshot.numPoints);
    const auto count = strip::readablePoints (slot, inputSnapshot.numPoints);

    for (int j = 0; j < count; ++j)
    {
        // Point j sits at the centre of its share of the cell, moved left by half a pixel so that
        // the 1 px wide rectangle is centred on it.
        const auto x = snap (left + cellWidth * ((float) j + 0.5f) / (float) points - 0.5f);
        // Screen y grows downward, so positive deflections are subtracted from the centre line.
        const auto yHigh = snap ((float) midY - strip::deflection (slot.maxValues[(size_t) j], fullScale, contrast) * halfHeight);
        const auto yLow = snap ((float) midY - strip::deflection (slot.minValues[(size_t) j], fullScale, contrast) * halfHeight);
        // Min and abs order the two edges whichever way round they came; equal edges give a
        // rectangle of zero height.
        g.fillRect (juce::Rectangle<float> (x, std::min (yHigh, yLow), 1.0f, std::abs (yLow - yHigh)));
    }
}

void NoteWaveformStrip::paint (juce::Graphics& g)
{
    paintStrip (g);
}

void NoteWaveformStrip::paintWells (juce::Graphics& g)
{
    g.fillAll (colours::background);
    for (int i = 0; i < numCells; ++i)
    {
        fillWell (g, cellWell (i));
        drawFrame (g, cellWell (i));
    }
}

void NoteWaveformStrip::paintStrip (juce::Graphics& g)
{
    // The cached wells and frames go down first; every text and outline that follows is drawn over
    // them.
    wells.draw (g, getLocalBounds(), [this] (juce::Graphics& layer) { paintWells (layer); });

    auto bounds = getLocalBounds();
    // Split the same way as in cellWell, so the text positions and the well positions agree.
    const auto header = bounds.removeFromTop (std::min (strip::headerHeight, bounds.getHeight()));

    g.setColour (colours::textDim);
    g.setFont (smallFont);
    drawTextInClip (g, strip::headerText (hasBaseline, contrast), header, juce::Justification::centredLeft, true);

    if (hold)
    {
        // The badge is 48 px wide at the header's right, narrowed to the header's width and never
        // negative, and inset by 1 px at the top and bottom.
        const auto badgeWidth = std::max (0, std::min (48, header.getWidth()));
        drawBadge (g, { header.getRight() - badgeWidth, header.getY() + 1, badgeWidth, std::max (0, header.getHeight() - 2) }, "Hold");
    }

    // The scale is read once per paint, so every cell drawn in this pass shares it.
    const auto scale = getScale();
    const auto cells = strip::cellGeometry (bounds.getWidth());
    const auto midY = strip::centreY (bounds);
    const auto hh = strip::halfHeight (bounds);
    const auto y = bounds.getY();
    const auto h = bounds.getHeight();

    for (int i = 0; i < numCells; ++i)
    {
        const auto cx = cells.x (i, (float) bounds.getX());
        const auto cw = cells.width;
        // A repaint of other cells draws nothing of this one.
        if (! g.clipRegionIntersects (cellArea (i)))
            continue;

        const auto& slot = inputSnapshot.slots[(size_t) i];
        // An inactive slot shows only a dim mark centred in its well, with no name, outline or
        // readout.
        if (! slot.active)
        {
            g.setColour (colours::textDim.withAlpha (0.4f));
            g.setFont (nameFont);
            drawTextInClip (g, juce::String::fromUTF8 ("\xe2\x80\x94"), cellWell (i), juce::Justification::centred, true);
            continue;
        }

        // Leaves a 3 px inset on each side for the name and the level text; cells narrower than 6
        // px get a text width of 0.
        const auto textWidth = (int) std::max (cw - 6.0f, 0.0f);
        g.setColour (colours::text);
        g.setFont (nameFont);
        // The name takes the top 13 px of the cell.
        drawTextInClip (g, noteName (slot.note, octaveOffset), (int) cx + 3, y, textWidth, 13, juce::Justification::centredLeft, true);

        // While output shows, the input is dimmed so that the output, drawn in full text colour,
        // reads on top of it.
        g.setColour (showOutput ? colours::textDim.withAlpha (0.4f) : colours::textDim);
        drawOutline (g, slot, cx, cw, midY, hh, scale.fullScale);

        // Only the same note's output is drawn over an input outline.
        if (const auto& output = outputSnapshot.slots[(size_t) i]; showOutput && strip::outputBelongsToInput (slot, output))
        {
            g.setColour (colours::text);
            drawOutline (g, output, cx, cw, midY, hh, scale.fullScale);
        }

        if (slot.truncated)
        {
            g.setColour (colours::emphasis);
            g.fillRect (juce::Rectangle<float> (cx + cw - 2.0f, (float) (y + 14), 2.0f, (float) std::max (0, h - 28)));
        }

        // The level text takes the bottom 13 px, or the whole height when the strip is shorter
        // than that.
        const auto textHeight = std::min (h, 13);
        g.setColour (colours::textDim);
        g.setFont (smallFont);
        drawTextInClip (g, strip::levelText (strip::slotPeak (slot, inputSnapshot.numPoints), loudnessSone[(size_t) i]),
                    (int) cx + 3, y + h - textHeight, textWidth, std::max (0, textHeight), juce::Justification::centredLeft, true);
    }

    if (scale.drawBaseline)
    {
        // The baseline sits where a value at 0.4 of full scale deflects to, which is 0.4 raised to
        // the contrast; at contrast 2 that is 0.16 of the half height, matching deflection().
        const auto baselineY = (float) midY - strip::baselineFraction (contrast) * hh;
        g.setColour (colours::referenceLine.withAlpha (0.9f));
        drawDashedHorizontalLine (g, baselineY, 0.0f, (float) getWidth(), 4.0f, 3.0f);
    }
}
} // namespace korvath::ui
