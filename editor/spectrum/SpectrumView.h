#pragma once

#include "editor/look/CachedLayer.h"
#include "editor/look/Colours.h"
#include "editor/spectrum/SpectrumPlot.h"
#include "engine/records/PlaybackProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace korvath::ui
{
/** Up to two spectra on a 20 Hz to 1 kHz log axis over a level grid, with the playback profile and,
    where a page sets them, a highlighted band, a dashed marker and two solid voice markers.
    The owning page writes the members and then repaints. */
class SpectrumView : public juce::Component
{
public:
    SpectrumView();

    void paint (juce::Graphics& g) override;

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
    void paintBackground (juce::Graphics& g, const SpectrumPlot& plot);
    void drawGrid (juce::Graphics& g, const SpectrumPlot& plot);
    void drawProfileLine (juce::Graphics& g, const SpectrumPlot& plot);
    void drawBand (juce::Graphics& g, const SpectrumPlot& plot);

    /** One spectrum, one point per pixel column; nothing for an empty vector or a bin width of 0 or less. */
    void drawCurve (juce::Graphics& g, const SpectrumPlot& plot, const std::vector<float>& levelsDb, float binHz,
                    juce::Colour colour, float thickness);

    /** A solid marker of the given strength (0..1), with its frequency written beside it when labelled. */
    void drawFrequencyMarker (juce::Graphics& g, const SpectrumPlot& plot, float hz, float strength, bool withLabel);

    // Built once: a font made anew for each text costs more than drawing the text.
    const juce::Font labelFont;

    // Reused between paints so that drawing a curve does not grow a new path each time.
    juce::Path path;

    // The well, grids, profile line and bands change only with the size, the profile and the band;
    // the markers and curves are drawn over them on every paint.
    CachedLayer background;
    BackgroundInputs shownInputs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
} // namespace korvath::ui
