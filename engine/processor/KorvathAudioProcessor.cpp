/*
 * Runs the plugin's audio path. Each block is analysed for pitch and onsets and fed to the learn
 * and monitor captures. It is then delayed by the reported latency and passed through the stages
 * in a chosen order, followed by mono fold, output gain and clip detection. Parameters are read
 * through raw atomic pointers fetched once in the constructor, and a per-block record snapshots
 * them so every stage in a block sees the same values. A chain-order change arrives through a
 * packed atomic written by setChainOrderText and is applied with a two-block fade. Three queues
 * carry channel averages to the editor, which drains them with the read methods.
 */
#include "engine/processor/KorvathAudioProcessor.h"

#include "editor/frame/KorvathAudioProcessorEditor.h"
#include "engine/stages/GeneratorTuning.h"
#include "engine/blocks/SampleQueue.h"
#include "engine/params/ParameterLayout.h"

namespace ids = korvath::params::ids;
using korvath::dsp::StageId;

namespace
{
// Taken at compile time from a default GeneratorTuning; processChunk raises the clip flag when any
// channel's block peak exceeds it.
constexpr float clipThreshold = korvath::dsp::GeneratorTuning {}.clipThreshold;

// Switch parameters hold 0 or 1, so anything above 0.5 counts as on. indexOf truncates a choice's
// stored index, so 1.0 gives 1. The loads are relaxed because each value is read on its own, with
// no ordering against other data.
inline bool isOn (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed) > 0.5f; }
inline float valueOf (const std::atomic<float>* value) noexcept { return value->load (std::memory_order_relaxed); }
inline int indexOf (const std::atomic<float>* value) noexcept { return (int) value->load (std::memory_order_relaxed); }
} // namespace

KorvathAudioProcessor::KorvathAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "KorvathState", korvath::params::createLayout()),
      monitor (analysisChain),
      learn (180.0f, 512)
{
    // The monitor's timer is started here, at 20 Hz, before any prepareToPlay.
    monitor.startTimerHz (20);

    // Looks each parameter up by id once, so the audio thread reads the atomics directly instead
    // of searching by string every block. The assertion fires in debug builds if an id is missing
    // from the layout.
    auto pointer = [this] (const juce::ParameterID& id)
    {
        auto* value = parameters.getRawParameterValue (id.getParamID());
        jassert (value != nullptr);
        return value;
    };

    raw.outputGain = pointer (ids::outputGain());
    raw.bypass = pointer (ids::bypass());
    raw.subEnabled = pointer (ids::subEnabled());
    raw.subAmount = pointer (ids::subAmount());
    raw.subOctave = pointer (ids::subOctave());
    raw.subPhase = pointer (ids::subPhase());
    raw.harmEnabled = pointer (ids::harmEnabled());
    raw.harmAmount = pointer (ids::harmAmount());
    raw.harmMode = pointer (ids::harmMode());
    raw.harmAttackMs = pointer (ids::harmAttackMs());
    raw.harmSustain = pointer (ids::harmSustain());
    raw.satEnabled = pointer (ids::satEnabled());
    raw.satType = pointer (ids::satType());
    raw.satAmount = pointer (ids::satAmount());
    raw.satRangeLoHz = pointer (ids::satRangeLoHz());
    raw.satRangeHiHz = pointer (ids::satRangeHiHz());
    raw.presenceEnabled = pointer (ids::presenceEnabled());
    raw.presenceAmount = pointer (ids::presenceAmount());
    raw.compEnabled = pointer (ids::compEnabled());
    raw.compAmount = pointer (ids::compAmount());
    raw.compMode = pointer (ids::compMode());
    raw.wideEnabled = pointer (ids::wideEnabled());
    raw.wideAmount = pointer (ids::wideAmount());
    raw.wideRate = pointer (ids::wideRate());
    raw.wideDepth = pointer (ids::wideDepth());
    raw.wideMode = pointer (ids::wideMode());
    raw.wideLowHz = pointer (ids::wideLowHz());
    raw.wideHighHz = pointer (ids::wideHighHz());
    raw.profileLowHz = pointer (ids::profileLowHz());
    raw.profileRolloff = pointer (ids::profileRolloff());
    raw.profileSubUpperHz = pointer (ids::profileSubUpperHz());
}

