#pragma once

#include "editor/look/CachedLayer.h"
#include "editor/look/Colours.h"
#include "editor/look/PolylineChanges.h"
#include "editor/spectrum/SpectrumPlot.h"
#include "engine/records/PlaybackProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace korvath::ui
{
/** Up to two spectra on a 20 Hz to 1 kHz log axis over a level grid, with the playback profile and,
    where a page sets them, a highlighted band, a dashed marker and two solid voice markers.
    The owning page writes the members and then calls repaintChanges (or repaint). */
class SpectrumView : public juce::Component
{
public:
    SpectrumView();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Repaints what the members now show differently from what the view shows: the curves where
        they moved, the markers where they moved or changed, all of it when the profile, the band or
        the colours changed. A spectrum that moves on every tick repaints the stretches of its curve
        that moved rather than the whole plot. */
    void repaintChanges();

    /** What repaintChanges repaints: records what the members show now and returns where that
        differs from the previous record (all of the view when the background or colours changed). */
    juce::RectangleList<int> takeChanges();

    std::vector<float> inputDb;
    std::vector<float> outputDb;
    float inputBinHz = 0.0f;
    float outputBinHz = 0.0f;
    juce::Colour inputColour = colours::text.withAlpha (0.85f);
    dsp::PlaybackProfile profile { 35.0f, 18.0f, 80.0f };
    bool showBand = false;
    bool bandHighlighted = false;
    float bandLowHz = 0.0f;
    float bandHighHz = 0.0f;
    float markerHz = 0.0f;
    float voiceAHz = 0.0f;
    float voiceAStrength = 0.0f;
    float voiceBHz = 0.0f;
    float voiceBStrength = 0.0f;

private:
    /** What the background layer shows besides the size: the profile and the band. */
    struct BackgroundInputs
    {
        dsp::PlaybackProfile profile;
        bool showBand, bandHighlighted;
        float bandLowHz, bandHighHz;

        bool operator== (const BackgroundInputs& other) const noexcept;
    };

    BackgroundInputs backgroundInputs() const noexcept;

    /** What one paint shows, as far as repaintChanges tells one from another. */
    struct Shown
    {
        juce::Rectangle<int> bounds;
        BackgroundInputs background {};
        juce::Colour inputColour;
        PolylineTrace input, output;
        float markerX = -1.0f;
        struct Voice
        {
            float x = -1.0f, strength = 0.0f;
            bool labelled = false;
            bool operator== (const Voice& other) const noexcept;
        } voiceA, voiceB;
    };

    /** Fills in what the members show now, reusing the record's memory. */
    void describeShown (Shown& record) const;
    /** The y of a spectrum's curve at each pixel column; none for an empty spectrum or a bin width of 0 or less. */
    void traceCurve (const SpectrumPlot& plot, const std::vector<float>& levelsDb, float binHz, PolylineTrace& trace) const;
    /** Adds the column a marker line takes over the plot's height and, for a labelled one, its label's box. */
    void addMarkerArea (juce::RectangleList<int>& area, const SpectrumPlot& plot, float x, bool labelled) const;
    void paintBackground (juce::Graphics& g, const SpectrumPlot& plot);
    void drawGrid (juce::Graphics& g, const SpectrumPlot& plot);
    void drawProfileLine (juce::Graphics& g, const SpectrumPlot& plot);
    void drawBand (juce::Graphics& g, const SpectrumPlot& plot);

    /** One spectrum, one point per pixel column; nothing for an empty vector or a bin width of 0 or less. */
    void drawCurve (juce::Graphics& g, const SpectrumPlot& plot, const std::vector<float>& levelsDb, float binHz,
                    juce::Colour colour, float thickness);
    void drawCurve (juce::Graphics& g, const PolylineTrace& traceToDraw, juce::Colour colour, float thickness);

    /** A solid marker of the given strength (0..1), with its frequency written beside it when labelled. */
    void drawFrequencyMarker (juce::Graphics& g, const SpectrumPlot& plot, float hz, float strength, bool withLabel);

    // Built once: a font made anew for each text costs more than drawing the text.
    const juce::Font labelFont;

    // Reused between paints so that drawing a line does not grow new paths each time.
    juce::Path path;
    StrokeScratch strokeScratch;

    // The well, grids, profile line and bands change only with the size, the profile and the band;
    // the markers and curves are drawn over them on every paint.
    CachedLayer background;
    BackgroundInputs shownInputs {};

    // What the last repaint request asked the view to show, and the record the next one fills in.
    Shown shown, next;
    // Reused between paints, as the path is.
    PolylineTrace trace;
    // The frequency at each of the plot's pixel columns, for the plot's width: every tick traces
    // both curves twice (for what changed, then to draw them), and a power per column costs more
    // than the rest of the tracing.
    std::vector<float> columnHz;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
} // namespace korvath::ui
