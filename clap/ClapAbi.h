/*
 * Declares the CLAP binary interface as C structs of function pointers and constants that both
 * sides fill in. The host calls clap_entry, gets the factory from it, creates a Plugin with that
 * factory, and then asks the Plugin for extension tables by string id. Each table's functions
 * receive the Plugin, Host or list pointer as their first argument, so each call can find the
 * state behind it through plugin_data, host_data or ctx. Events enter process through InputEvents
 * and leave through OutputEvents as EventHeader pointers; the header's type and size tell the
 * reader which full struct follows. Most extensions pair a plug-in table, which the host calls,
 * with a host table, which the plug-in calls back.
 */
#pragma once

// Our declarations of the parts of the CLAP 1.2 binary interface that the adapter and its host
// test use. Layouts follow the published ABI: plain C structs of function pointers, natural
// alignment, UTF-8 strings. Nothing here depends on JUCE, so a test host can use it too.

#include <cstdint>

namespace korvath::clap
{
using Id = std::uint32_t;
// Marks "no id": ParameterMap::idAt returns it for an index out of range, and
// AudioPortInfo::in_place_pair can hold it when a port has no partner.
constexpr Id invalidId = 0xffffffffu;

// Buffer sizes for the fixed char arrays below, counted with the terminating NUL;
// ParameterMap::getInfo asks for at most nameSize - 1 characters so the name fits.
constexpr std::uint32_t nameSize = 256;
constexpr std::uint32_t pathSize = 1024;

struct Version
{
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// Advertised in both the descriptor and clap_entry.
constexpr Version version { 1, 2, 7 };

// Only the major number is checked: a host at 1.0.0 passes and one at 0.9.x fails; the factory
// refuses to create a plug-in for a host that fails.
inline bool isCompatible (const Version& v) noexcept { return v.major >= 1; }

struct Host;
struct Plugin;

//==============================================================================
// Entry point and factory.

struct PluginEntry
{
    Version clap_version;
    // Called once after the module loads; the entry in ClapEntry.cpp ignores the path and always
    // succeeds.
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    // Returns the factory table as an untyped pointer; the caller casts it according to the id it
    // asked for, such as pluginFactoryId.
    const void* (*get_factory) (const char* factoryId);
};

constexpr const char* pluginFactoryId = "clap.plugin-factory";

struct PluginDescriptor
{
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // The array ends with a null pointer instead of carrying a count, as ClapEntry.cpp's features
    // list does.
    const char* const* features; // null-terminated
};

struct PluginFactory
{
    std::uint32_t (*get_plugin_count) (const PluginFactory*);
    const PluginDescriptor* (*get_plugin_descriptor) (const PluginFactory*, std::uint32_t index);
    // Returns null when the id matches no descriptor; the returned Plugin still has to go through
    // init before use.
    const Plugin* (*create_plugin) (const PluginFactory*, const Host*, const char* pluginId);
};

//==============================================================================
// Events.

constexpr std::uint16_t coreEventSpaceId = 0;

// These numbers mean these types only when the header's space_id is coreEventSpaceId.
enum EventType : std::uint16_t
{
    eventNoteOn = 0,
    eventNoteOff = 1,
    eventNoteChoke = 2,
    eventNoteEnd = 3,
    eventNoteExpression = 4,
    eventParamValue = 5,
    eventParamMod = 6,
    eventParamGestureBegin = 7,
    eventParamGestureEnd = 8,
    eventTransport = 9,
    eventMidi = 10,
    eventMidiSysex = 11,
    eventMidi2 = 12
};

// Readers switch on type and then cast the header pointer to the full struct, so every event
// struct starts with this header.
struct EventHeader
{
    std::uint32_t size;  // of the whole event, header included
    std::uint32_t time;  // sample offset inside the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

struct EventParamValue
{
    EventHeader header;
    Id param_id;
    // ParameterChangeQueue leaves this null, and getInfo gives no cookie either.
    void* cookie;
    // drainInto sets this and the three fields below to -1 for a change that belongs to no note,
    // port, channel or key.
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    // A plain value in the parameter's own range (min_value to max_value), not JUCE's normalised 0
    // to 1.
    double value;
};

// Begin and end events bracket a user's edit of a parameter; the header's type says which of the
// two this is.
struct EventParamGesture
{
    EventHeader header;
    Id param_id;
};

// Each field of EventTransport is only meaningful when its flag is set, so tempo is ignored
// without transportHasTempo.
enum TransportFlags : std::uint32_t
{
    transportHasTempo = 1u << 0,
    transportHasBeatsTimeline = 1u << 1,
    transportHasSecondsTimeline = 1u << 2,
    transportHasTimeSignature = 1u << 3,
    transportIsPlaying = 1u << 4,
    transportIsRecording = 1u << 5,
    transportIsLoopActive = 1u << 6,
    transportIsWithinPreRoll = 1u << 7
};

// Beat and second positions are fixed point with 31 fractional bits.
constexpr double fixedPointFactor = 2147483648.0;

struct EventTransport
{
    EventHeader header;
    std::uint32_t flags;
    std::int64_t song_pos_beats;
    std::int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    std::int64_t loop_start_beats;
    std::int64_t loop_end_beats;
    std::int64_t loop_start_seconds;
    std::int64_t loop_end_seconds;
    std::int64_t bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

// The host owns the list and reaches its storage through ctx; get takes an index below size().
struct InputEvents
{
    void* ctx;
    std::uint32_t (*size) (const InputEvents*);
    const EventHeader* (*get) (const InputEvents*, std::uint32_t index);
};

struct OutputEvents
{
    void* ctx;
    // Returns false when the host takes no more events; drainInto then stops and keeps the rest
    // queued.
    bool (*try_push) (const OutputEvents*, const EventHeader*);
};

//==============================================================================
// Processing.

struct AudioBuffer
{
    // One set of pointers per channel, channel_count long; which of data32 and data64 is filled
    // depends on the sample format the host uses.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // Bit n set means channel n holds one constant value for the whole block.
    std::uint64_t constant_mask;
};

using ProcessStatus = std::int32_t;
// The value that process returns; processError is 0, so a function that returns a zeroed value
// reports a failure.
enum : ProcessStatus
{
    processError = 0,
    processContinue = 1,
    processContinueIfNotQuiet = 2,
    processTail = 3,
    processSleep = 4
};

struct Process
{
    std::int64_t steady_time;
    std::uint32_t frames_count;
    // Event header times are sample offsets from the start of this block, below frames_count.
    const EventTransport* transport;
    const AudioBuffer* audio_inputs;
    AudioBuffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

//==============================================================================
// Host and plug-in.

struct Host
{
    Version clap_version;
    // The host's own state, which the callbacks below find again through the Host pointer they
    // receive.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Returns a table such as HostParams or HostGui, or null when the host has no such extension.
    const void* (*get_extension) (const Host*, const char* extensionId);
    void (*request_restart) (const Host*);
    void (*request_process) (const Host*);
    void (*request_callback) (const Host*);
};

struct Plugin
{
    const PluginDescriptor* desc;
    // Lets the C callbacks find the C++ object behind this Plugin.
    void* plugin_data;
    // The standard call order is init, activate, start_processing, process repeatedly,
    // stop_processing, deactivate, destroy.
    bool (*init) (const Plugin*);
    void (*destroy) (const Plugin*);
    bool (*activate) (const Plugin*, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void (*deactivate) (const Plugin*);
    bool (*start_processing) (const Plugin*);
    void (*stop_processing) (const Plugin*);
    void (*reset) (const Plugin*);
    ProcessStatus (*process) (const Plugin*, const Process*);
    // Looked up with the ext* strings below; null means the extension is absent.
    const void* (*get_extension) (const Plugin*, const char* extensionId);
    void (*on_main_thread) (const Plugin*);
};

//==============================================================================
// Extension "clap.params".

constexpr const char* extParams = "clap.params";

// Bits combine: ParameterMap::getInfo sets paramIsAutomatable and adds paramIsStepped and
// paramIsBypass where they apply.
enum ParamInfoFlags : std::uint32_t
{
    paramIsStepped = 1u << 0,
    paramIsPeriodic = 1u << 1,
    paramIsHidden = 1u << 2,
    paramIsReadonly = 1u << 3,
    paramIsBypass = 1u << 4,
    paramIsAutomatable = 1u << 5,
    paramIsModulatable = 1u << 10,
    paramRequiresProcess = 1u << 15,
    paramIsEnum = 1u << 16
};

struct ParamInfo
{
    Id id;
    std::uint32_t flags;
    void* cookie;
    char name[nameSize];
    char module[pathSize];
    // All three are plain values in the parameter's units, not normalised.
    double min_value;
    double max_value;
    double default_value;
};

struct PluginParams
{
    std::uint32_t (*count) (const Plugin*);
    bool (*get_info) (const Plugin*, std::uint32_t index, ParamInfo*);
    bool (*get_value) (const Plugin*, Id, double* value);
    bool (*value_to_text) (const Plugin*, Id, double value, char* buffer, std::uint32_t capacity);
    bool (*text_to_value) (const Plugin*, Id, const char* text, double* value);
    // Lets the host deliver parameter events and collect output events while process is not
    // running.
    void (*flush) (const Plugin*, const InputEvents*, const OutputEvents*);
};

enum ParamRescanFlags : std::uint32_t
{
    paramRescanValues = 1u << 0,
    paramRescanText = 1u << 1,
    paramRescanInfo = 1u << 2,
    paramRescanAll = 1u << 3
};

struct HostParams
{
    // Takes a combination of ParamRescanFlags.
    void (*rescan) (const Host*, std::uint32_t flags);
    void (*clear) (const Host*, Id, std::uint32_t flags);
    void (*request_flush) (const Host*);
};

//==============================================================================
// Extensions "clap.audio-ports" and "clap.audio-ports-config".

constexpr const char* extAudioPorts = "clap.audio-ports";
constexpr const char* extAudioPortsConfig = "clap.audio-ports-config";
constexpr const char* portMono = "mono";
constexpr const char* portStereo = "stereo";

enum AudioPortFlags : std::uint32_t
{
    audioPortIsMain = 1u << 0
};

struct AudioPortInfo
{
    Id id;
    char name[nameSize];
    std::uint32_t flags;
    std::uint32_t channel_count;
    // Points at a constant string such as portMono or portStereo, not at a buffer.
    const char* port_type;
    // Id of the port that shares its buffer with this one, or invalidId when none does.
    Id in_place_pair;
};

struct PluginAudioPorts
{
    std::uint32_t (*count) (const Plugin*, bool isInput);
    bool (*get) (const Plugin*, std::uint32_t index, bool isInput, AudioPortInfo*);
};

struct AudioPortsConfig
{
    Id id;
    char name[nameSize];
    std::uint32_t input_port_count;
    std::uint32_t output_port_count;
    bool has_main_input;
    std::uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    std::uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

struct PluginAudioPortsConfig
{
    std::uint32_t (*count) (const Plugin*);
    bool (*get) (const Plugin*, std::uint32_t index, AudioPortsConfig*);
    bool (*select) (const Plugin*, Id configId);
};

//==============================================================================
// Extension "clap.state": streams may move fewer bytes than asked; 0 is the end, -1 an error.

constexpr const char* extState = "clap.state";

struct InputStream
{
    void* ctx;
    // A caller that needs an exact count loops: asking for 100 bytes may give 60 and then 40
    // before a 0 marks the end.
    std::int64_t (*read) (const InputStream*, void* buffer, std::uint64_t size);
};

struct OutputStream
{
    void* ctx;
    std::int64_t (*write) (const OutputStream*, const void* buffer, std::uint64_t size);
};

struct PluginState
{
    bool (*save) (const Plugin*, const OutputStream*);
    bool (*load) (const Plugin*, const InputStream*);
};

//==============================================================================
// Extension "clap.latency".

constexpr const char* extLatency = "clap.latency";

struct PluginLatency
{
    // The plug-in's latency in samples.
    std::uint32_t (*get) (const Plugin*);
};

struct HostLatency
{
    // The plug-in calls this after its latency changes so the host can query get again.
    void (*changed) (const Host*);
};

//==============================================================================
// Extension "clap.gui".

constexpr const char* extGui = "clap.gui";
constexpr const char* windowApiWin32 = "win32";
constexpr const char* windowApiX11 = "x11";

struct Window
{
    // The api string says which union member holds the handle: x11 is an integer window id, while
    // win32 and cocoa are pointers.
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // Together the two fields form a width:height ratio; EditorHost encodes a 1.5 ratio as
    // 1500:1000.
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

struct PluginGui
{
    bool (*is_api_supported) (const Plugin*, const char* api, bool isFloating);
    bool (*get_preferred_api) (const Plugin*, const char** api, bool* isFloating);
    // After create, the usual order is set_scale, get_size, set_parent, show; destroy ends it.
    bool (*create) (const Plugin*, const char* api, bool isFloating);
    void (*destroy) (const Plugin*);
    bool (*set_scale) (const Plugin*, double scale);
    bool (*get_size) (const Plugin*, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize) (const Plugin*);
    bool (*get_resize_hints) (const Plugin*, GuiResizeHints*);
    bool (*adjust_size) (const Plugin*, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size) (const Plugin*, std::uint32_t width, std::uint32_t height);
    bool (*set_parent) (const Plugin*, const Window*);
    bool (*set_transient) (const Plugin*, const Window*);
    void (*suggest_title) (const Plugin*, const char* title);
    bool (*show) (const Plugin*);
    bool (*hide) (const Plugin*);
};

struct HostGui
{
    void (*resize_hints_changed) (const Host*);
    // EditorHost calls this when the editor changes its own size and the host did not start the
    // change.
    bool (*request_resize) (const Host*, std::uint32_t width, std::uint32_t height);
    bool (*request_show) (const Host*);
    bool (*request_hide) (const Host*);
    void (*closed) (const Host*, bool wasDestroyed);
};

//==============================================================================
// Extensions "clap.timer-support" and "clap.posix-fd-support": the host's main-thread run loop.

constexpr const char* extTimerSupport = "clap.timer-support";
constexpr const char* extPosixFdSupport = "clap.posix-fd-support";

struct PluginTimerSupport
{
    void (*on_timer) (const Plugin*, Id timerId);
};

struct HostTimerSupport
{
    // On success, writes the new timer's id to timerId; on_timer later receives that id.
    bool (*register_timer) (const Host*, std::uint32_t periodMs, Id* timerId);
    bool (*unregister_timer) (const Host*, Id timerId);
};

// Bits combine: fdRead | fdError watches for input and for errors.
enum PosixFdFlags : std::uint32_t
{
    fdRead = 1u << 0,
    fdWrite = 1u << 1,
    fdError = 1u << 2
};

struct PluginPosixFdSupport
{
    void (*on_fd) (const Plugin*, int fd, std::uint32_t flags);
};

struct HostPosixFdSupport
{
    bool (*register_fd) (const Host*, int fd, std::uint32_t flags);
    bool (*modify_fd) (const Host*, int fd, std::uint32_t flags);
    bool (*unregister_fd) (const Host*, int fd);
};
} // namespace korvath::clap