KorvathAudioProcessor::~KorvathAudioProcessor() = default;

const juce::String KorvathAudioProcessor::getName() const { return "Korvath"; }

void KorvathAudioProcessor::prepareToPlay (double hostRate, int maximumBlockSize)
{
    // A rate that is no rate (0, negative, not finite) would size buffers from nonsense: every member
    // runs at 48 kHz instead.
    const auto sr = std::isfinite (hostRate) && hostRate > 0.0 ? hostRate : 48000.0;
    // sampleRate is plain audio-thread state used by the auto-record gate; preparedSampleRate is
    // the atomic copy that other threads read.
    sampleRate = sr;
    preparedSampleRate.store (sr, std::memory_order_relaxed);
    // A negative size becomes 0, which makes processBlock return without touching audio until a
    // prepare with a usable size.
    preparedBlockSize = juce::jmax (0, maximumBlockSize);
    const auto inputChannels = getTotalNumInputChannels();

    analysisChain.prepare (sr, maximumBlockSize);
    subSynth.prepare (sr, maximumBlockSize);
    harmonics.prepare (sr, maximumBlockSize);
    presenceEq.prepare (sr, inputChannels);
    autoComp.prepare (sr);
    widener.prepare (sr, maximumBlockSize);
    saturator.prepare (sr, maximumBlockSize, 2);
    monitor.inputCapture.prepare (sr, 400.0f, 128);
    monitor.outputCapture.prepare (sr, 400.0f, 128);
    learn.prepare (sr);

    // Sized to the prepared block, the largest chunk processBlock hands on, so the channel
    // averages fit without allocating on the audio thread.
    outputMonoScratch.assign ((size_t) preparedBlockSize, 0.0f);

    latencyDelay.prepare (sr, inputChannels);

    // Smoothing lasts 20 ms: at 48 kHz, floor(960.0) gives 960 steps. setCurrentAndTargetValue
    // then starts at the current gain with no ramp.
    outputGain.reset ((int) std::floor (0.02 * sr));
    outputGain.setCurrentAndTargetValue (korvath::params::dbToGainRounded (valueOf (raw.outputGain)));

    // Reported after latencyDelay is prepared, so the host compensates by the delay processChunk
    // applies.
    setLatencySamples (latencyDelay.delaySamples);
}

void KorvathAudioProcessor::releaseResources() {}

void KorvathAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto c = buffer.getNumChannels();
    // Output channels beyond the inputs may hold leftover data, so they are zeroed before anything
    // reads the buffer.
    for (auto ch = getTotalNumInputChannels(); ch < c; ++ch)
        buffer.clear (ch, 0, n);

    // This check also covers a block that arrives before prepareToPlay, while preparedBlockSize is
    // still 0.
    if (n == 0 || preparedBlockSize == 0)
        return;

    if (n <= preparedBlockSize)
    {
        processChunk (buffer);
        return;
    }

    // A block longer than prepared runs as consecutive chunks of the prepared size, so that
    // every stage and queue stays inside its buffers and the audio is still processed.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        // For example, n = 1000 with 512 prepared runs chunks of 512 and 488.
        const auto length = juce::jmin (preparedBlockSize, n - start);
        // This constructor refers to the host's channel memory at the start offset, so each chunk
        // is processed in place with no copy.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), c, start, length);
        processChunk (chunk);
    }
}

void KorvathAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto c = buffer.getNumChannels();

    // Analysis runs first, on the untouched input. The mono mix, pitch estimate and onset offset
    // it produces feed the captures and every stage of this chunk.
    analysisChain.process (buffer);
    const auto* mono = analysisChain.getMonoBuffer();

    learn.pushCaptureAudio (mono, n);
    runAutoRecorderGate (mono, n);

    const auto estimate = analysisChain.getPitchEstimate();
    const auto onset = analysisChain.getOnsetOffset();
    // When the estimate is invalid, the capture slot is tagged with note -1.
    const auto note = estimate.valid ? estimate.midiNote : -1;
    monitor.inputCapture.push (mono, n, onset, note);

    // The delay applies only to the audio that goes on to the stages; the analysis and captures
    // above have already read the undelayed input.
    latencyDelay.process (buffer, n);

    // Parameter snapshot.
    const auto bypass = isOn (raw.bypass);
    // Bypass forces every stage off through this check but leaves each stage's own switch
    // untouched, so releasing bypass restores them.
    auto enabled = [bypass] (const std::atomic<float>* value) { return isOn (value) && ! bypass; };

    block.profile = getPlaybackProfile();
    block.estimate = estimate;
    block.onsetOffset = onset;
    block.presence = { enabled (raw.presenceEnabled), valueOf (raw.presenceAmount) };
    block.sub = { enabled (raw.subEnabled), valueOf (raw.subAmount), indexOf (raw.subOctave), valueOf (raw.subPhase) };

    const auto harmonicLevels = analysisChain.getHarmonicLevelsDb();
    // A harmMode value below 0.5 is index 0, Natural, which is passed to Harmonics as true.
    block.harm = { enabled (raw.harmEnabled), valueOf (raw.harmAmount), valueOf (raw.harmMode) < 0.5f,
                   valueOf (raw.harmAttackMs), valueOf (raw.harmSustain),
                   harmonicLevels[0], harmonicLevels[1], harmonicLevels[2] };
    block.wide = { enabled (raw.wideEnabled), valueOf (raw.wideAmount), valueOf (raw.wideRate), valueOf (raw.wideDepth),
                   indexOf (raw.wideMode), valueOf (raw.wideLowHz), valueOf (raw.wideHighHz) };
    block.sat = { enabled (raw.satEnabled), indexOf (raw.satType), valueOf (raw.satAmount),
                  valueOf (raw.satRangeLoHz), valueOf (raw.satRangeHiHz) };
    block.compEnabled = enabled (raw.compEnabled);
    block.compAmount = valueOf (raw.compAmount);
    // compMode index 1, Level, selects level mode; index 0 is Fill.
    block.compLevelMode = valueOf (raw.compMode) > 0.5f;

    // Decides below whether a chain-order change needs a fade or can switch at once.
    const auto anyStageOn = block.presence.enabled || block.sub.enabled || block.harm.enabled
                         || block.wide.enabled || block.sat.enabled || block.compEnabled;

    // Chain order: a change while any stage is on fades this block out and the next one in.
    const auto requested = chainOrderPacked.load (std::memory_order_acquire);
    // Fade states: 0 is idle, 1 fades this block out under the old order, and 2 applies the new
    // order and fades it in. The block after state 1 takes whatever order is requested at that
    // moment, even if it changed again in between.
    if (orderFade == 1)
    {
        chainOrderSlots = korvath::dsp::unpackChainOrder (requested);
        appliedChainOrder = requested;
        orderFade = 2;
    }
    else if (requested != appliedChainOrder)
    {
        // With a stage live, the old order runs for this one more block while it fades to silence,
        // so the order is never swapped at full level.
        if (anyStageOn)
        {
            orderFade = 1;
        }
        else
        {
            // With every stage off, the order has no effect on the signal, so it switches without
            // a fade.
            chainOrderSlots = korvath::dsp::unpackChainOrder (requested);
            appliedChainOrder = requested;
        }
    }

    for (auto stageId : chainOrderSlots)
        runStage (stageId, buffer, mono, n);

    if (orderFade == 1 || orderFade == 2)
    {
        // The ramp reaches both ends exactly: n = 4 gives 0, 1/3, 2/3, 1, so a fade-out ends at
        // silence and a fade-in ends at unity. jmax keeps a one-sample block from dividing by
        // zero.
        const auto span = (float) juce::jmax (n - 1, 1);
        for (int ch = 0; ch < c; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                const auto ramp = (float) i / span;
                data[i] *= orderFade == 1 ? 1.0f - ramp : ramp;
            }
        }
        // The state returns to idle only after the fade-in, so a change requested during state 2
        // is picked up on the next block.
        if (orderFade == 2)
            orderFade = 0;
    }

    // Folds only the first two channels to their average; a mono layout is left as it is.
    if (monoFold.load (std::memory_order_relaxed) && c >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto folded = (left[i] + right[i]) * 0.5f;
            left[i] = folded;
            right[i] = folded;
        }
    }

    // The editor's queues and the output waveform all take the processed signal's channel average,
    // after the fade and the mono fold and before the output gain: compute it once.
    if ((int) outputMonoScratch.size() >= n)
    {
        writeChannelAverage (buffer, n, outputMonoScratch.data());
        korvath::dsp::pushWholeBlock (outputFifo, outputFifoBuffer, outputMonoScratch.data(), n);
        korvath::dsp::pushWholeBlock (monitorFifo, monitorFifoBuffer, outputMonoScratch.data(), n);
        // The output capture uses the input analysis's onset and note, so both captures open slots
        // for the same notes.
        monitor.outputCapture.push (outputMonoScratch.data(), n, onset, note);
    }

    // Under bypass the gain ramps to unity through the 20 ms smoothing instead of jumping.
    outputGain.setTargetValue (bypass ? 1.0f : korvath::params::dbToGainRounded (valueOf (raw.outputGain)));
    outputGain.applyGain (buffer, n);

    for (int ch = 0; ch < c; ++ch)
    {
        // A cleared buffer is all zeros, so its magnitude is not measured. The first channel over
        // the threshold sets the flag and ends the scan, and nothing here clears the flag.
        const auto magnitude = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (ch, 0, n);
        if (magnitude > clipThreshold)
        {
            clipFlag.store (true, std::memory_order_relaxed);
            break;
        }
    }
}

