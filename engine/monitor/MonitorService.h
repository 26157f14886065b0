#pragma once

#include "engine/dsp/AnalysisChain.h"
#include "engine/monitor/NoteWaveformCapture.h"

#include <juce_events/juce_events.h>

namespace korvath::monitor
{
class MonitorService : public juce::Timer
{
public:
    explicit MonitorService (dsp::AnalysisChain& analysisChain) : chain (&analysisChain) {}
    ~MonitorService() override { stopTimer(); }

    void timerCallback() override {}

    NoteWaveformCapture inputCapture;
    NoteWaveformCapture outputCapture;
    dsp::AnalysisChain* chain = nullptr;
};
} // namespace korvath::monitor
