#pragma once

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

struct HarmonicsGraph
{
    bool on = false;
    bool naturalMode = true;
    dsp::Harmonics::UiState ui;
};
void paintHarmonicsGraph (juce::Graphics&, juce::Rectangle<int> graph, const HarmonicsGraph&);

struct SaturatorGraph
{
    bool on = false;
    bool processing = false;
    float loHz = 0.0f, hiHz = 0.0f;
    SaturatorPreview preview;
};
void paintSaturatorGraph (juce::Graphics&, juce::Rectangle<int> graph, const SaturatorGraph&);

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

struct WideGraph
{
    bool on = false;
    float correlation = 1.0f;
    float splitHz = 0.0f;
};
void paintWideGraph (juce::Graphics&, juce::Rectangle<int> graph, const WideGraph&);
} // namespace korvath::ui
