/*
 * Declares the CLAP plug-in instance that owns the Plugin struct handed to the host, plus the JUCE
 * initialiser, the Linux run loop, the processor, the parameter map and the editor host. The host
 * reaches the instance only through the struct's function pointers, which use from(). init must
 * succeed before the extensions or activation can use the processor. As a parameter listener, the
 * instance turns editor edits into queued changes that process or flush hands to the host.
 */
#pragma once

#include "clap/ClapAbi.h"
#include "clap/ClapEditorHost.h"
#include "clap/ClapParameters.h"
#include "clap/ClapRunLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <memory>

namespace korvath::clap
{
/** One CLAP plug-in instance around the processor that createPluginFilter builds.
    Main-thread operations: init, destroy, activate, deactivate, the extensions except process
    and flush; audio thread: startProcessing, stopProcessing, reset, process, flush while active. */
class PluginInstance : private juce::AudioProcessorParameter::Listener
{
public:
    PluginInstance (const Host& host, const PluginDescriptor& descriptor);
    ~PluginInstance() override;

    const Plugin* getClapPlugin() const noexcept { return &plugin; }
    juce::AudioProcessor* getProcessor() noexcept { return processor.get(); }
    // Valid only for a Plugin whose plugin_data this class set, that is, one returned by
    // getClapPlugin.
    static PluginInstance& from (const Plugin* plugin) noexcept { return *static_cast<PluginInstance*> (plugin->plugin_data); }

    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    ProcessStatus process (const Process& process);
    const void* getExtension (const char* id) const;

    // clap.params
    ParameterMap& getParameters() noexcept { return *parameters; }
    void flush (const InputEvents* in, const OutputEvents* out);

    // clap.audio-ports and clap.audio-ports-config
    std::uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (std::uint32_t index, bool isInput, AudioPortInfo& info) const;
    std::uint32_t audioPortsConfigCount() const;
    bool audioPortsConfig (std::uint32_t index, AudioPortsConfig& config) const;
    bool selectAudioPortsConfig (Id configId);

    // clap.state
    bool saveState (const OutputStream& stream);
    bool loadState (const InputStream& stream);

    // clap.latency
    std::uint32_t latency();

    // clap.gui
    bool createGui (const char* api, bool isFloating);
    void destroyGui();
    // Null unless createGui succeeded and destroyGui has not run since.
    EditorHost* getGui() noexcept { return gui.get(); }

#if JUCE_LINUX
    // clap.timer-support and clap.posix-fd-support
    HostRunLoop* getRunLoop() noexcept { return runLoop.get(); }
#endif

private:
    /** The host transport, as the processor's play head sees it for the current block. */
    class TransportPlayHead : public juce::AudioPlayHead
    {
    public:
        // Set by process for the duration of one block, and nullptr otherwise.
        const EventTransport* transport = nullptr;
        juce::Optional<PositionInfo> getPosition() const override;
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    bool isEditorChange() const;
    void queueEditorChange (ParameterChangeQueue::Change change);

    void applyEvents (const InputEvents* in, std::uint32_t upToTime, std::uint32_t& nextEvent, std::uint32_t eventCount);
    void applyEvent (const EventHeader& event);
    void render (int start, int length);

    template <typename Extension>
    const Extension* hostExtension (const char* id) const;

    const Host& host;
    Plugin plugin;

    // The destructor resets these explicitly, in an order that frees the editor, map and processor
    // before the run loop and the JUCE initialiser.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
#if JUCE_LINUX
    std::unique_ptr<HostRunLoop> runLoop;
#endif
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ParameterMap> parameters;
    std::unique_ptr<EditorHost> gui;

    const HostParams* hostParams = nullptr;
    const HostLatency* hostLatency = nullptr;
    const HostGui* hostGui = nullptr;

    // Written on the main thread and read on the audio thread, hence atomic.
    std::atomic<bool> active { false };
    // The id of the thread currently applying host events, or nullptr when none is.
    std::atomic<juce::Thread::ThreadID> eventThread { nullptr };
    // A plain bool because it is set and read only on the message thread.
    bool loadingState = false;
    // The latency last returned to the host.
    std::uint32_t reportedLatency = 0;

    static constexpr int maximumChannels = 2;
    // Host output pointers for the current block; only the first numChannels entries are valid.
    std::array<float*, maximumChannels> channels {};
    int numChannels = 0;
    // Passed to every processBlock call; nothing in this class fills it.
    juce::MidiBuffer midi;
    TransportPlayHead playHead;
    // The editor's changes on their way to the host, drained in process and flush.
    ParameterChangeQueue editorChanges;
};
} // namespace korvath::clap
