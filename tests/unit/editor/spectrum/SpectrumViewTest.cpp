/*
 * Renders SpectrumView into snapshots and checks the pixels. An analysed tone must peak where
 * SpectrumPlot places its level, and curves without data must draw nothing. The regions returned
 * by takeChanges must cover every pixel that a change alters, while staying small for a single
 * tick's change. The view is fed the way the pages feed it, with level vectors, bin widths, a
 * marker and two voices set as public fields before each snapshot.
 */
#include "editor/look/Colours.h"
#include "editor/spectrum/SpectrumAnalyzer.h"
#include "editor/spectrum/SpectrumView.h"
#include "tests/unit/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvath::ui;

namespace
{
/** Topmost row in the columns around x whose pixel is at least as bright as the given level. */
int topmostBrightRow (const juce::Image& image, int x, float brightness)
{
    // Rows are scanned top down, so the first hit is the curve's highest point near x. Checking
    // the three columns x - 1 to x + 1 still catches a curve that crosses x at a slant. Returns -1
    // when nothing is bright enough.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getPixelAt (x + dx, y).getBrightness() >= brightness)
                return y;
    return -1;
}

// A curve on the plot's bottom edge straddles two pixel rows and shows dimmer than one inside the plot.
constexpr float curveOnTheEdge = 0.35f;

int brightPixels (const juce::Image& image, float brightness)
{
    // Counts the pixels at or above the brightness anywhere in the image; used to show that an
    // empty view draws no curve.
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getBrightness() >= brightness ? 1 : 0;
    return count;
}
} // namespace

TEST (SpectrumView, FullScaleSineAtABinCentreIsDrawnNearZeroDb)
{
    constexpr double viewRate = 48000.0;
    constexpr int bin = 10; // 58.6 Hz
    // The bin's centre frequency, so the tone falls on one bin and reads about 0 dB.
    const auto hz = bin * viewRate / SpectrumAnalyzer::size;

    SpectrumAnalyzer analyzer;
    std::vector<float> tone (SpectrumAnalyzer::size);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / viewRate);
    analyzer.push (tone.data(), (int) tone.size());
    analyzer.process (viewRate);

    SpectrumView view;
    view.setSize (512, 96);
    view.inputDb = analyzer.spectrumDb;
    view.inputBinHz = analyzer.binHz;
    const auto image = view.createComponentSnapshot (view.getLocalBounds());

    const SpectrumPlot plot (view.getLocalBounds());
    const auto x = juce::roundToInt (plot.xOf ((float) hz));
    const auto peakRow = topmostBrightRow (image, x, 0.6f);
    // The peak must be drawn between 0 dB and -1.5 dB, with a pixel of slack on either side for
    // rounding.
    EXPECT_GE (peakRow, (int) plot.yOf (0.0f) - 1);
    EXPECT_LE (peakRow, (int) plot.yOf (-1.5f) + 1);

    // Far from the tone the curve lies at the plot's bottom edge, at -84 dB.
    EXPECT_GE (topmostBrightRow (image, juce::roundToInt (plot.xOf (600.0f)), curveOnTheEdge), (int) plot.yOf (-84.0f) - 2);
}

TEST (SpectrumView, CurvesWithoutDataAreNotDrawn)
{
    SpectrumView view;
    view.setSize (400, 120);
    const auto empty = view.createComponentSnapshot (view.getLocalBounds());
    // A view with no levels set draws nothing as bright as a curve.
    EXPECT_EQ (brightPixels (empty, 0.6f), 0);

    // The monitor page's output curve while POST is off: an empty vector, or a bin width of 0.
    view.outputDb.assign (4096, -6.0f);
    // A bin width of 0 hides the curve even with a full vector of -6 dB levels.
    view.outputBinHz = 0.0f;
    EXPECT_TRUE (korvath::test::samePixels (view.createComponentSnapshot (view.getLocalBounds()), empty));

    // Before the first analysis run every bin reads -120 dB: the curve lies on the bottom edge.
    view.inputDb.assign (4096, -120.0f);
    view.inputBinHz = 48000.0f / 8192.0f;
    const auto floor = view.createComponentSnapshot (view.getLocalBounds());
    const SpectrumPlot plot (view.getLocalBounds());
    // Levels below -84 dB clamp to the plot's bottom edge, so the curve is still drawn there,
    // dimly along the edge, rather than missing.
    EXPECT_GE (topmostBrightRow (floor, 200, curveOnTheEdge), (int) plot.yOf (-84.0f) - 2);
}

