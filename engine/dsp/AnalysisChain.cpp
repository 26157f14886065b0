/*
 * Turns each audio block into a DC-blocked mono signal, runs the pitch tracker and energy analyser
 * on it, and passes results out through queues. prepare sizes the buffers and routes the
 * analyser's level callback to handleLevels, so it must run before process. handleLevels is called
 * from inside energyAnalyzer.process, so each event pairs its levels with the pitch estimate of
 * the same block. popEvents, readMonitorInput and readSetupInput drain the queues.
 */
#include "engine/dsp/AnalysisChain.h"

#include "engine/dsp/SampleQueue.h"

#include <cmath>

namespace korvath::dsp
{
void AnalysisChain::prepare (double sampleRate, int blockSize)
{
    // process rejects any block longer than this, so blockSize caps the block length; a negative
    // blockSize leaves mono empty and every block is skipped.
    mono.assign ((size_t) std::max (0, blockSize), 0.0f);
    monitorInputBuffer.resize ((size_t) inputQueueCapacity);
    setupInputBuffer.resize ((size_t) inputQueueCapacity);

    pitchTracker.setSampleRate (sampleRate);
    energyAnalyzer.prepare (sampleRate);
    // The callback captures this, so the chain must outlive the analyser's use of it.
    energyAnalyzer.onLevels = [this] (const EnergyAnalyzer::Levels& levels) { handleLevels (levels); };

    pitchTracker.reset();
    energyAnalyzer.reset();

    dcPreviousInput = 0.0f;
    dcPreviousOutput = 0.0f;
    estimate = {};
    harmonicLevelsDb.fill (-120.0f);
}

void AnalysisChain::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();

    // A rejected block leaves the estimate, onset offset and blocker state as they were.
    if (n <= 0 || n > (int) mono.size())
        return;

    juce::ScopedNoDenormals noDenormals;
    auto* m = mono.data();

    // Channel sums, channel by channel in order, then the average through the DC blocker.
    juce::FloatVectorOperations::clear (m, n);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::add (m, buffer.getReadPointer (ch), n);

    // With no channels the divisor stays 1, so mono stays all zeros instead of dividing by zero.
    const auto divisor = (float) std::max (channels, 1);
    auto previousInput = dcPreviousInput;
    auto previousOutput = dcPreviousOutput;

    for (int i = 0; i < n; ++i)
    {
        auto x = m[i] / divisor;
        // One-pole DC blocker; a constant 1 from rest gives 1, then 1 - 1 + 0.9993 = 0.9993,
        // decaying toward 0.
        auto y = x - previousInput + 0.9993f * previousOutput;

        // A non-finite sample (or an overflow) restarts the blocker instead of latching it.
        if (! std::isfinite (y))
            x = y = 0.0f;

        previousInput = x;
        previousOutput = y;
        m[i] = y;
    }

    dcPreviousInput = previousInput;
    dcPreviousOutput = previousOutput;

    // Read before the tracker runs, so the onset test compares this block with the one before.
    const auto wasValid = estimate.valid;
    const auto previousNote = estimate.midiNote;

    pitchTracker.process (mono.data(), n);
    estimate = pitchTracker.getEstimate();

    // 0 marks a note start in this block: invalid to valid at note 60 gives 0, 60 then 60 gives
    // -1.
    onsetOffset = (estimate.valid && (! wasValid || previousNote != estimate.midiNote)) ? 0 : -1;

    energyAnalyzer.setFundamental (estimate.valid ? estimate.frequencyHz : 0.0f);
    energyAnalyzer.process (mono.data(), n);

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
    // activeSeconds grows only while the level is above the floor, so event times count active
    // signal, not elapsed time.
    if (levels.fullDb > settings.floorDb)
        activeSeconds += levels.blockSeconds;

    harmonicLevelsDb = { levels.fundamentalDb, levels.secondHarmonicDb, levels.thirdHarmonicDb };

    const auto event = makeEvent (activeSeconds, estimate, levels);

    // A full queue drops the event rather than blocking the audio thread.
    if (eventFifo.getFreeSpace() < 1)
        return;

    int start1, size1, start2, size2;
    eventFifo.prepareToWrite (1, start1, size1, start2, size2);
    // One slot is written, so it lies in the first region unless that region is empty.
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
