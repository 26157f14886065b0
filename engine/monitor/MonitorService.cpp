/*
 * Moves analysis events from the chain's queue into the note history on a timer, keeping the
 * newest as latestEvent.
 */
#include "engine/monitor/MonitorService.h"

#include <array>

namespace korvath::monitor
{
MonitorService::MonitorService (dsp::AnalysisChain& analysisChain) : chain (&analysisChain) {}

MonitorService::~MonitorService()
{
    // Stopped first so that no further callback runs.
    stopTimer();
}

void MonitorService::timerCallback()
{
    std::array<dsp::AnalysisEvent, eventBatchSize> batch;

    for (;;)
    {
        const auto count = chain->popEvents (batch.data(), eventBatchSize);
        if (count <= 0)
            return;

        for (int i = 0; i < count && i < eventBatchSize; ++i)
        {
            history.push (batch[(size_t) i]);
            latestEvent = batch[(size_t) i];
        }
    }
}
} // namespace korvath::monitor
