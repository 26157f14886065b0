/*
 * Runs the analysis once per audio block. The front end mixes the buffer to DC-free mono and feeds
 * the pitch tracker and energy analyser; the chain then reads the pitch estimate, flags an onset
 * and lets the analyser emit its finished windows, each turned into one queued event by
 * handleLevels. The mono block is also pushed into two sample queues that the message thread
 * drains through the read methods. prepare must run first, since the mono buffer's size caps the
 * block length process accepts.
 */
#include "engine/analysis/AnalysisChain.h"

#include "engine/blocks/SampleQueue.h"

#include <cmath>

namespace korvath::dsp
{
void AnalysisChain::prepare (double sampleRate, int blockSize)
{
    mono.assign ((size_t) std::max (0, blockSize), 0.0f);
    monitorInputBuffer.resize ((size_t) inputQueueCapacity);
    setupInputBuffer.resize ((size_t) inputQueueCapacity);

    pitchTracker.setSampleRate (sampleRate);
    energyAnalyzer.prepare (sampleRate);
    // The callback captures this; it runs inside process, during the front end's finish.
    energyAnalyzer.onLevels = [this] (const EnergyAnalyzer::Levels& levels) { handleLevels (levels); };

    pitchTracker.reset();
    energyAnalyzer.reset();
    frontEnd.prepare (blockSize, energyAnalyzer);

    dcBlocker = {};
    estimate = {};
    harmonicLevelsDb.fill (-120.0f);
}

void AnalysisChain::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();

    // A block longer than the prepared block size is skipped whole, so mono is never written past
    // its end.
    if (n <= 0 || n > (int) mono.size())
        return;

    juce::ScopedNoDenormals noDenormals;

    // The blocker, the tracker (detections included) and the analyser's filters run over the whole
    // block first; the analyser learns the fundamental and reports its windows after.
    const auto wasValid = estimate.valid;
    // Taken before the tracker updates, to compare against the new estimate.
    const auto previousNote = estimate.midiNote;

    frontEnd.process (buffer, mono.data(), dcBlocker, pitchTracker, energyAnalyzer);
    estimate = pitchTracker.getEstimate();

    // For example, note 60 then note 62 gives 0, and note 62 twice gives -1; a pitch that becomes
    // valid also gives 0.
    onsetOffset = (estimate.valid && (! wasValid || previousNote != estimate.midiNote)) ? 0 : -1;

    // Must follow the estimate update: handleLevels stamps each event with estimate.
    frontEnd.finish (energyAnalyzer, estimate.valid ? estimate.frequencyHz : 0.0f);

    pushWholeBlock (monitorInputFifo, monitorInputBuffer, mono.data(), n);
    pushWholeBlock (setupInputFifo, setupInputBuffer, mono.data(), n);
}

AnalysisEvent AnalysisChain::makeEvent (double timeSeconds, const PitchEstimate& pitch,
                                        const EnergyAnalyzer::Levels& levels) noexcept
{
    AnalysisEvent event;
    event.timeSeconds = timeSeconds;
    event.pitchValid = pitch.valid;
    event.frequencyHz = pitch.frequencyHz;
    event.notePosition = pitch.notePosition;
    event.midiNote = pitch.midiNote;
    event.confidence = pitch.confidence;
    event.fullDb = levels.fullDb;
    event.lowBandDb = levels.lowBandDb;
    event.midBandDb = levels.midBandDb;
    event.highBandDb = levels.highBandDb;
    event.fundamentalDb = levels.fundamentalDb;
    event.secondHarmonicDb = levels.secondHarmonicDb;
    event.thirdHarmonicDb = levels.thirdHarmonicDb;
    return event;
}

void AnalysisChain::handleLevels (const EnergyAnalyzer::Levels& levels) noexcept
{
    // Event times count only the seconds whose full level is above the floor.
    if (levels.fullDb > settings.floorDb)
        activeSeconds += levels.blockSeconds;

    harmonicLevelsDb = { levels.fundamentalDb, levels.secondHarmonicDb, levels.thirdHarmonicDb };

    const auto event = makeEvent (activeSeconds, estimate, levels);

    // When the queue is full, the new event is dropped instead of waiting on the reader.
    if (eventFifo.getFreeSpace() < 1)
        return;

    int start1, size1, start2, size2;
    eventFifo.prepareToWrite (1, start1, size1, start2, size2);
    events[(size_t) (size1 > 0 ? start1 : start2)] = event;
    eventFifo.finishedWrite (1);
}

int AnalysisChain::popEvents (AnalysisEvent* destination, int maximum) noexcept
{
    return readFromQueue (eventFifo, events, destination, maximum);
}

int AnalysisChain::readMonitorInput (float* destination, int maximum) noexcept
{
    return readFromQueue (monitorInputFifo, monitorInputBuffer, destination, maximum);
}

int AnalysisChain::readSetupInput (float* destination, int maximum) noexcept
{
    return readFromQueue (setupInputFifo, setupInputBuffer, destination, maximum);
}
} // namespace korvath::dsp
