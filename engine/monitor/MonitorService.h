#pragma once

#include "engine/analysis/AnalysisChain.h"
#include "engine/records/AnalysisEvent.h"
#include "engine/monitor/NoteHistory.h"
#include "engine/monitor/NoteWaveformCapture.h"

#include <juce_events/juce_events.h>

namespace korvath::monitor
{
/** The engine side of the monitor page: drains the analysis events into the note history on the
    message thread and holds the input and output waveform captures that the audio thread feeds. */
class MonitorService : public juce::Timer
{
public:
    static constexpr int eventBatchSize = 64;

    explicit MonitorService (dsp::AnalysisChain& analysisChain);
    ~MonitorService() override;

    /** Message thread: empties the chain's event queue in batches into the history. */
    void timerCallback() override;

    NoteHistory history;
    NoteWaveformCapture inputCapture;
    NoteWaveformCapture outputCapture;
    dsp::AnalysisChain* chain = nullptr;
    dsp::AnalysisEvent latestEvent;
};
} // namespace korvath::monitor
