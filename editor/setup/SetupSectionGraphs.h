#pragma once

#include "editor/look/PolylineChanges.h"
#include "editor/setup/SetupGraphs.h"
#include "engine/stages/Harmonics.h"
#include "engine/stages/PresenceEq.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <vector>

namespace korvath::ui
{
/** The live graphs of the setup page's sections, each drawn from plain values into its graph
    rectangle: a text row across the top and the graph, or the message that stands in for it. */

/** One analyser spectrum as a polyline on the 20 Hz .. 1000 Hz axis over -84..0 dB. */
void drawSpectrumCurve (juce::Graphics&, juce::Rectangle<float> plot, const std::vector<float>& levelsDb, float binHz, juce::Colour);

/** The points drawSpectrumCurve draws through: every second pixel column; none for an empty
    spectrum or a bin width of 0 or less. */
void traceSpectrumCurve (juce::Rectangle<float> plot, const std::vector<float>& levelsDb, float binHz, PolylineTrace& trace);

/** The graphs' wells, less their rounded corners: the graph paints every pixel of them, so the page
    need not fill beneath. Index as the page's graph rectangles: harm, sat, eq, comp, wide. */
juce::RectangleList<int> graphWellInteriors (int graphIndex, juce::Rectangle<int> graph);

/** Each graph's ...Changes gives where its picture differs between two ticks' values, so that the
    page repaints that much and no more: the text row when its text changed, and of the graph below
    it what moved (the bars, the curves where they moved, the meter), all of it when a message or
    a switch changed. */

struct HarmonicsGraph
{
    bool on = false;
    bool naturalMode = true;
    dsp::Harmonics::UiState ui;
};
void paintHarmonicsGraph (juce::Graphics&, juce::Rectangle<int> graph, const HarmonicsGraph&);
juce::RectangleList<int> harmonicsGraphChanges (juce::Rectangle<int> graph, const HarmonicsGraph& before, const HarmonicsGraph& after);

struct SaturatorGraph
{
    bool on = false;
    bool processing = false;
    float loHz = 0.0f, hiHz = 0.0f;
    SaturatorPreview preview;
};
void paintSaturatorGraph (juce::Graphics&, juce::Rectangle<int> graph, const SaturatorGraph&);
juce::RectangleList<int> saturatorGraphChanges (juce::Rectangle<int> graph, const SaturatorGraph& before, const SaturatorGraph& after);

struct PresenceGraph
{
    bool on = false;
    float amountPercent = 0.0f;
    bool cutCurveValid = false;
    std::array<float, 128> cutDb {};
    dsp::PresenceEq::UiState ui;
    /** The analysers' spectra, not owned; none is drawn while null. */
    const std::vector<float>* inputDb = nullptr;
    float inputBinHz = 0.0f;
    const std::vector<float>* postEqDb = nullptr;
    float postEqBinHz = 0.0f;
};
void paintPresenceGraph (juce::Graphics&, juce::Rectangle<int> graph, const PresenceGraph&);

/** The two spectra the presence graph draws, as traced for its plot: what its changes compare. */
struct PresenceCurves
{
    PolylineTrace input, postEq;
};
void tracePresenceCurves (juce::Rectangle<int> graph, const PresenceGraph&, PresenceCurves& curves);
juce::RectangleList<int> presenceGraphChanges (juce::Rectangle<int> graph, const PresenceGraph& before, const PresenceCurves& curvesBefore,
                                               const PresenceGraph& after, const PresenceCurves& curvesAfter);

struct CompGraph
{
    bool on = false;
    float amountPercent = 0.0f;
    bool levelMode = false;
    float gainDb = 0.0f, detectorDb = 0.0f, levelDb = -120.0f;
    std::array<float, 96> fillHistoryDb {};
    int fillHistoryIndex = 0;
};
void paintCompGraph (juce::Graphics&, juce::Rectangle<int> graph, const CompGraph&);
/** The compressor graph's fill history as traced for its plot: what its changes compare. */
void traceCompHistory (juce::Rectangle<int> graph, const CompGraph&, PolylineTrace& history);
juce::RectangleList<int> compGraphChanges (juce::Rectangle<int> graph, const CompGraph& before, const PolylineTrace& historyBefore,
                                           const CompGraph& after, const PolylineTrace& historyAfter);

struct WideGraph
{
    bool on = false;
    float correlation = 1.0f;
    float splitHz = 0.0f;
};
void paintWideGraph (juce::Graphics&, juce::Rectangle<int> graph, const WideGraph&);
juce::RectangleList<int> wideGraphChanges (juce::Rectangle<int> graph, const WideGraph& before, const WideGraph& after);
} // namespace korvath::ui