TEST (SpectrumView, ChangesCoverEveryPixelATickMoves)
{
    // A live spectrum under two voices and the detected note's marker, as the pages show it.
    const auto base = [] (SpectrumView& view)
    {
        // A bump 40 dB high centred on bin 7, about 41 Hz at 5.86 Hz per bin, sits over a -70 dB
        // base that tilts down 0.05 dB per bin. The output runs 3 dB above the input, and the
        // marker and voice A sit at 41.2 Hz with voice B an octave up.
        view.inputBinHz = view.outputBinHz = 48000.0f / 8192.0f;
        view.inputDb.resize (512);
        view.outputDb.resize (512);
        for (size_t bin = 0; bin < view.inputDb.size(); ++bin)
        {
            view.inputDb[bin] = -70.0f + 40.0f * std::exp (-std::pow (((float) bin - 7.0f) / 2.0f, 2.0f)) - 0.05f * (float) bin;
            view.outputDb[bin] = view.inputDb[bin] + 3.0f;
        }
        view.markerHz = 41.2f;
        view.voiceAHz = 41.2f;
        view.voiceAStrength = 0.8f;
        view.voiceBHz = 82.4f;
        view.voiceBStrength = 0.4f;
    };

    struct Case
    {
        const char* name;
        std::function<void (SpectrumView&)> change;
        // Marks changes expected to repaint under an eighth of the view.
        bool small;
    };
    const Case cases[] {
        { "nothing changes", [] (SpectrumView&) {}, true },
        { "the labelled voice fades", [] (SpectrumView& v) { v.voiceAStrength = 0.6f; }, true },
        { "the other voice fades", [] (SpectrumView& v) { v.voiceBStrength = 0.3f; }, true },
        { "the voices swap their label", [] (SpectrumView& v) { v.voiceBStrength = 0.9f; }, true },
        { "a voice moves", [] (SpectrumView& v) { v.voiceAHz = 43.7f; }, true },
        { "the marker moves", [] (SpectrumView& v) { v.markerHz = 55.0f; }, true },
        { "one bin of the output rises", [] (SpectrumView& v) { v.outputDb[30] += 12.0f; }, true },
        { "the input curve changes colour", [] (SpectrumView& v) { v.inputColour = juce::Colours::red; }, false },
    };
    for (const auto& c : cases)
    {
        SpectrumView view;
        view.setSize (420, 180);
        base (view);
        // Discards the changes that setting up the base produced, so only the case's change is
        // collected.
        view.takeChanges();
        const auto before = view.createComponentSnapshot (view.getLocalBounds());
        c.change (view);
        const auto changes = view.takeChanges();
        const auto after = view.createComponentSnapshot (view.getLocalBounds());

        // Every pixel that differs between the two snapshots must lie in one of the returned
        // rectangles.
        int uncovered = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                uncovered += before.getPixelAt (x, y) != after.getPixelAt (x, y) && ! changes.containsPoint ({ x, y }) ? 1 : 0;
        EXPECT_EQ (uncovered, 0) << c.name;

        long repainted = 0;
        for (const auto& r : changes)
            repainted += (long) r.getWidth() * r.getHeight();
        // An eighth of 420 by 180 is 9450 pixels, summed over the rectangles so that overlaps
        // count twice. A colour change redraws the whole curve and is exempt.
        if (c.small)
        {
            EXPECT_LT (repainted * 8, 420L * 180L) << c.name << ": a tick's change repaints a small part of the view";
        }
    }
}