void KorvathAudioProcessor::runAutoRecorderGate (const float* mono, int n)
{
    // Auto-recording waits while a manual capture runs. While disabled, every counter resets, so
    // the next enable starts a fresh 2 s count.
    const auto enabled = learn.autoRecordEnabled.load() && learn.autoAllowed.load() && ! learn.capturing.load();
    if (! enabled)
    {
        autoRecordSignalSamples = 0;
        autoRecordSilenceSamples = 0;
        autoRecording = false;
        learn.autoRecordingActive.store (false);
        return;
    }

    // With no play head or position, the host is treated as playing, and the gate then depends on
    // level alone.
    auto playing = true;
    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            playing = position->getIsPlaying();

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, std::abs (mono[i]));

    // 0.001 is -60 dBFS. The signal must last 2 s unbroken before recording starts: at 48 kHz that
    // is 96000 samples, reached on the 188th block of 512. That block is pushed, but the blocks
    // before it are not.
    if (playing && peak > 0.001f)
    {
        autoRecordSilenceSamples = 0;
        if (! autoRecording)
        {
            autoRecordSignalSamples += n;
            if (autoRecordSignalSamples >= 2.0 * sampleRate)
                autoRecording = true;
        }
        if (autoRecording)
            learn.pushAutoAudio (mono, n);
    }
    else
    {
        // Any quiet or stopped block restarts the 2 s signal count. Once recording, up to 3 s of
        // silence is still pushed, which is 144000 samples at 48 kHz; the block that reaches that
        // count ends recording and is not pushed.
        autoRecordSignalSamples = 0;
        if (autoRecording)
        {
            autoRecordSilenceSamples += n;
            if (autoRecordSilenceSamples >= 3.0 * sampleRate)
                autoRecording = false;
            else
                learn.pushAutoAudio (mono, n);
        }
    }

    // Published every block, whether recording started, continued or stopped.
    learn.autoRecordingActive.store (autoRecording);
}

void KorvathAudioProcessor::runStage (int stageId, juce::AudioBuffer<float>& buffer, const float* mono, int n)
{
    // Each stage reads its settings from the block record filled in processChunk. An unknown id
    // falls to default and runs nothing.
    switch (stageId)
    {
        case StageId::eq:
            presenceEq.process (buffer, n, block.estimate, block.profile, block.presence);
            // This post-EQ tap averages the buffer right after the EQ stage, wherever that stage
            // sits in the chain.
            pushChannelAverage (postEqFifo, postEqFifoBuffer, buffer, n);
            break;
        case StageId::sub:
            subSynth.process (buffer, mono, n, block.estimate, block.onsetOffset, block.profile, block.sub);
            break;
        case StageId::harm:
            // Harmonics also reads the sub synth's body levels for this block of n samples.
            harmonics.process (buffer, mono, n, block.estimate, block.onsetOffset, block.profile, block.harm,
                               subSynth.bodyLevelsOfBlock (n));
            break;
        case StageId::wide:
            widener.process (buffer, n, block.profile, block.wide);
            break;
        case StageId::comp:
            autoComp.process (buffer, n, block.compEnabled, block.compAmount, block.compLevelMode);
            break;
        case StageId::sat:
            saturator.process (buffer, n, block.sat);
            break;
        default:
            break;
    }
}

