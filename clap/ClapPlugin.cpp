/*
 * Bridges a JUCE AudioProcessor to the CLAP C ABI. PluginInstance fills its Plugin struct with
 * captureless lambdas that recover the instance through plugin_data and forward to its methods.
 * The static extension tables do the same for params, audio ports, port configs, state, latency,
 * GUI and, on Linux, timer and fd support. init must succeed before anything touches the
 * processor. process first drains editor changes to the host, then binds the main output, copying
 * the input into it, and renders in slices split at each input event's time. Host changes are kept
 * from being echoed back by marking the thread that applies them.
 */
#include "clap/ClapPlugin.h"

#include "engine/processor/KorvathAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace korvath::clap
{
namespace
{
/** Marks the thread that applies host events, so the parameter listener can tell host
    changes (not echoed back) from the editor's. */
class EventThreadScope
{
public:
    // Stores the calling thread's id for as long as the scope lives. isEditorChange compares
    // against it, so listener callbacks raised by setFromHost on this thread are not queued back
    // to the host.
    explicit EventThreadScope (std::atomic<juce::Thread::ThreadID>& slotToUse) : slot (slotToUse)
    {
        slot.store (juce::Thread::getCurrentThreadId());
    }

    // Resets the slot to nullptr so no thread stays marked after process or flush returns.
    ~EventThreadScope() { slot.store (nullptr); }

private:
    std::atomic<juce::Thread::ThreadID>& slot;
};

// id is the CLAP config id both reported and matched in selectAudioPortsConfig; channels applies
// to the main input and the main output alike.
struct LayoutChoice
{
    Id id;
    const char* name;
    int channels;
};

// The main-port layouts a host may choose from, when the processor accepts them.
constexpr std::array<LayoutChoice, 2> layoutChoices { { { 0, "Stereo", 2 }, { 1, "Mono", 1 } } };

// Builds one input and one output bus with the same canonical set: 2 channels gives stereo, 1
// gives mono.
juce::AudioProcessor::BusesLayout layoutFor (const LayoutChoice& choice)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (choice.channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

// Any other channel count yields a null port type.
const char* portTypeFor (int channels) noexcept
{
    return channels == 1 ? portMono : channels == 2 ? portStereo : nullptr;
}

// State bigger than this is refused in loadState because restoreState takes an int byte count.
constexpr std::int64_t maximumStateBytes = std::numeric_limits<int>::max();

//==============================================================================
const PluginParams paramsExtension {
    [] (const Plugin* p) { return PluginInstance::from (p).getParameters().size(); },
    [] (const Plugin* p, std::uint32_t index, ParamInfo* info)
    { return info != nullptr && PluginInstance::from (p).getParameters().getInfo (index, *info); },
    [] (const Plugin* p, Id id, double* value)
    { return value != nullptr && PluginInstance::from (p).getParameters().getValue (id, *value); },
    [] (const Plugin* p, Id id, double value, char* buffer, std::uint32_t capacity)
    { return PluginInstance::from (p).getParameters().valueToText (id, value, buffer, capacity); },
    [] (const Plugin* p, Id id, const char* text, double* value)
    { return value != nullptr && PluginInstance::from (p).getParameters().textToValue (id, text, *value); },
    [] (const Plugin* p, const InputEvents* in, const OutputEvents* out) { PluginInstance::from (p).flush (in, out); }
};

// Each table holds plain function pointers, which captureless lambdas convert to. Every
// out-pointer is checked for null before the instance method dereferences it.
const PluginAudioPorts audioPortsExtension {
    [] (const Plugin* p, bool isInput) { return PluginInstance::from (p).audioPortCount (isInput); },
    [] (const Plugin* p, std::uint32_t index, bool isInput, AudioPortInfo* info)
    { return info != nullptr && PluginInstance::from (p).audioPortInfo (index, isInput, *info); }
};

// Config indexes count only the layouts the processor supports (see audioPortsConfig), so count
// and lookup must filter the same way.
const PluginAudioPortsConfig audioPortsConfigExtension {
    [] (const Plugin* p) { return PluginInstance::from (p).audioPortsConfigCount(); },
    [] (const Plugin* p, std::uint32_t index, AudioPortsConfig* config)
    { return config != nullptr && PluginInstance::from (p).audioPortsConfig (index, *config); },
    [] (const Plugin* p, Id id) { return PluginInstance::from (p).selectAudioPortsConfig (id); }
};

// A null stream or null callback fails here, because saveState and loadState call write and read
// without checking them.
const PluginState stateExtension {
    [] (const Plugin* p, const OutputStream* stream)
    { return stream != nullptr && stream->write != nullptr && PluginInstance::from (p).saveState (*stream); },
    [] (const Plugin* p, const InputStream* stream)
    { return stream != nullptr && stream->read != nullptr && PluginInstance::from (p).loadState (*stream); }
};

// latency() also records the value it reports, which activate compares against to decide whether
// to notify the host.
const PluginLatency latencyExtension {
    [] (const Plugin* p) { return PluginInstance::from (p).latency(); }
};

// Returns the fallback when no editor exists, so GUI calls before createGui or after destroyGui
// fail instead of dereferencing null.
template <typename Result, typename Function>
Result withGui (const Plugin* p, Result fallback, Function&& function)
{
    auto* gui = PluginInstance::from (p).getGui();
    return gui != nullptr ? function (*gui) : fallback;
}

const PluginGui guiExtension {
    [] (const Plugin*, const char* api, bool isFloating) { return EditorHost::isApiSupported (api, isFloating); },
    [] (const Plugin*, const char** api, bool* isFloating)
    {
        // Only the embedded native API is preferred; floating windows are never offered.
        if (api == nullptr || isFloating == nullptr || EditorHost::nativeApi() == nullptr)
            return false;
        *api = EditorHost::nativeApi();
        *isFloating = false;
        return true;
    },
    [] (const Plugin* p, const char* api, bool isFloating) { return PluginInstance::from (p).createGui (api, isFloating); },
    [] (const Plugin* p) { PluginInstance::from (p).destroyGui(); },
    [] (const Plugin* p, double scale) { return withGui (p, false, [&] (EditorHost& gui) { return gui.setScale (scale); }); },
    [] (const Plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        return width != nullptr && height != nullptr
            && withGui (p, false, [&] (EditorHost& gui) { return gui.getSize (*width, *height); });
    },
    [] (const Plugin* p) { return withGui (p, false, [] (EditorHost& gui) { return gui.canResize(); }); },
    [] (const Plugin* p, GuiResizeHints* hints)
    { return hints != nullptr && withGui (p, false, [&] (EditorHost& gui) { return gui.getResizeHints (*hints); }); },
    [] (const Plugin* p, std::uint32_t* width, std::uint32_t* height)
    {
        return width != nullptr && height != nullptr
            && withGui (p, false, [&] (EditorHost& gui) { return gui.adjustSize (*width, *height); });
    },
    [] (const Plugin* p, std::uint32_t width, std::uint32_t height)
    { return withGui (p, false, [&] (EditorHost& gui) { return gui.setSize (width, height); }); },
    [] (const Plugin* p, const Window* window)
    { return window != nullptr && withGui (p, false, [&] (EditorHost& gui) { return gui.setParent (*window); }); },
    // Floating windows are not offered, so there is nothing to stay on top of.
    [] (const Plugin*, const Window*) { return false; },
    [] (const Plugin*, const char*) {},
    [] (const Plugin* p) { return withGui (p, false, [] (EditorHost& gui) { return gui.setVisible (true); }); },
    [] (const Plugin* p) { return withGui (p, false, [] (EditorHost& gui) { return gui.setVisible (false); }); }
};

#if JUCE_LINUX
// Timer and fd callbacks are ignored when no run loop exists, as before init.
const PluginTimerSupport timerSupportExtension {
    [] (const Plugin* p, Id id)
    {
        if (auto* loop = PluginInstance::from (p).getRunLoop())
            loop->onTimer (id);
    }
};

// The event flags are not passed on; JUCE's callback for that fd runs whatever the readiness.
const PluginPosixFdSupport fdSupportExtension {
    [] (const Plugin* p, int fd, std::uint32_t)
    {
        if (auto* loop = PluginInstance::from (p).getRunLoop())
            loop->onFd (fd);
    }
};
#endif
} // namespace

//==============================================================================
PluginInstance::PluginInstance (const Host& h, const PluginDescriptor& descriptor) : host (h)
{
    // from() casts plugin_data back to this instance. Only the descriptor's address is kept, so
    // the descriptor must outlive the instance.
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const Plugin* p) { return from (p).init(); };
    // The Plugin struct is a member, so it dies with the instance; the host's pointer is dangling
    // after destroy.
    plugin.destroy = [] (const Plugin* p) { delete &from (p); };
    plugin.activate = [] (const Plugin* p, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
    { return from (p).activate (sampleRate, minFrames, maxFrames); };
    plugin.deactivate = [] (const Plugin* p) { from (p).deactivate(); };
    plugin.start_processing = [] (const Plugin* p) { return from (p).startProcessing(); };
    plugin.stop_processing = [] (const Plugin* p) { from (p).stopProcessing(); };
    plugin.reset = [] (const Plugin* p) { from (p).reset(); };
    // A null process pointer returns an error instead of being dereferenced.
    plugin.process = [] (const Plugin* p, const Process* process)
    { return process != nullptr ? from (p).process (*process) : processError; };
    plugin.get_extension = [] (const Plugin* p, const char* id) { return from (p).getExtension (id); };
    // Nothing here requests a main-thread callback, so there is nothing to do.
    plugin.on_main_thread = [] (const Plugin*) {};
}

PluginInstance::~PluginInstance()
{
    // The editor host was built with a reference to the processor, so it must go first.
    gui.reset();

    if (processor != nullptr)
    {
        // Covers a host that destroys without deactivating, so releaseResources still runs.
        if (active.load())
            deactivate();

        // Listeners are removed before the map and the processor are freed, since the callbacks
        // read parameters.
        for (auto* parameter : processor->getParameters())
            parameter->removeListener (this);
    }

    // The map holds raw parameter pointers owned by the processor, so it is freed before the
    // processor.
    parameters.reset();
    processor.reset();
#if JUCE_LINUX
    runLoop.reset();
#endif
    // The JUCE initialiser goes last, so the message manager outlives every JUCE object above.
    juceInitialiser.reset();
}

template <typename Extension>
const Extension* PluginInstance::hostExtension (const char* id) const
{
    // Tolerates a host without get_extension by reporting every host extension as absent.
    return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
}

bool PluginInstance::init()
{
    // A non-null processor means init already succeeded; a second call fails.
    if (processor != nullptr)
        return false;

    // No exception may cross the C ABI; any throw during setup turns into a false return. The
    // destructor copes with whatever was built before the throw.
    try
    {
        // The first instance brings up JUCE's message manager on the host's main thread.
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // Looked up once; each may be null and is checked at every use.
        hostParams = hostExtension<HostParams> (extParams);
        hostLatency = hostExtension<HostLatency> (extLatency);
        hostGui = hostExtension<HostGui> (extGui);
#if JUCE_LINUX
        runLoop = std::make_unique<HostRunLoop> (host);
#endif

        // createPluginFilter is JUCE's plug-in factory; a null result fails init.
        processor.reset (createPluginFilter());
        if (processor == nullptr)
            return false;

        // The play head reports whatever transport process has set for the current block.
        processor->setPlayHead (&playHead);
        parameters = std::make_unique<ParameterMap> (*processor);
        for (auto* parameter : processor->getParameters())
            parameter->addListener (this);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

const void* PluginInstance::getExtension (const char* id) const
{
    // Until init succeeds no extension is offered, so extension calls can assume a processor.
    if (id == nullptr || processor == nullptr)
        return nullptr;

    const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };
    if (is (extParams))            return &paramsExtension;
    if (is (extAudioPorts))        return &audioPortsExtension;
    if (is (extAudioPortsConfig))  return &audioPortsConfigExtension;
    if (is (extState))             return &stateExtension;
    if (is (extLatency))           return &latencyExtension;
    // The GUI is offered only if the processor has an editor and this platform has a native window
    // API.
    if (is (extGui) && processor->hasEditor() && EditorHost::nativeApi() != nullptr)
        return &guiExtension;
#if JUCE_LINUX
    if (is (extTimerSupport))      return &timerSupportExtension;
    if (is (extPosixFdSupport))    return &fdSupportExtension;
#endif
    return nullptr;
}

//==============================================================================
bool PluginInstance::activate (double sampleRate, std::uint32_t, std::uint32_t maxFrames)
{
    // Refuses a second activation, a rate that is not positive and finite, and a max block of zero
    // or one beyond int range (JUCE takes int). minFrames is not used.
    if (processor == nullptr || active.load() || ! (sampleRate > 0.0 && std::isfinite (sampleRate))
        || maxFrames == 0 || maxFrames > (std::uint32_t) std::numeric_limits<int>::max())
        return false;

    // Sets rate and block size before prepareToPlay, so getSampleRate and getBlockSize are already
    // current inside it.
    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
    processor->prepareToPlay (sampleRate, (int) maxFrames);
    // The release store pairs with the acquire loads in startProcessing and process.
    active.store (true, std::memory_order_release);

    // Activation is where CLAP lets a plug-in announce a new latency.
    const auto nowLatency = (std::uint32_t) juce::jmax (0, processor->getLatencySamples());
    if (nowLatency != reportedLatency && hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed (&host);
    return true;
}

void PluginInstance::deactivate()
{
    // Idempotent, so the destructor can call it whatever state the instance is in.
    if (! active.load())
        return;

    // Cleared before releaseResources, so a later process call returns an error instead of
    // rendering.
    active.store (false, std::memory_order_release);
    processor->releaseResources();
}

bool PluginInstance::startProcessing()
{
    // Processing may start only after a successful activate.
    return active.load (std::memory_order_acquire);
}

// process is already gated by active, so there is nothing to undo here.
void PluginInstance::stopProcessing() {}

void PluginInstance::reset()
{
    // Guards against reset arriving before init has built the processor.
    if (processor != nullptr)
        processor->reset();
}

ProcessStatus PluginInstance::process (const Process& p)
{
    // A process call while inactive returns an error and touches nothing.
    if (! active.load (std::memory_order_acquire))
        return processError;

    // The whole block runs under the mark, so parameter callbacks from setFromHost are not
    // re-queued to the host.
    const EventThreadScope hostEvents (eventThread);
    // Editor changes go out first, in this block's output events.
    if (p.out_events != nullptr && p.out_events->try_push != nullptr)
        editorChanges.drainInto (*p.out_events);

    const auto frames = p.frames_count;

    // Bind the main output port, copying the input in when the host does not process in place.
    numChannels = 0;
    // Without a usable output, numChannels stays 0 and render does nothing, but input events are
    // still applied.
    if (p.audio_outputs_count > 0 && p.audio_outputs != nullptr && p.audio_outputs[0].data32 != nullptr)
    {
        const auto& out = p.audio_outputs[0];
        const auto* in = p.audio_inputs_count > 0 && p.audio_inputs != nullptr && p.audio_inputs[0].data32 != nullptr
                           ? &p.audio_inputs[0] : nullptr;
        // At most maximumChannels are bound, and never more than the processor outputs.
        const auto busChannels = juce::jmin (maximumChannels, processor->getTotalNumOutputChannels());

        for (std::uint32_t ch = 0; ch < out.channel_count; ++ch)
        {
            auto* destination = out.data32[ch];
            if (destination == nullptr)
                continue;

            const auto* source = in != nullptr && ch < in->channel_count ? in->data32[ch] : nullptr;
            // Only a contiguous run of channels from 0 is bound. Example: 4 host channels and a
            // stereo processor bind channels 0 and 1 and zero 2 and 3. If channel 0's pointer is
            // null, channel 1 is zeroed too, since ch 1 never equals numChannels 0.
            if ((int) ch == numChannels && numChannels < busChannels)
            {
                // A missing input channel feeds silence; memmove copes with overlapping buffers,
                // and an identical pointer means in place, so nothing is copied.
                if (source == nullptr)
                    std::fill_n (destination, frames, 0.0f);
                else if (source != destination)
                    std::memmove (destination, source, frames * sizeof (float));
                // The processor renders in place into the host's output memory.
                channels[(size_t) numChannels++] = destination;
            }
            else
            {
                std::fill_n (destination, frames, 0.0f);
            }
        }
    }

    // The transport pointer is only valid during this call and is cleared before returning.
    playHead.transport = p.transport;

    const auto* in = p.in_events;
    // An event list with missing callbacks is treated as empty.
    const auto eventCount = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0u;
    std::uint32_t nextEvent = 0;
    std::uint32_t position = 0;

    // Split the block at each parameter event so it takes effect at its sample offset.
    while (position < frames)
    {
        // Applies every event with a time at or before the slice start.
        applyEvents (in, position, nextEvent, eventCount);

        auto end = frames;
        // The next non-null event ends the slice. jlimit keeps each slice at least one sample long
        // for stale times and clamps late times to the block end. Example: 256 frames, events at 0
        // and 100: the first is applied, 0–100 renders, the second is applied, 100–256 renders.
        for (; nextEvent < eventCount; ++nextEvent)
        {
            if (const auto* event = in->get (in, nextEvent))
            {
                end = juce::jlimit (position + 1, frames, event->time);
                break;
            }
        }

        render ((int) position, (int) (end - position));
        position = end;
    }

    // Applies whatever is left, such as events at or past frames_count or every event when frames
    // is 0, so no change is lost.
    applyEvents (in, std::numeric_limits<std::uint32_t>::max(), nextEvent, eventCount);
    playHead.transport = nullptr;
    return processContinue;
}

// Stops at the first non-null event later than upToTime and leaves nextEvent on it for the next
// slice; this relies on events being in time order.
void PluginInstance::applyEvents (const InputEvents* in, std::uint32_t upToTime, std::uint32_t& nextEvent, std::uint32_t eventCount)
{
    for (; nextEvent < eventCount; ++nextEvent)
    {
        const auto* event = in->get (in, nextEvent);
        if (event == nullptr)
            continue;
        if (event->time > upToTime)
            return;
        applyEvent (*event);
    }
}

void PluginInstance::applyEvent (const EventHeader& event)
{
    // Only core parameter-value events of at least full size are used; the size check keeps the
    // cast from reading past a shorter event. Every other event is ignored.
    if (event.space_id != coreEventSpaceId || event.type != eventParamValue || event.size < sizeof (EventParamValue))
        return;

    const auto& change = reinterpret_cast<const EventParamValue&> (event);
    // setFromHost ignores non-finite values.
    parameters->setFromHost (change.param_id, change.value);
}

void PluginInstance::render (int start, int length)
{
    // No bound channels or an empty slice means processBlock is not called at all.
    if (numChannels == 0 || length <= 0)
        return;

    // This constructor refers to the host buffers at offset start, so the processor writes
    // straight into them.
    juce::AudioBuffer<float> block (channels.data(), numChannels, start, length);
    processor->processBlock (block, midi);
}

void PluginInstance::flush (const InputEvents* in, const OutputEvents* out)
{
    // Applies every input event at once, without rendering, then sends editor changes.
    const EventThreadScope hostEvents (eventThread);

    const auto eventCount = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0u;
    std::uint32_t nextEvent = 0;
    applyEvents (in, std::numeric_limits<std::uint32_t>::max(), nextEvent, eventCount);

    if (out != nullptr && out->try_push != nullptr)
        editorChanges.drainInto (*out);
}

//==============================================================================
bool PluginInstance::isEditorChange() const
{
    // Host events arrive on the thread marked by EventThreadScope; the editor runs on the
    // message thread; a state load is the host's own change.
    if (eventThread.load() == juce::Thread::getCurrentThreadId())
        return false;
    // The && evaluates the thread check first, so loadingState is only read on the message thread.
    // It is set during restoreState, so a state load is not sent back; the host gets a rescan
    // instead.
    return juce::MessageManager::existsAndIsCurrentThread() && ! loadingState;
}

void PluginInstance::queueEditorChange (ParameterChangeQueue::Change change)
{
    // push drops the change when full. request_flush asks the host to call flush, so the change
    // reaches it even when no audio is processing.
    editorChanges.push (change);
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}

void PluginInstance::parameterValueChanged (int parameterIndex, float newValue)
{
    if (! isEditorChange())
        return;

    // JUCE reports normalised 0..1 values; they are converted to the plain units getValue and the
    // host use.
    if (auto* parameter = parameters->at (parameterIndex))
        queueEditorChange ({ ParameterChangeQueue::Change::Kind::value, parameters->idAt (parameterIndex),
                             (double) parameter->convertFrom0to1 (newValue) });
}

void PluginInstance::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Parameters the map does not expose (at returns null) are not reported.
    if (! isEditorChange() || parameters->at (parameterIndex) == nullptr)
        return;

    const auto kind = gestureIsStarting ? ParameterChangeQueue::Change::Kind::gestureBegin
                                        : ParameterChangeQueue::Change::Kind::gestureEnd;
    // Gesture events carry no value.
    queueEditorChange ({ kind, parameters->idAt (parameterIndex), 0.0 });
}

//==============================================================================
std::uint32_t PluginInstance::audioPortCount (bool isInput) const
{
    // Only bus 0 in each direction is exposed; a disabled bus counts as no port.
    auto* bus = processor->getBus (isInput, 0);
    return bus != nullptr && bus->isEnabled() ? 1u : 0u;
}

bool PluginInstance::audioPortInfo (std::uint32_t index, bool isInput, AudioPortInfo& info) const
{
    if (index != 0 || audioPortCount (isInput) == 0)
        return false;

    const auto* bus = processor->getBus (isInput, 0);
    const auto channelCount = bus->getNumberOfChannels();
    info = {};
    info.id = 0;
    bus->getName().copyToUTF8 (info.name, nameSize);
    info.flags = audioPortIsMain;
    info.channel_count = (std::uint32_t) channelCount;
    info.port_type = portTypeFor (channelCount);
    // Ports are paired in place only when the other direction has a port, which matches process
    // copying input into output.
    info.in_place_pair = audioPortCount (! isInput) > 0 ? 0 : invalidId;
    return true;
}

std::uint32_t PluginInstance::audioPortsConfigCount() const
{
    // Example: if the processor rejects mono, the count is 1 and index 0 is Stereo.
    return (std::uint32_t) std::count_if (layoutChoices.begin(), layoutChoices.end(), [this] (const auto& choice)
                                          { return processor->checkBusesLayoutSupported (layoutFor (choice)); });
}

bool PluginInstance::audioPortsConfig (std::uint32_t index, AudioPortsConfig& config) const
{
    for (const auto& choice : layoutChoices)
    {
        if (! processor->checkBusesLayoutSupported (layoutFor (choice)))
            continue;

        // The index counts down over supported choices only, so indexes stay dense. Example:
        // stereo unsupported, mono supported, and index 0 yields Mono with id 1.
        if (index-- == 0)
        {
            config = {};
            config.id = choice.id;
            juce::String (choice.name).copyToUTF8 (config.name, nameSize);
            config.input_port_count = config.output_port_count = 1;
            config.has_main_input = config.has_main_output = true;
            config.main_input_channel_count = config.main_output_channel_count = (std::uint32_t) choice.channels;
            config.main_input_port_type = config.main_output_port_type = portTypeFor (choice.channels);
            return true;
        }
    }
    return false;
}

bool PluginInstance::selectAudioPortsConfig (Id configId)
{
    // The layout may change only while inactive.
    if (active.load())
        return false;

    for (const auto& choice : layoutChoices)
        if (choice.id == configId)
            return processor->setBusesLayout (layoutFor (choice));
    return false;
}

//==============================================================================
bool PluginInstance::saveState (const OutputStream& stream)
{
    juce::MemoryBlock state;
    // The whole state is built in memory before any byte is written.
    processor->getStateInformation (state);

    const auto* data = static_cast<const char*> (state.getData());
    auto remaining = (std::uint64_t) state.getSize();
    while (remaining > 0)
    {
        const auto written = stream.write (&stream, data, remaining);
        // write may take only part of the data, so the loop continues until all is written. A
        // zero, negative or over-long count aborts.
        if (written <= 0 || (std::uint64_t) written > remaining)
            return false;
        data += written;
        remaining -= (std::uint64_t) written;
    }
    return true;
}

bool PluginInstance::loadState (const InputStream& stream)
{
    juce::MemoryOutputStream state;
    char chunk[4096];
    for (;;)
    {
        // Reads until a 0 count marks the end; a negative count is an error.
        const auto got = stream.read (&stream, chunk, sizeof (chunk));
        if (got == 0)
            break;
        // The size cap keeps the int cast passed to restoreState from overflowing.
        if (got < 0 || got > (std::int64_t) sizeof (chunk) || (std::int64_t) state.getDataSize() + got > maximumStateBytes)
            return false;
        state.write (chunk, (size_t) got);
    }

    // The host must learn when the bytes were no state of ours: it would believe a project restored.
    auto* korvath = dynamic_cast<KorvathAudioProcessor*> (processor.get());
    bool accepted;
    {
        // Marks the restore as the host's own change until the scope closes, so listener callbacks
        // during it are not queued.
        const juce::ScopedValueSetter<bool> hostChange (loadingState, true);
        accepted = korvath != nullptr && korvath->restoreState (state.getData(), (int) state.getDataSize());
    }

    // A values rescan makes the host re-read every parameter after a successful load.
    if (accepted && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, paramRescanValues);
    return accepted;
}

std::uint32_t PluginInstance::latency()
{
    // Records what the host was told, for activate's comparison.
    reportedLatency = (std::uint32_t) juce::jmax (0, processor->getLatencySamples());
    return reportedLatency;
}

//==============================================================================
bool PluginInstance::createGui (const char* api, bool isFloating)
{
    // Only one editor at a time, and only for a supported API.
    if (gui != nullptr || ! EditorHost::isApiSupported (api, isFloating))
        return false;

#if JUCE_LINUX
    // Without the host's run loop the editor would never paint.
    if (runLoop == nullptr || ! runLoop->isAttached())
        return false;
#endif

    gui = std::make_unique<EditorHost> (*processor, host, hostGui);
    // A failed editor host is discarded, so createGui returns false and getGui stays null.
    if (! gui->isValid())
        gui.reset();
    return gui != nullptr;
}

void PluginInstance::destroyGui()
{
    gui.reset();
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> PluginInstance::TransportPlayHead::getPosition() const
{
    // Outside process there is no transport, so no position is reported.
    if (transport == nullptr)
        return {};

    const auto flags = transport->flags;
    PositionInfo info;
    info.setIsPlaying ((flags & transportIsPlaying) != 0);
    info.setIsRecording ((flags & transportIsRecording) != 0);
    if ((flags & transportHasTempo) != 0)
        info.setBpm (transport->tempo);
    if ((flags & transportHasTimeSignature) != 0)
        info.setTimeSignature (TimeSignature { transport->tsig_num, transport->tsig_denom });
    if ((flags & transportHasBeatsTimeline) != 0)
        info.setPpqPosition ((double) transport->song_pos_beats / fixedPointFactor);
    if ((flags & transportHasSecondsTimeline) != 0)
        info.setTimeInSeconds ((double) transport->song_pos_seconds / fixedPointFactor);
    return info;
}
} // namespace korvath::clap
