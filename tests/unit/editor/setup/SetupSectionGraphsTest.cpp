/*
 * Paints each setup-section graph alone into an image and checks its pixels. It covers the off
 * messages, the saturator curve and bars, the compressor's dot, the width bar, the harmonic bars,
 * the presence cut curve and the spectrum curve, and it checks that each graph's changed-area list
 * covers every pixel a tick repaints. paintGraph gives every test the same ground and margin.
 * countPixels, matchingRows and matchingColumns then measure colour families (teal for the accent,
 * bright for text and strokes) inside boxes worked out from the same 400 by 118 rectangle the
 * painters receive. The graph tests' boxes start from that rectangle less a 13-pixel top row,
 * mirroring the painters' layout, so a change to the painters' geometry must be matched here.
 */
#include "editor/look/Colours.h"
#include "editor/look/Fonts.h"
#include "editor/setup/SetupSectionGraphs.h"
#include "editor/setup/SetupTexts.h"
#include "editor/spectrum/SpectrumPlot.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace korvath::ui::setup_section_graphs_test
{
using RectI = juce::Rectangle<int>;

/** A graph painted alone into an image a little larger than it, over the page background. */
template <typename Paint>
juce::Image paintGraph (RectI graph, Paint&& paint)
{
    // The image reaches 8 px past the graph's right and bottom edges, so strokes spilling over an
    // edge still land in pixels. With graph {10, 10, 400, 118} it is 418 by 136. The true clears
    // it first, and the fill then gives every test the page's own ground.
    juce::Image image (juce::Image::ARGB, graph.getRight() + 8, graph.getBottom() + 8, true);
    juce::Graphics g (image);
    g.fillAll (colours::background);
    // The painter receives the rectangle in image coordinates, so boxes derived from the same
    // rectangle line up with what was drawn.
    paint (g, graph);
    return image;
}

/** Pixels of a colour family in a box: accent is the only teal in the palette. */
static int countPixels (const juce::Image& image, RectI box, const std::function<bool (juce::Colour)>& matches)
{
    int count = 0;
    // Scans rows [getY, getBottom) and columns [getX, getRight); an empty box gives 0.
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            count += matches (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

static bool isTeal (juce::Colour c)
{
    // Green and blue must each exceed red by more than 40 of 255: (20, 180, 170) passes, while any
    // grey, including white, fails. Every no-teal check uses this same margin.
    return c.getGreen() > c.getRed() + 40 && c.getBlue() > c.getRed() + 40;
}

using PixelTest = std::function<bool (juce::Colour)>;

static bool isBright (juce::Colour c)
{
    // Brightness is the largest channel over 255, so any pixel with a channel above about 64
    // counts; this picks message text out of the ground.
    return c.getBrightness() > 0.25f;
}

/** The first and last row (or column) inside a box that hold a matching pixel, or {-1, -1}. */
static std::pair<int, int> matchingSpan (const juce::Image& image, RectI box, const PixelTest& matches, bool rows)
{
    // -1 means no match yet; if nothing matches both stay -1, which the harmonics test turns into
    // a height of 0.
    int first = -1, last = -1;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
            {
                const auto at = rows ? y : x;
                // The scan goes row by row, so for rows the first hit is already the smallest y.
                // For columns a later row can hit further left, so jmin keeps the leftmost.
                first = first < 0 ? at : juce::jmin (first, at);
                last = juce::jmax (last, at);
            }
    return { first, last };
}

static std::pair<int, int> matchingRows (const juce::Image& image, RectI box, const PixelTest& matches)
{
    return matchingSpan (image, box, matches, true);
}

static std::pair<int, int> matchingColumns (const juce::Image& image, RectI box, const PixelTest& matches)
{
    return matchingSpan (image, box, matches, false);
}

// Shared graph at (10, 10); trimming its 13-pixel title row leaves the area (10, 23, 400, 105) the
// tests measure in.
const RectI graph { 10, 10, 400, 118 };

TEST (SetupSectionGraphs, EveryGraphOffShowsItsMessageCentredAndNoLiveDrawing)
{
    // Each case pairs the text a graph shows when off or empty with the box the test expects it
    // centred in.
    struct Case { const char* message; std::function<void (juce::Graphics&, RectI)> paint; RectI box; };
    const auto area = graph.withTrimmedTop (13);
    // Presence's box is max(40, 105 × 55 / 100) = 57 px tall. Comp's box splits into the left 150
    // px and a history box from 156 px in (x 166, width 244). Both comp cases paint the same
    // default graph, so one paint must show both messages.
    const Case cases[] {
        { "HARM off - turn Harm on in the top bar", [] (auto& g, auto r) { paintHarmonicsGraph (g, r, {}); }, area },
        { "SAT off - turn Sat on in the top bar", [] (auto& g, auto r) { paintSaturatorGraph (g, r, {}); }, area },
        { "cut curve appears here after Apply", [] (auto& g, auto r) { paintPresenceGraph (g, r, {}); },
          area.withHeight (juce::jmax (40, area.getHeight() * 55 / 100)) },
        { "off", [] (auto& g, auto r) { paintCompGraph (g, r, {}); }, area.withWidth (150) },
        { "fill history", [] (auto& g, auto r) { paintCompGraph (g, r, {}); }, area.withTrimmedLeft (156) },
        { "L / R width meter", [] (auto& g, auto r) { paintWideGraph (g, r, {}); }, area },
    };
    // Each case is painted, saved as off-<message> when a snapshot folder is set, then measured.
    for (const auto& c : cases)
    {
        const auto image = paintGraph (graph, c.paint);
        test::saveSnapshot (image, juce::String ("off-") + c.message);
        // An off or empty graph draws no accent anywhere in the graph rectangle.
        EXPECT_EQ (countPixels (image, graph, isTeal), 0) << c.message;

        // The message's pixels span its own width, centred in its box, in the middle rows.
        const auto band = c.box.withSizeKeepingCentre (c.box.getWidth() - 4, 8);
        // Only an 8-pixel band round the box's vertical centre, 2 px in from each side, is read,
        // so borders and the title row don't widen the span.
        const auto [left, right] = matchingColumns (image, band, isBright);
        const auto width = (float) bodyFont (9.5f, 0.0f).getStringWidth (c.message);
        // The span right - left + 1 must match the string's width in the 9.5 pt body font within 3
        // px. Its centre (left + right + 1) / 2 must match the box's centre within 2.5 px. For
        // example, columns 100 to 199 give width 100 and centre 150.
        EXPECT_NEAR ((float) (right - left + 1), width, 3.0f) << c.message;
        EXPECT_NEAR ((float) (left + right + 1) / 2.0f, (float) c.box.getCentreX(), 2.5f) << c.message;
    }
}

TEST (SetupSectionGraphs, SaturatorTapeCurveAtAmountZeroSpans92PercentOfItsPlot)
{
    SaturatorGraph sat;
    sat.on = true;
    // Both on and processing are set; with the defaults, the off test above sees no teal.
    sat.processing = true;
    sat.preview.update (2, SaturatorPreview::driveForAmount (0.0f));
    const auto image = paintGraph (graph, [&] (auto& g, auto r) { paintSaturatorGraph (g, r, sat); });
    test::saveSnapshot (image, "sat-tape");

    const auto area = graph.withTrimmedTop (13);
    // Mirrors the painter's split: the bars take a third of the area capped at 86 px, so min(133,
    // 86) = 86. After a 6-px inset the plot is (16, 29, 302, 93).
    const auto barsWidth = juce::jmin (area.getWidth() / 3, 86);
    const RectI plot (area.getX() + 6, area.getY() + 6, area.getWidth() - barsWidth - 12, area.getHeight() - 12);
    // Trimming 2 px off each side keeps the plot's left and right edges out of the scan.
    const auto [top, bottom] = matchingRows (image, plot.withTrimmedLeft (2).withTrimmedRight (2), isTeal);
    // The curve's highest to lowest teal must span 0.92 × 93 ≈ 85.6 rows within 3. It must centre
    // on the plot's centre row 75 within 1.5.
    const auto expected = 0.92f * (float) plot.getHeight();
    EXPECT_NEAR ((float) (bottom - top), expected, 3.0f);
    EXPECT_NEAR ((float) (top + bottom) / 2.0f, (float) plot.getCentreY(), 1.5f);

    // Tape is odd: only the 3f and 5f bars stand; the even ones are 60 dB or more down.
    const auto slot = (float) (barsWidth - 8) / 5.0f;
    const auto barsLeft = (float) (area.getRight() - barsWidth + 4);
    for (int k = 0; k < 5; ++k)
    {
        // Each bar box starts 2 px into its slot, is 15 - 4 = 11 px wide and stops 16 px short of
        // the area's height.
        const RectI bar ((int) (barsLeft + (float) k * slot + 2.0f), area.getY(), (int) slot - 4, area.getHeight() - 16);
        // k 1 and 3 are the 3f and 5f bars and must show teal; the others must show none.
        EXPECT_EQ (countPixels (image, bar, isTeal) > 0, k == 1 || k == 3) << k + 2 << "f";
    }
}

TEST (SetupSectionGraphs, CompressorDotSitsAtLevelAndLevelPlusGain)
{
    CompGraph comp;
    comp.on = true;
    // At amount 100, with detector and level both at -30 dB and 6 dB of gain, the dot belongs at
    // -30 across and -24 up.
    comp.amountPercent = 100.0f;
    comp.detectorDb = -30.0f;
    comp.levelDb = -30.0f;
    comp.gainDb = 6.0f;
    const auto image = paintGraph (graph, [&] (auto& g, auto r) { paintCompGraph (g, r, comp); });
    test::saveSnapshot (image, "comp");

    // The transfer plot is the left 150 px of the area inset by 4: (14, 27, 142, 97). Both axes
    // are read as 60 dB wide. Level -30 sits 30 of 60 across (x = 85), and level plus gain -24
    // sits 36 of 60 up (y ≈ 65.8).
    const auto plot = graph.withTrimmedTop (13).withWidth (150).toFloat().reduced (4.0f);
    const auto x = plot.getX() + plot.getWidth() * 30.0f / 60.0f;
    const auto y = plot.getBottom() - plot.getHeight() * 36.0f / 60.0f;
    // The dot's centre pixel must be within 24 per channel of accent.
    EXPECT_TRUE (test::sameColour (image.getPixelAt ((int) x, (int) y), colours::accent, 24));
    // The 8 by 8 box round it must hold more than 16 teal pixels, so a single stray pixel can't
    // pass.
    EXPECT_GT (countPixels (image, RectI ((int) x - 4, (int) y - 4, 8, 8), isTeal), 16);

    // At -70 dB the level is below the 60 dB span, and no teal at all is drawn, not even a dot
    // pinned to the edge.
    comp.levelDb = -70.0f;
    const auto quiet = paintGraph (graph, [&] (auto& g, auto r) { paintCompGraph (g, r, comp); });
    EXPECT_EQ (countPixels (quiet, graph, isTeal), 0) << "no dot at -70 dB";
}

TEST (SetupSectionGraphs, WidthBarIsEmptyAtCorrelationOneAndFullAtZero)
{
    const auto area = graph.withTrimmedTop (13);
    // barY = 23 + 8 + (105 - 16) / 2 = 75, the bar's middle row.
    const auto barY = area.getY() + 8 + (area.getHeight() - 16) / 2;
    const auto paintWidth = [&] (float correlation)
    {
        WideGraph wide;
        wide.on = true;
        wide.correlation = correlation;
        return paintGraph (graph, [&] (auto& g, auto r) { paintWideGraph (g, r, wide); });
    };
    // Brightness above 0.7, stricter than isBright's 0.25.
    const auto bright = [] (juce::Colour c) { return c.getBrightness() > 0.7f; };
    // Both halves of the bar's middle row, clear of the centre tick and the L and R marks.
    const auto row = RectI (area.getX() + 20, barY, area.getWidth() - 40, 1);
    // The row is (30, 75, 360, 1). Each half is 177 px wide, leaving x 207 to 212 unread round the
    // centre.
    const auto leftHalf = row.withTrimmedRight (row.getWidth() / 2 + 3);
    const auto rightHalf = row.withTrimmedLeft (row.getWidth() / 2 + 3);

    const auto empty = paintWidth (1.0f);
    // At correlation 1 the bar is empty: no bright pixel in either half.
    EXPECT_EQ (countPixels (empty, leftHalf, bright) + countPixels (empty, rightHalf, bright), 0);
    // The bar's left end shows the control colour within 4.
    EXPECT_TRUE (test::sameColour (empty.getPixelAt (row.getX(), barY), colours::control, 4));

    // Correlation 0 fills the bar, and -0.5 must fill it no further, so values below 0 read as
    // full.
    for (auto correlation : { 0.0f, -0.5f })
    {
        const auto full = paintWidth (correlation);
        test::saveSnapshot (full, "wide-full");
        // Every pixel of each half must be bright.
        EXPECT_EQ (countPixels (full, leftHalf, bright), leftHalf.getWidth()) << correlation;
        EXPECT_EQ (countPixels (full, rightHalf, bright), rightHalf.getWidth()) << correlation;
    }
}

TEST (SetupSectionGraphs, HarmonicBarsSkipInaudibleAndOutOfRangeBandsAndStandAtLeast15Percent)
{
    HarmonicsGraph harm;
    harm.on = true;
    harm.ui.active = true;
    harm.ui.fundamentalHz = 50.0f;
    // Seven bands. 1200 Hz and 15 Hz lie outside the plot's range, 150 Hz is faint, 300 Hz is just
    // under 1e-5 and 350 Hz is NaN.
    harm.ui.bandHz = { 100.0f, 150.0f, 200.0f, 1200.0f, 15.0f, 300.0f, 350.0f };
    harm.ui.bandLevel = { 1.0f, 0.001f, 0.5f, 1.0f, 1.0f, 0.5e-5f, std::nanf ("") };
    const auto image = paintGraph (graph, [&] (auto& g, auto r) { paintHarmonicsGraph (g, r, harm); });
    test::saveSnapshot (image, "harm");

    // The plot is (14, 27, 392, 97).
    const auto plot = graph.withTrimmedTop (13).toFloat().reduced (4.0f);
    const auto barRows = [&] (float hz)
    {
        const auto x = (int) logFrequencyX (plot, hz);
        // Reads a 3-px column centred on the band's x, starting 10 px below the plot top so the
        // labels above the bars are not read.
        return matchingRows (image, RectI (x - 1, (int) plot.getY() + 10, 3, (int) plot.getHeight() - 10), isTeal);
    };
    // No teal gives (-1, -1) and so height 0; otherwise the height counts rows top to bottom
    // inclusive.
    const auto height = [&] (float hz) { const auto [top, bottom] = barRows (hz); return top < 0 ? 0 : bottom - top + 1; };

    // Level 1 fills the whole scanned height, 97 - 10 = 87 rows.
    EXPECT_NEAR ((float) height (100.0f), plot.getHeight() - 10.0f, 2.0f) << "the loudest band, under its label";
    // Level 0.001 still stands at the 15 % floor, 0.15 × 97 ≈ 14.6 rows, instead of vanishing.
    EXPECT_NEAR ((float) height (150.0f), 0.15f * plot.getHeight(), 2.0f) << "a faint band stands at 15 %";
    // Level 0.5 stands at half the plot, about 48.5 rows.
    EXPECT_NEAR ((float) height (200.0f), 0.5f * plot.getHeight(), 2.0f);
    EXPECT_EQ (height (300.0f), 0) << "below 1e-5";
    EXPECT_EQ (height (350.0f), 0) << "not a number";
    // A 4-px strip across the plot's right edge, from x 404, must hold no teal: the 1200 Hz band
    // shows nowhere there.
    EXPECT_EQ (countPixels (image, RectI ((int) plot.getRight() - 2, (int) plot.getY(), 4, (int) plot.getHeight()), isTeal), 0)
        << "nothing beyond 1000 Hz";
}

TEST (SetupSectionGraphs, CutCurveLiesOnTheTopEdgeAtAmountZeroAndTheBottomAtAFull3DbCut)
{
    // The curve box is the area's top max(40, 105 × 55 / 100) = 57 px. Inset by 3, its plot is
    // (13, 26, 394, 51).
    const auto curveBox = graph.withTrimmedTop (13).withHeight (juce::jmax (40, (graph.getHeight() - 13) * 55 / 100));
    const auto plot = curveBox.reduced (3);
    const auto rowsOfDashes = [&] (float amount)
    {
        PresenceGraph eq;
        eq.on = true;
        eq.cutCurveValid = true;
        // Every cut value is 3 dB, so only the amount moves the line.
        eq.cutDb.fill (3.0f);
        eq.amountPercent = amount;
        const auto image = paintGraph (graph, [&] (auto& g, auto r) { paintPresenceGraph (g, r, eq); });
        test::saveSnapshot (image, "eq-cut-" + juce::String (amount));
        // The dashes are textDim; look between the 160 and 320 Hz marks, clear of every grid text.
        return matchingRows (image, RectI (plot.getX() + 244, plot.getY() - 1, 30, plot.getHeight() + 2),
                             [] (juce::Colour c) { return c.getBrightness() > 0.3f; });
    };

    // At amount 0 the dashes sit on the plot's top row 26 within 1 px and are at most 3 rows
    // thick.
    const auto flat = rowsOfDashes (0.0f);
    EXPECT_LE (std::abs (flat.first - plot.getY()), 1);
    EXPECT_LE (flat.second - flat.first, 2);
    // At amount 100 the 3 dB cut puts them on the bottom row 77, still a flat line.
    const auto deep = rowsOfDashes (100.0f);
    EXPECT_LE (std::abs (deep.second - plot.getBottom()), 1);
    EXPECT_LE (deep.second - deep.first, 2);
}

TEST (SetupSectionGraphs, SpectrumCurveDrawsNothingWithoutBinsOrBinWidth)
{
    // An empty bin list, and a flat list of 4096 bins at -42 dB.
    const std::vector<float> none;
    const std::vector<float> flat (4096, -42.0f);
    const auto plot = juce::Rectangle<float> (10.0f, 10.0f, 200.0f, 84.0f);
    const auto draw = [&] (const std::vector<float>& levels, float binHz)
    {
        return paintGraph ({ 10, 10, 200, 84 }, [&] (auto& g, auto) { drawSpectrumCurve (g, plot, levels, binHz, juce::Colours::white); });
    };
    const auto white = [] (juce::Colour c) { return c.getBrightness() > 0.3f; };
    // No bins, or a bin width of 0, must draw nothing.
    EXPECT_EQ (countPixels (draw (none, 5.86f), { 0, 0, 220, 104 }, white), 0);
    EXPECT_EQ (countPixels (draw (flat, 0.0f), { 0, 0, 220, 104 }, white), 0);
    // With 5.86 Hz bins the flat list draws across rows 51 and 52, halfway down the 84-px plot
    // that starts at y 10. More than 150 of those 400 pixels must be lit.
    EXPECT_GT (countPixels (draw (flat, 5.86f), { 10, 51, 200, 2 }, white), 150) << "-42 dB halfway down";
}
/** Whether every pixel in which one tick's picture of a graph differs from the next tick's lies in
    the graph's changes: a pixel outside them is never repainted and would stay stale. */
template <typename Graph, typename Paint>
static bool changesCoverEveryMovedPixel (RectI area, const Graph& before, const Graph& after, const juce::RectangleList<int>& changes, Paint&& paint)
{
    // Both pictures use the same area and margin, so a coordinate means the same pixel in each and
    // in changes.
    const auto shown = paintGraph (area, [&] (auto& g, auto r) { paint (g, r, before); });
    const auto next = paintGraph (area, [&] (auto& g, auto r) { paint (g, r, after); });
    for (int y = 0; y < next.getHeight(); ++y)
        for (int x = 0; x < next.getWidth(); ++x)
            if (shown.getPixelAt (x, y) != next.getPixelAt (x, y) && ! changes.containsPoint ({ x, y }))
                return false;
    return true;
}

TEST (SetupSectionGraphs, ChangedAreasCoverEveryPixelATickMoves)
{
    // The base state has a history ramp of 0 to 8 dB repeating every 9 entries, so scrolling by
    // one moves every point.
    CompGraph still;
    still.on = true;
    still.amountPercent = 60.0f;
    still.detectorDb = -24.0f;
    still.levelDb = -24.0f;
    for (size_t i = 0; i < still.fillHistoryDb.size(); ++i)
        still.fillHistoryDb[i] = (float) (i % 9);

    struct Case
    {
        const char* name;
        std::function<void (CompGraph&)> change;
    };
    const Case cases[] {
        { "no change", [] (CompGraph&) {} },
        { "one history point rises", [] (CompGraph& c) { c.fillHistoryDb[40] = 9.0f; } },
        { "the history scrolls by one", [] (CompGraph& c) { c.fillHistoryIndex = 1; } },
        { "the level and gain move", [] (CompGraph& c) { c.levelDb = -12.0f; c.gainDb = 3.0f; } },
        { "the gain's figure changes", [] (CompGraph& c) { c.gainDb = 0.4f; } },
        { "the floor moves", [] (CompGraph& c) { c.detectorDb = -31.0f; } },
        { "the floor creeps", [] (CompGraph& c) { c.detectorDb = -24.03f; } },
        { "switched off", [] (CompGraph& c) { c.on = false; } },
    };
    const auto paintComp = [] (juce::Graphics& g, RectI r, const CompGraph& c) { paintCompGraph (g, r, c); };
    for (const auto& c : cases)
    {
        // Each case changes a copy of the base state, so every case is measured against the same
        // picture.
        auto next = still;
        c.change (next);
        // Each state's history is traced into its own PolylineTrace. compGraphChanges then takes
        // both traces beside both states.
        PolylineTrace historyBefore, historyAfter;
        traceCompHistory (graph, still, historyBefore);
        traceCompHistory (graph, next, historyAfter);
        const auto changes = compGraphChanges (graph, still, historyBefore, next, historyAfter);
        EXPECT_TRUE (changesCoverEveryMovedPixel (graph, still, next, changes, paintComp)) << c.name;
        if (std::string (c.name) == "no change")
        {
            // An unchanged graph must give no areas at all, so a still tick repaints nothing.
            EXPECT_TRUE (changes.isEmpty());
        }
        // A floor that creeps, as on most ticks, repaints the curve where it moved, not the whole plot.
        if (std::string (c.name) == "the floor creeps")
        {
            auto transfer = changes;
            // Keeps only the part of the change list over the transfer plot, the left 150 px under
            // the title row.
            transfer.clipTo (graph.withTrimmedTop (13).withWidth (150));
            long pixels = 0;
            for (const auto& r : transfer)
                pixels += (long) r.getWidth() * r.getHeight();
            // The repaint there must stay below half of 150 × 105, that is under 7875 pixels.
            EXPECT_LT (pixels, 150L * (graph.getHeight() - 13) / 2);
        }
        // A figure near the row's end repaints the row from there on, not the words before it.
        if (std::string (c.name) == "the gain's figure changes")
        {
            // The left half of the title row, (10, 10, 200, 13), must be untouched.
            EXPECT_FALSE (changes.intersectsRectangle ({ graph.getX(), graph.getY(), graph.getWidth() / 2, 13 }));
        }
    }

    // The harmonics graph's bars and fundamental line, and the widener's meter.
    HarmonicsGraph harm;
    harm.on = true;
    harm.ui.active = true;
    harm.ui.fundamentalHz = 55.0f;
    // Bands at 110, 165, 220 Hz and upward, with levels 0.5, 0.25, 0.167 and falling.
    for (size_t i = 0; i < harm.ui.bandHz.size(); ++i)
    {
        harm.ui.bandHz[i] = 55.0f * (float) (i + 2);
        harm.ui.bandLevel[i] = 0.5f / (float) (i + 1);
    }
    const auto paintHarm = [] (juce::Graphics& g, RectI r, const HarmonicsGraph& h) { paintHarmonicsGraph (g, r, h); };
    // Each change starts from the same base state. The cases are a band dropping to 0.05, the same
    // band rising to 0.5, the first band rising, the whole series moving with a new fundamental,
    // and the graph switching off.
    for (const auto& change : std::initializer_list<std::function<void (HarmonicsGraph&)>> {
             [] (HarmonicsGraph& h) { h.ui.bandLevel[1] = 0.05f; },
             [] (HarmonicsGraph& h) { h.ui.bandLevel[1] = 0.5f; },
             [] (HarmonicsGraph& h) { h.ui.bandLevel[0] = 0.9f; },
             [] (HarmonicsGraph& h) { h.ui.fundamentalHz = 61.7f; for (size_t i = 0; i < h.ui.bandHz.size(); ++i) h.ui.bandHz[i] = 61.7f * (float) (i + 2); },
             [] (HarmonicsGraph& h) { h.on = false; } })
    {
        auto next = harm;
        change (next);
        EXPECT_TRUE (changesCoverEveryMovedPixel (graph, harm, next, harmonicsGraphChanges (graph, harm, next), paintHarm));
    }

    WideGraph wide;
    wide.on = true;
    wide.correlation = 0.8f;
    wide.splitHz = 120.0f;
    auto wider = wide;
    wider.correlation = 0.3f;
    const auto paintWide = [] (juce::Graphics& g, RectI r, const WideGraph& w) { paintWideGraph (g, r, w); };
    // Correlation moving from 0.8 to 0.3 changes the meter; its change list must cover every pixel
    // that moved.
    EXPECT_TRUE (changesCoverEveryMovedPixel (graph, wide, wider, wideGraphChanges (graph, wide, wider), paintWide));
}

} // namespace korvath::ui::setup_section_graphs_test