void KorvathAudioProcessor::writeChannelAverage (const juce::AudioBuffer<float>& buffer, int n, float* destination) noexcept
{
    const auto c = buffer.getNumChannels();
    // Zero channels give silence, one channel is copied without scaling, and two channels give (L
    // + R) * 0.5.
    if (c == 0)
    {
        juce::FloatVectorOperations::clear (destination, n);
        return;
    }

    juce::FloatVectorOperations::copy (destination, buffer.getReadPointer (0), n);
    for (int ch = 1; ch < c; ++ch)
        juce::FloatVectorOperations::add (destination, buffer.getReadPointer (ch), n);
    if (c > 1)
        juce::FloatVectorOperations::multiply (destination, 1.0f / (float) c, n);
}

void KorvathAudioProcessor::pushChannelAverage (juce::AbstractFifo& fifo, std::vector<float>& storage,
                                                const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // When the queue lacks room, the whole chunk is dropped rather than written in part.
    // outputMonoScratch serves as temporary storage here, and processChunk overwrites it later
    // with the final output average.
    if (storage.empty() || fifo.getFreeSpace() < n || (int) outputMonoScratch.size() < n)
        return;

    writeChannelAverage (buffer, n, outputMonoScratch.data());
    korvath::dsp::pushWholeBlock (fifo, storage, outputMonoScratch.data(), n);
}

korvath::dsp::PlaybackProfile KorvathAudioProcessor::getPlaybackProfile() const noexcept
{
    return { valueOf (raw.profileLowHz), valueOf (raw.profileRolloff), valueOf (raw.profileSubUpperHz) };
}

int KorvathAudioProcessor::readOutputSamples (float* destination, int maximumCount)
{
    return korvath::dsp::readFromQueue (outputFifo, outputFifoBuffer, destination, maximumCount);
}

int KorvathAudioProcessor::readPostEqSamples (float* destination, int maximumCount)
{
    return korvath::dsp::readFromQueue (postEqFifo, postEqFifoBuffer, destination, maximumCount);
}

int KorvathAudioProcessor::readMonitorSamples (float* destination, int maximumCount)
{
    return korvath::dsp::readFromQueue (monitorFifo, monitorFifoBuffer, destination, maximumCount);
}

void KorvathAudioProcessor::setChainOrderText (const juce::String& text)
{
    // The text is parsed and the stored property is rebuilt from the parsed order, so the state
    // holds that rebuilt form. The release store pairs with the acquire load in processChunk.
    const auto order = korvath::dsp::chainOrderFromText (text);
    parameters.state.setProperty ("chainOrder", korvath::dsp::chainOrderToText (order), nullptr);
    chainOrderPacked.store (korvath::dsp::packChainOrder (order), std::memory_order_release);
}

juce::String KorvathAudioProcessor::getChainOrderText() const
{
    // Reads the packed atomic rather than the state property, so it gives the order the audio
    // thread is moving to.
    return korvath::dsp::chainOrderToText (korvath::dsp::unpackChainOrder (chainOrderPacked.load()));
}

double KorvathAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KorvathAudioProcessor::acceptsMidi() const { return false; }
bool KorvathAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* KorvathAudioProcessor::getBypassParameter() const
{
    // Hosts get the same switch that forces every stage off and ramps the output gain to unity.
    return parameters.getParameter (ids::bypass().getParamID());
}

juce::AudioProcessorEditor* KorvathAudioProcessor::createEditor() { return new KorvathAudioProcessorEditor (*this); }
bool KorvathAudioProcessor::hasEditor() const { return true; }
int KorvathAudioProcessor::getNumPrograms() { return 1; }
int KorvathAudioProcessor::getCurrentProgram() { return 0; }
void KorvathAudioProcessor::setCurrentProgram (int) {}
// Hosts that list programs show the one program by this name; VST3 validators require one.
const juce::String KorvathAudioProcessor::getProgramName (int) { return "Default"; }
void KorvathAudioProcessor::changeProgramName (int, const juce::String&) {}

bool KorvathAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Accepts only mono in to mono out or stereo in to stereo out.
    return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plugin wrappers create each instance through this factory.
    return new KorvathAudioProcessor();
}
