// A minimal CLAP host around the built Korvath.clap: dlopen, clap_entry, the factory and the
// extensions, driven in the orders CLAP allows. Everything runs on this program's main thread
// except the audio thread of the allocation test.

#include "clap/ClapAbi.h"

#if defined(_WIN32)
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include "tests/support/AllocationCounter.h"
 #include <dlfcn.h>
 #include <poll.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status) would clash with GoogleTest's names: it comes last.
#if ! defined(_WIN32)
 #include "tests/support/XErrorReport.h"
 #include "tests/support/ScreenImage.h"
#endif

namespace clap = korvath::clap;

namespace
{
//==============================================================================
// The module, loaded once for the program as a host keeps it.

#if defined(_WIN32)
void* openModule (const char* path) { return reinterpret_cast<void*> (LoadLibraryA (path)); }
// Both loader variants return null on failure, so callers only check for null. On Windows the
// reason comes from GetLastError, which loadError must read before another system call replaces
// it.
void* findSymbol (void* module, const char* name) { return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (module), name)); }
std::string loadError() { return "LoadLibrary failed with error " + std::to_string (GetLastError()); }
#else
// RTLD_NOW resolves every symbol while loading, so a missing symbol fails here rather than partway
// through a test. RTLD_LOCAL keeps the module's symbols out of the global namespace, as a host
// loading several plug-ins would.
void* openModule (const char* path) { return dlopen (path, RTLD_NOW | RTLD_LOCAL); }
void* findSymbol (void* module, const char* name) { return dlsym (module, name); }
// dlerror returns null when nothing failed since the last call, and constructing a std::string
// from null is undefined, so that case becomes an empty string. dlerror also clears its message,
// so a second call gives the empty string.
std::string loadError() { const auto* e = dlerror(); return e != nullptr ? e : ""; }
#endif

// Holds the loaded module in three steps: handle, then entry, then factory. Each field stays null
// when its step fails, and the later steps are then not attempted.
struct ClapModule
{
    void* handle = nullptr;
    const clap::PluginEntry* entry = nullptr;
    const clap::PluginFactory* factory = nullptr;

    // The function-local static runs the constructor on the first call only, so the module is
    // opened and initialised once per process. Nothing here ever calls deinit or closes the
    // handle.
    static ClapModule& get()
    {
        static ClapModule module;
        return module;
    }

private:
    // The constructor is private, so get is the only way to reach the module and the single
    // instance is guaranteed.
    ClapModule()
    {
        // KORVATH_CLAP_PATH in the environment names an installed copy instead of the built one.
        const auto* installed = std::getenv ("KORVATH_CLAP_PATH");
        // An empty variable counts as unset, so the path falls back to the KORVATH_CLAP_PATH
        // macro. The same path is passed to init below.
        const std::string path = installed != nullptr && *installed != 0 ? installed : KORVATH_CLAP_PATH;
        handle = openModule (path.c_str());
        if (handle == nullptr)
            return;
        // clap_entry is an exported data symbol, the entry struct itself rather than a function,
        // so its address is cast straight to the struct pointer.
        entry = static_cast<const clap::PluginEntry*> (findSymbol (handle, "clap_entry"));
        // CLAP requires init before get_factory, so the factory is fetched only when init
        // succeeds. On failure factory stays null and the fixture's SetUp stops every test.
        if (entry != nullptr && entry->init (path.c_str()))
            factory = static_cast<const clap::PluginFactory*> (entry->get_factory (clap::pluginFactoryId));
    }
};

//==============================================================================
// The host side: the extensions a Linux host offers, recording what the plug-in asks of it.

class TestHost
{
public:
    /** Linux hosts offer descriptor and timer support; the flags leave them out. */
    explicit TestHost (bool offerFdSupport = true, bool offerTimerSupport = true)
        : offerFds (offerFdSupport), offerTimers (offerTimerSupport)
    {
        // clap_version tells the plug-in which revision of the host struct it is reading.
        host.clap_version = clap::version;
        // host_data carries this object back into the static callbacks through self. The plug-in
        // keeps a pointer to the host struct inside this object, so a TestHost must outlive every
        // instance created with it and must not be moved.
        host.host_data = this;
        host.name = "Korvath test host";
        host.vendor = "Ostrel";
        host.url = "";
        host.version = "1.0";
        host.get_extension = &getExtension;
        // Restart and process requests are accepted and ignored.
        host.request_restart = [] (const clap::Host*) {};
        host.request_process = [] (const clap::Host*) {};
        // Callback requests are only counted. on_main_thread is never called back, so any work the
        // plug-in defers that way does not run here.
        host.request_callback = [] (const clap::Host* h) { self (h).callbackRequests++; };
    }

    // This pointer is what create_plugin receives, and what the plug-in later passes to every host
    // callback.
    const clap::Host* get() const noexcept { return &host; }

    /** Runs the host's main-thread loop for a while: ready descriptors and due timers. */
    void pump (const clap::Plugin* plugin, int milliseconds)
    {
        // The timer extension is looked up once per pump. If the plug-in has none, registered
        // timers are never dispatched.
        const auto* timerExtension = static_cast<const clap::PluginTimerSupport*> (plugin->get_extension (plugin, clap::extTimerSupport));
        // steady_clock is used so a wall-clock change cannot lengthen or shorten the pump.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

        // Each pass waits at most about 5 ms and then dispatches. The check comes before the wait,
        // so the loop can overrun the deadline by one pass.
        while (std::chrono::steady_clock::now() < deadline)
        {
#if defined(_WIN32)
            // On Windows the plug-in's messages arrive in this thread's message queue.
            MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
            // Every queued message is drained before the timers run. The plug-in's editor windows
            // and JUCE's message posting rely on this thread dispatching them.
            for (MSG message; PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE);)
            {
                TranslateMessage (&message);
                DispatchMessageA (&message);
            }
#else
            // Looked up on every pass, like the descriptor list below, because the plug-in's
            // callbacks may register or remove descriptors between passes.
            const auto* fdExtension = static_cast<const clap::PluginPosixFdSupport*> (plugin->get_extension (plugin, clap::extPosixFdSupport));
            std::vector<pollfd> descriptors;
            // Only read interest becomes POLLIN; other flags are polled with no requested events.
            // poll still reports errors and hang-ups for those descriptors, which then count as
            // ready below.
            for (const auto& [fd, flags] : fds)
                descriptors.push_back ({ fd, (short) ((flags & clap::fdRead) != 0 ? POLLIN : 0), 0 });

            // The return value is ignored and each revents is checked instead. The 5 ms timeout
            // bounds the wait when nothing is ready.
            poll (descriptors.data(), descriptors.size(), 5);
            for (const auto& d : descriptors)
            {
                // The fds check skips a descriptor that an earlier on_fd in this pass
                // unregistered. on_fd always receives fdRead, whatever revents held.
                if (d.revents != 0 && fdExtension != nullptr && fds.count (d.fd) > 0)
                {
                    ++fdDispatches;
                    fdExtension->on_fd (plugin, d.fd, clap::fdRead);
                }
            }
#endif

            // Iterates a copy so on_timer can register or unregister timers without invalidating
            // the loop. The count check skips timers removed meanwhile. Every registered timer
            // fires once per pass, roughly every 5 ms, whatever period it asked for.
            const auto due = timers;
            for (const auto& timer : due)
            {
                if (timerExtension != nullptr && timers.count (timer.first) > 0)
                {
                    ++timerDispatches;
                    timerExtension->on_timer (plugin, timer.first);
                }
            }
        }
    }

    // fds maps a descriptor to its registered flags, and timers maps an id to its requested period
    // in milliseconds. Only the plug-in's calls through the host extensions change them.
    std::map<int, std::uint32_t> fds;
    std::map<clap::Id, std::uint32_t> timers;
    // Counters that tests compare before and after a call. They grow only, and a fresh TestHost
    // starts them at zero.
    int fdDispatches = 0;
    int timerDispatches = 0;
    int callbackRequests = 0;
    int rescans = 0;
    int flushRequests = 0;
    int latencyChanges = 0;
    // Each request_resize appends its width and height in order, and the request is always
    // granted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;

private:
    // Recovers the TestHost from the host struct's host_data set in the constructor. It is only
    // valid for hosts made by this class.
    static TestHost& self (const clap::Host* h) { return *static_cast<TestHost*> (h->host_data); }

    // The extension tables are function-local statics shared by every TestHost. They hold no
    // per-host state because each callback finds its host through h.
    static const void* getExtension (const clap::Host* h, const char* id)
    {
        // Entries follow the CLAP host params interface order: rescan, clear, request_flush.
        // Rescans and flush requests are counted; clear does nothing.
        static const clap::HostParams params {
            [] (const clap::Host* h, std::uint32_t) { self (h).rescans++; },
            [] (const clap::Host*, clap::Id, std::uint32_t) {},
            [] (const clap::Host* h) { self (h).flushRequests++; }
        };
        // Each latency_changed call is counted.
        static const clap::HostLatency latency { [] (const clap::Host* h) { self (h).latencyChanges++; } };
        // Entries follow the CLAP host gui order. Resize requests are recorded and granted, show
        // and hide requests are refused, and the other two do nothing.
        static const clap::HostGui gui {
            [] (const clap::Host*) {},
            [] (const clap::Host* h, std::uint32_t w, std::uint32_t hgt) { self (h).resizeRequests.emplace_back (w, hgt); return true; },
            [] (const clap::Host*) { return false; },
            [] (const clap::Host*) { return false; },
            [] (const clap::Host*, bool) {}
        };
        // register_timer hands out a new id and stores the period. unregister_timer answers false
        // for an id that is not registered.
        static const clap::HostTimerSupport timerSupport {
            [] (const clap::Host* h, std::uint32_t period, clap::Id* id)
            {
                // Shared by all hosts in the program, so ids start at 1 and are never reused. For
                // example, a second host's first timer gets id 2 if another host already
                // registered one.
                static clap::Id next = 1;
                *id = next++;
                // Stores the period only; pump ignores it when dispatching.
                self (h).timers[*id] = period;
                return true;
            },
            [] (const clap::Host* h, clap::Id id) { return self (h).timers.erase (id) > 0; }
        };
        // emplace refuses a descriptor that is already present, so registering one twice answers
        // false and keeps the first flags.
        static const clap::HostPosixFdSupport fdSupport {
            [] (const clap::Host* h, int fd, std::uint32_t flags) { return self (h).fds.emplace (fd, flags).second; },
            [] (const clap::Host* h, int fd, std::uint32_t flags)
            {
                // modify_fd changes the flags of a registered descriptor only.
                auto& fds = self (h).fds;
                // The count check short-circuits first, so operator[] never inserts an unknown
                // descriptor. The comma expression stores the flags and then yields true.
                return fds.count (fd) > 0 && (fds[fd] = flags, true);
            },
            [] (const clap::Host* h, int fd) { return self (h).fds.erase (fd) > 0; }
        };

        // A null id becomes an empty string, which matches no extension and returns null.
        const std::string name (id != nullptr ? id : "");
        if (name == clap::extParams)         return &params;
        if (name == clap::extLatency)        return &latency;
        if (name == clap::extGui)            return &gui;
        // A withheld extension answers null, as a host lacking it would. The fallback tests use
        // this to drive the plug-in onto timers or onto nothing.
        if (name == clap::extTimerSupport)   return self (h).offerTimers ? &timerSupport : nullptr;
        if (name == clap::extPosixFdSupport) return self (h).offerFds ? &fdSupport : nullptr;
        return nullptr;
    }

    bool offerFds, offerTimers;
    // Value-initialised so every field not set in the constructor is zero or null.
    clap::Host host {};
};

//==============================================================================
// One plug-in instance with its extensions; destroyed (after deactivation) when it goes.

class Instance
{
public:
    // initialise=false leaves a created but uninitialised plug-in, which the lifecycle test
    // destroys directly. The factory is not null-checked; the fixture's SetUp has already asserted
    // it.
    explicit Instance (TestHost& h, bool initialise = true) : host (h)
    {
        const auto* factory = ClapModule::get().factory;
        // A null plugin, for instance on a refused id, leaves initialised false; the destructor
        // then does nothing.
        plugin = factory->create_plugin (factory, host.get(), "com.ostrel.korvath");
        if (plugin != nullptr && initialise)
            initialised = plugin->init (plugin);
    }

    // The destructor keeps CLAP's order of deactivate before destroy. It does not stop processing,
    // so tests call stop_processing themselves first.
    ~Instance()
    {
        if (plugin == nullptr)
            return;
        if (active)
            plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    // Returns null when the plug-in lacks the extension. The params, state and gui helpers below
    // use it without checking, so they assume the extension exists.
    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    const clap::PluginParams* params() const { return extension<clap::PluginParams> (clap::extParams); }
    const clap::PluginState* state() const { return extension<clap::PluginState> (clap::extState); }
    const clap::PluginGui* gui() const { return extension<clap::PluginGui> (clap::extGui); }

    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
    {
        // Stores the result so a refused activation is not later deactivated by the destructor.
        active = plugin->activate (plugin, sampleRate, minFrames, maxFrames);
        return active;
    }

    void deactivate()
    {
        // Unconditional: the caller must know the instance is active.
        plugin->deactivate (plugin);
        active = false;
    }

    double value (clap::Id id) const
    {
        // Starts as NaN, so a failing get_value that leaves v untouched also makes any value
        // comparison fail, on top of the recorded expectation.
        double v = std::nan ("");
        EXPECT_TRUE (params()->get_value (plugin, id, &v));
        return v;
    }

    // The referenced host must outlive this instance, since the plug-in calls back into it until
    // destroy.
    TestHost& host;
    const clap::Plugin* plugin = nullptr;
    bool initialised = false;
    // Only activate and deactivate keep this in step; direct calls to plugin->activate bypass it.
    bool active = false;
};

//==============================================================================
// Events in and out of process and flush.

class EventList
{
public:
    // Reserving 64 keeps a test's adds from reallocating, and clear keeps the capacity.
    EventList() { events.reserve (64); }

    void add (std::uint32_t time, clap::Id id, double value)
    {
        clap::EventParamValue e {};
        // The header fields are size, sample offset within the block, event space, type and flags.
        // The time is the frame at which the change applies, as the offset test checks.
        e.header = { (std::uint32_t) sizeof (e), time, clap::coreEventSpaceId, clap::eventParamValue, 0 };
        e.param_id = id;
        e.note_id = -1;
        // -1 for note id, port, channel and key is CLAP's wildcard, so the change applies to the
        // whole parameter.
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        events.push_back (e);
    }

    void clear() { events.clear(); }
    // The event callbacks reach the vector through ctx, the address of this object, so the list
    // reflects every add and clear made before the plug-in reads it.
    const clap::InputEvents* get() const { return &list; }

private:
    std::vector<clap::EventParamValue> events;
    // get does not check its index and relies on the plug-in staying below size.
    clap::InputEvents list {
        this,
        [] (const clap::InputEvents* l) { return (std::uint32_t) static_cast<EventList*> (l->ctx)->events.size(); },
        [] (const clap::InputEvents* l, std::uint32_t i) -> const clap::EventHeader*
        { return &static_cast<EventList*> (l->ctx)->events[i].header; }
    };
};

// Keeps only each output event's type, which is enough for the test that expects none.
class OutputCollector
{
public:
    // The capacity is fixed at 4096 because try_push refuses instead of growing, so the plug-in's
    // pushes never allocate. This keeps the allocation count on the audio thread meaningful.
    OutputCollector() { types.reserve (4096); }

    std::vector<std::uint16_t> types;
    const clap::OutputEvents* get() const { return &list; }

private:
    clap::OutputEvents list {
        const_cast<OutputCollector*> (this),
        [] (const clap::OutputEvents* l, const clap::EventHeader* e)
        {
            auto& self = *static_cast<OutputCollector*> (l->ctx);
            // A full collector answers false, as CLAP lets a host reject output events. Tests with
            // long runs clear types to avoid this.
            if (self.types.size() == self.types.capacity())
                return false;
            self.types.push_back (e->type);
            return true;
        }
    };
};

//==============================================================================
// Stereo audio, in place or in separate buffers, with a sine or constant input.

class AudioBlock
{
public:
    // Two channels per direction. With inPlace the output pointers alias the input pointers, so
    // the plug-in overwrites its input; otherwise the output has its own zeroed buffers.
    AudioBlock (std::uint32_t maxFrames, bool inPlace)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            inData[ch].assign (maxFrames, 0.0f);
            outData[ch].assign (maxFrames, 0.0f);
            in[ch] = inData[ch].data();
            out[ch] = inPlace ? in[ch] : outData[ch].data();
        }
        // Reserving maxFrames lets snapshotInput assign up to that many samples without
        // reallocating.
        inputCopy.reserve (maxFrames);
        // The buffer fields are the 32-bit channel pointers, no 64-bit data, two channels, latency
        // 0 and constant mask 0.
        inputs = { in.data(), nullptr, 2, 0, 0 };
        outputs = { out.data(), nullptr, 2, 0, 0 };
    }

    // phase is counted in cycles and carried across calls, so successive blocks continue one sine.
    // For example, 82.41 Hz at 48000 Hz advances about 0.001717 cycles per sample.
    void fillSine (std::uint32_t frames, double frequency, double sampleRate, float amplitude)
    {
        // Both channels get the same sample, so channel 0 alone stands for the signal in
        // outputRms.
        for (std::uint32_t i = 0; i < frames; ++i, phase += frequency / sampleRate)
            for (int ch = 0; ch < 2; ++ch)
                in[ch][i] = amplitude * (float) std::sin (2.0 * M_PI * phase);
        // The snapshot is taken before processing because in-place processing overwrites the input
        // that outputRms compares against.
        snapshotInput (frames);
    }

    void fillConstant (std::uint32_t frames, float value)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::fill_n (in[ch], frames, value);
        snapshotInput (frames);
    }

    // Builds a fresh Process for each block. Frames must not exceed the maxFrames given to the
    // constructor, since the buffers hold no more.
    clap::ProcessStatus run (const clap::Plugin* plugin, std::uint32_t frames, const EventList& events,
                             const OutputCollector& output, const clap::EventTransport* transport = nullptr)
    {
        clap::Process process {};
        // steady_time is read before being advanced, so successive 512-frame blocks carry 0, 512,
        // 1024 and so on. This counter belongs to the block object, not the instance.
        process.steady_time = steadyTime;
        process.frames_count = frames;
        process.transport = transport;
        process.audio_inputs = &inputs;
        process.audio_outputs = &outputs;
        // One stereo input port and one output port, matching what the port test expects.
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        // The event lists are passed by pointer, so they must stay alive through the call. Run's
        // caller clears them afterwards when a change should apply once.
        process.in_events = events.get();
        process.out_events = output.get();
        steadyTime += frames;
        return plugin->process (plugin, &process);
    }

    /** Root-mean-square over the last frames of channel 0: of the output, or of output minus
        the block's input scaled by the reference gain. */
    float outputRms (std::uint32_t frames, float referenceGain = 0.0f) const
    {
        double sum = 0.0;
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            // referenceGain scales the snapshotted input before subtracting, so 1.0 measures
            // departure from pass-through. For example, output 0.2512 times input with gain 0.2512
            // gives 0. Frames must not exceed the last fill.
            const auto difference = out[0][i] - referenceGain * inputCopy[i];
            sum += difference * difference;
        }
        // max keeps the divisor at least 1, so zero frames yields 0 instead of dividing by zero.
        return (float) std::sqrt (sum / std::max (frames, 1u));
    }

    // Checks both channels of the given leading frames for NaN and infinity.
    bool outputIsFinite (std::uint32_t frames) const
    {
        for (int ch = 0; ch < 2; ++ch)
            for (std::uint32_t i = 0; i < frames; ++i)
                if (! std::isfinite (out[ch][i]))
                    return false;
        return true;
    }

    // Public so tests can read samples and build their own Process around out.
    std::array<std::vector<float>, 2> inData, outData;
    std::array<float*, 2> in {}, out {};
    std::vector<float> inputCopy;

private:
    void snapshotInput (std::uint32_t frames)
    {
        // assign stays within the reserved capacity for frames up to maxFrames.
        inputCopy.assign (in[0], in[0] + frames);
    }

    clap::AudioBuffer inputs {}, outputs {};
    // Counts frames since this block object was constructed.
    std::int64_t steadyTime = 0;
    double phase = 0.0;
};

//==============================================================================
// Parameter ids: JUCE's String::hashCode of the identifier text, as an unsigned 32-bit value.

clap::Id hashOf (const char* text)
{
    // Multiplies by 31 and adds each byte, wrapping modulo 2^32. For example, "ab" gives 31 × 97 +
    // 98 = 3105.
    std::uint32_t h = 0;
    // Bytes are read unsigned, so characters above 127 add positively, as an unsigned hash
    // expects.
    for (const auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0; ++p)
        h = 31u * h + *p;
    return h;
}

// The 33 identifiers in the index order get_info reports, as the ids test checks. allValues reads
// in this order, so value vectors from different instances compare element by element.
const std::array<const char*, 33> parameterOrder {
    "global.outputGain", "global.bypass", "monitor.profileLowHz", "monitor.profileRolloff",
    "monitor.profileSubUpperHz", "sub.enabled", "sub.amount", "sub.octave", "sub.phase", "sub.attackMs",
    "sub.releaseMs", "harm.enabled", "harm.amount", "harm.mode", "harm.attackMs", "harm.sustain",
    "sat.enabled", "sat.type", "sat.amount", "sat.rangeLoHz", "sat.rangeHiHz", "presence.enabled",
    "presence.amount", "comp.enabled", "comp.amount", "comp.mode", "wide.enabled", "wide.amount",
    "wide.rate", "wide.depth", "wide.mode", "wide.lowHz", "wide.highHz"
};

// Computed during static initialisation, before any test runs.
const clap::Id outputGainId = hashOf ("global.outputGain");
const clap::Id bypassId = hashOf ("global.bypass");
const clap::Id subEnabledId = hashOf ("sub.enabled");

constexpr double testRate = 48000.0;
// Every test at this rate activates with at most this many frames, so AudioBlocks are built with
// this size.
constexpr std::uint32_t testBlock = 512;

std::string textOf (const Instance& instance, clap::Id id, double value)
{
    // Zero-initialised, so a failing call still returns an empty string rather than stack bytes.
    // The failure itself is recorded as a non-fatal expectation.
    char buffer[64] {};
    EXPECT_TRUE (instance.params()->value_to_text (instance.plugin, id, value, buffer, sizeof (buffer)));
    return buffer;
}

//==============================================================================
// State streams that move at most a few bytes per call, as CLAP allows.

struct TrickleWriter
{
    // Every write call appends at most 7 bytes, which forces the plug-in to loop on short writes
    // as CLAP allows. For example, 100 bytes need 15 calls.
    std::vector<char> bytes;
    bool fail = false;
    clap::OutputStream stream {
        this,
        [] (const clap::OutputStream* s, const void* data, std::uint64_t size) -> std::int64_t
        {
            auto& self = *static_cast<TrickleWriter*> (s->ctx);
            // With fail set, every call returns -1 and nothing is appended.
            if (self.fail)
                return -1;
            const auto n = std::min<std::uint64_t> (size, 7);
            self.bytes.insert (self.bytes.end(), static_cast<const char*> (data), static_cast<const char*> (data) + n);
            return (std::int64_t) n;
        }
    };
};

struct TrickleReader
{
    // Reads at most 5 bytes per call. failAtEnd makes an exhausted source answer -1, as a broken
    // stream would, instead of the 0 that marks a clean end.
    explicit TrickleReader (std::vector<char> source, bool failAtEnd = false)
        : bytes (std::move (source)), fail (failAtEnd) {}

    std::vector<char> bytes;
    size_t position = 0;
    bool fail;
    clap::InputStream stream {
        this,
        [] (const clap::InputStream* s, void* data, std::uint64_t size) -> std::int64_t
        {
            auto& self = *static_cast<TrickleReader*> (s->ctx);
            // position never passes size, so the subtraction cannot wrap. For example, a request
            // of 100 with 12 bytes left returns 5.
            const auto n = std::min<std::uint64_t> ({ size, 5, self.bytes.size() - self.position });
            // Zero with fail unset is a normal end of stream. With fail set, the plug-in sees an
            // error exactly where the data runs out.
            if (n == 0 && self.fail)
                return -1;
            std::memcpy (data, self.bytes.data() + self.position, n);
            // position advances by what was copied, so the next call continues where this one
            // stopped.
            self.position += n;
            return (std::int64_t) n;
        }
    };
};

// Reads every parameter in parameterOrder. A failed read yields NaN, and NaN makes any later
// vector equality fail.
std::vector<double> allValues (const Instance& instance)
{
    std::vector<double> values;
    for (const auto* name : parameterOrder)
        values.push_back (instance.value (hashOf (name)));
    return values;
}

std::vector<char> saveState (const Instance& instance)
{
    TrickleWriter writer;
    // The save goes through the 7-byte writer; a failed save leaves whatever bytes were written
    // and records an expectation failure.
    EXPECT_TRUE (instance.state()->save (instance.plugin, &writer.stream));
    return writer.bytes;
}

// Sends every change at time 0 through params flush, the route a host uses when not processing.
// Whatever the plug-in emits is collected and dropped.
void flushValues (const Instance& instance, const std::vector<std::pair<clap::Id, double>>& changes)
{
    EventList events;
    for (const auto& [id, value] : changes)
        events.add (0, id, value);
    OutputCollector output;
    // Both lists are locals that outlive the call, which is as long as flush may use them.
    instance.params()->flush (instance.plugin, events.get(), output.get());
}

//==============================================================================
class ClapHost : public ::testing::Test
{
protected:
    // ASSERT in SetUp ends the test before its body, so no test touches a null factory. The first
    // failure also carries the loader's message.
    void SetUp() override
    {
        ASSERT_NE (ClapModule::get().handle, nullptr) << loadError();
        ASSERT_NE (ClapModule::get().entry, nullptr);
        ASSERT_NE (ClapModule::get().factory, nullptr);
    }

    // A member, so it is constructed before and destroyed after every local in the test body,
    // outliving each Instance as the callbacks need.
    TestHost host;
};

// Checks the entry's CLAP version, that an unknown factory id yields null, that there is exactly
// one descriptor, and that index 1 is out of range.
TEST_F (ClapHost, EntryFactoryAndDescriptor)
{
    const auto& module = ClapModule::get();
    EXPECT_EQ (module.entry->clap_version.major, 1u);
    EXPECT_EQ (module.entry->clap_version.minor, 2u);
    EXPECT_EQ (module.entry->clap_version.revision, 7u);
    EXPECT_EQ (module.entry->get_factory ("clap.no-such-factory"), nullptr);

    const auto* factory = module.factory;
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_STREQ (d->id, "com.ostrel.korvath");
    EXPECT_STREQ (d->name, "Korvath");
    EXPECT_STREQ (d->vendor, "Ostrel");
    EXPECT_STREQ (d->version, "0.33.0");
    EXPECT_STREQ (d->description, "Korvath");
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");

    std::vector<std::string> features;
    // The features list ends with a null pointer, which stops the loop.
    for (auto* const* f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "analyzer" }));

    // Creation is refused for an unknown plug-in id and for a null host.
    EXPECT_EQ (factory->create_plugin (factory, host.get(), "com.ostrel.other"), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, nullptr, d->id), nullptr);
}

TEST_F (ClapHost, ExtensionsPortsAndLatency)
{
    Instance instance (host);
    ASSERT_TRUE (instance.initialised);
    // This plug-in offers no note ports, and unknown ids yield null.
    EXPECT_EQ (instance.extension<void> ("clap.note-ports"), nullptr);
    EXPECT_EQ (instance.extension<void> ("clap.no-such-extension"), nullptr);

    const auto* ports = instance.extension<clap::PluginAudioPorts> (clap::extAudioPorts);
    ASSERT_NE (ports, nullptr);
    // Both directions must report one main stereo port. Index 1 must fail, since each direction
    // has exactly one port.
    for (const auto isInput : { true, false })
    {
        ASSERT_EQ (ports->count (instance.plugin, isInput), 1u);
        clap::AudioPortInfo info {};
        ASSERT_TRUE (ports->get (instance.plugin, 0, isInput, &info));
        EXPECT_STREQ (info.name, isInput ? "Input" : "Output");
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, clap::portStereo);
        EXPECT_EQ (info.flags & clap::audioPortIsMain, clap::audioPortIsMain);
        EXPECT_EQ (info.in_place_pair, 0u);
        EXPECT_FALSE (ports->get (instance.plugin, 1, isInput, &info));
    }

    // Mono is offered because the processor accepts it; choosing it changes both ports.
    const auto* configs = instance.extension<clap::PluginAudioPortsConfig> (clap::extAudioPortsConfig);
    // Configuration 0 is taken to be stereo; only index 1, mono, is fetched and selected by its
    // id.
    ASSERT_NE (configs, nullptr);
    ASSERT_EQ (configs->count (instance.plugin), 2u);
    clap::AudioPortsConfig mono {};
    ASSERT_TRUE (configs->get (instance.plugin, 1, &mono));
    EXPECT_STREQ (mono.name, "Mono");
    EXPECT_EQ (mono.main_input_channel_count, 1u);
    // Selecting mono makes the output port report one channel and the mono port type.
    ASSERT_TRUE (configs->select (instance.plugin, mono.id));
    clap::AudioPortInfo info {};
    ASSERT_TRUE (ports->get (instance.plugin, 0, false, &info));
    EXPECT_EQ (info.channel_count, 1u);
    EXPECT_STREQ (info.port_type, clap::portMono);

    // No configuration change while active.
    ASSERT_TRUE (instance.activate (testRate, 1, testBlock));
    // A configuration change while active is refused; the instance's destructor deactivates.
    EXPECT_FALSE (configs->select (instance.plugin, 0));

    const auto* latency = instance.extension<clap::PluginLatency> (clap::extLatency);
    ASSERT_NE (latency, nullptr);
    // Latency stays 0, so hosts need no delay compensation.
    EXPECT_EQ (latency->get (instance.plugin), 0u);
}

TEST_F (ClapHost, ParameterIdsAndInfos)
{
    Instance instance (host);
    const auto* params = instance.params();
    ASSERT_NE (params, nullptr);
    // The count must equal the length of parameterOrder.
    ASSERT_EQ (params->count (instance.plugin), 33u);

    // Pins hashOf to two fixed results, so the id comparisons below rest on a checked hash.
    EXPECT_EQ (hashOf ("global.outputGain"), 514324299u);
    EXPECT_EQ (hashOf ("wide.highHz"), 2278504911u);

    // Every index must carry the id of parameterOrder at that index, be automatable, keep its
    // default within its range and have a name.
    for (std::uint32_t i = 0; i < 33; ++i)
    {
        clap::ParamInfo info {};
        ASSERT_TRUE (params->get_info (instance.plugin, i, &info));
        EXPECT_EQ (info.id, hashOf (parameterOrder[i])) << parameterOrder[i];
        EXPECT_NE (info.flags & clap::paramIsAutomatable, 0u) << parameterOrder[i];
        EXPECT_LE (info.min_value, info.default_value) << parameterOrder[i];
        EXPECT_LE (info.default_value, info.max_value) << parameterOrder[i];
        EXPECT_GT (std::strlen (info.name), 0u);
    }
    clap::ParamInfo beyond {};
    // 33 is one past the last index.
    EXPECT_FALSE (params->get_info (instance.plugin, 33, &beyond));

    // Spot checks of a few parameters, including stepped ones and the one with the bypass flag.
    struct Expected { const char* id; const char* name; double min, max, def; bool stepped; };
    const Expected table[] {
        { "global.outputGain", "Output",           -24,  12,    0,     false },
        { "global.bypass",     "Bypass",           0,    1,     0,     true },
        { "sub.octave",        "Sub Octave",       0,    2,     0,     true },
        { "harm.attackMs",     "Harmonics Attack", 0.5,  200,   2,     false },
        { "sat.type",          "Saturator Type",   0,    4,     0,     true },
        { "wide.mode",         "Wide Mode",        0,    2,     1,     true },
        { "wide.highHz",       "Wide High",        1000, 20000, 20000, false },
    };
    for (const auto& e : table)
    {
        // find_if returns the end iterator for a name absent from parameterOrder, giving index 33,
        // and the following get_info assertion then fails.
        const auto index = (std::uint32_t) (std::find_if (parameterOrder.begin(), parameterOrder.end(), [&] (auto* n)
                                                           { return std::strcmp (n, e.id) == 0; }) - parameterOrder.begin());
        clap::ParamInfo info {};
        ASSERT_TRUE (params->get_info (instance.plugin, index, &info));
        EXPECT_STREQ (info.name, e.name);
        EXPECT_DOUBLE_EQ (info.min_value, e.min) << e.id;
        EXPECT_DOUBLE_EQ (info.max_value, e.max) << e.id;
        // The default is compared with a 1e-3 tolerance, while min and max must match exactly.
        EXPECT_NEAR (info.default_value, e.def, 1e-3) << e.id;
        EXPECT_EQ ((info.flags & clap::paramIsStepped) != 0, e.stepped) << e.id;
        // Only global.bypass may carry the bypass flag.
        EXPECT_EQ ((info.flags & clap::paramIsBypass) != 0, std::strcmp (e.id, "global.bypass") == 0) << e.id;
    }
}

TEST_F (ClapHost, ParameterValuesAndTexts)
{
    Instance instance (host);
    const auto* params = instance.params();
    const auto satType = hashOf ("sat.type");
    const auto wideMode = hashOf ("wide.mode");

    // Fresh values equal the defaults in the table above, for example wide.mode at 1.
    EXPECT_DOUBLE_EQ (instance.value (outputGainId), 0.0);
    EXPECT_DOUBLE_EQ (instance.value (wideMode), 1.0);
    double unused = 0.0;
    // An id no parameter has is refused.
    EXPECT_FALSE (params->get_value (instance.plugin, 12345u, &unused));

    // Gain prints with two decimals, so 3.456 becomes 3.46 and -0.004 becomes 0.00 with no minus
    // sign.
    EXPECT_EQ (textOf (instance, outputGainId, 3.456), "3.46 dB");
    EXPECT_EQ (textOf (instance, outputGainId, -0.004), "0.00 dB");
    EXPECT_EQ (textOf (instance, wideMode, 1.0), "Ensemble");
    EXPECT_EQ (textOf (instance, satType, 3.0), "Transistor");
    EXPECT_EQ (textOf (instance, hashOf ("sub.amount"), 80.0), "80 %");

    double value = 0.0;
    // Choice texts map back to their index, for example Tape to 2.
    EXPECT_TRUE (params->text_to_value (instance.plugin, satType, "Tape", &value));
    EXPECT_DOUBLE_EQ (value, 2.0);
    EXPECT_TRUE (params->text_to_value (instance.plugin, outputGainId, "-6.5 dB", &value));
    EXPECT_NEAR (value, -6.5, 1e-4);
    // Text above the range clamps to it, so "40" for gain gives the maximum of 12.
    EXPECT_TRUE (params->text_to_value (instance.plugin, outputGainId, "40", &value));
    EXPECT_DOUBLE_EQ (value, 12.0);
    // Bytes that form no valid text, and unknown ids, are refused.
    EXPECT_FALSE (params->text_to_value (instance.plugin, outputGainId, "\xff\xfe", &value));
    EXPECT_FALSE (params->text_to_value (instance.plugin, 12345u, "1", &value));

    char tiny[4] {};
    // A four-byte buffer forces truncation, and the text must still be terminated within it.
    EXPECT_TRUE (params->value_to_text (instance.plugin, outputGainId, -24.0, tiny, sizeof (tiny)));
    EXPECT_LT (std::strlen (tiny), sizeof (tiny));

    // Host values through flush, outside processing: clamped to the range, in their own units.
    flushValues (instance, { { outputGainId, -12.5 }, { satType, 4.0 }, { wideMode, 0.0 }, { hashOf ("wide.highHz"), 1e9 } });
    // Flushed values are kept in parameter units and clamped, so 1e9 for wide.highHz becomes its
    // maximum of 20000.
    EXPECT_NEAR (instance.value (outputGainId), -12.5, 1e-4);
    EXPECT_DOUBLE_EQ (instance.value (satType), 4.0);
    EXPECT_DOUBLE_EQ (instance.value (wideMode), 0.0);
    EXPECT_DOUBLE_EQ (instance.value (hashOf ("wide.highHz")), 20000.0);
    // A change that came from the host must not be reported back through request_flush.
    EXPECT_EQ (host.flushRequests, 0) << "host changes are not echoed back as editor changes";
}

TEST_F (ClapHost, ParameterEventsChangeTheOutputAtTheirOffsets)
{
    Instance instance (host);
    // Activate and start_processing both run on this thread here; the allocation test moves
    // processing to a thread of its own.
    ASSERT_TRUE (instance.activate (testRate, 1, testBlock));
    ASSERT_TRUE (instance.plugin->start_processing (instance.plugin));

    // Separate buffers, so the snapshot and the output are distinct memory.
    AudioBlock audio (testBlock, false);
    EventList events;
    OutputCollector output;

    // Stages off at unity gain: the effect passes audio through.
    for (int b = 0; b < 20; ++b)
    {
        // Twenty blocks, about 0.21 s, let any smoothing settle before pass-through is compared at
        // gain 1.
        audio.fillSine (testBlock, 82.41, testRate, 0.25f);
        ASSERT_EQ (audio.run (instance.plugin, testBlock, events, output), clap::processContinue);
    }
    EXPECT_LT (audio.outputRms (testBlock, 1.0f), 1e-6f);

    // A gain event at sample 100 leaves the samples before it untouched.
    audio.fillConstant (testBlock, 0.5f);
    // The gain change is scheduled at frame 100 of a constant block.
    events.add (100, outputGainId, -12.0);
    audio.run (instance.plugin, testBlock, events, output);
    events.clear();
    // Frames 0 to 99 must equal the input exactly, while the last frame must already be lower. The
    // change therefore starts at its offset and not at the block start.
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ (audio.out[0][i], 0.5f) << i;
    EXPECT_LT (audio.out[0][testBlock - 1], 0.5f);

    for (int b = 0; b < 20; ++b)
    {
        audio.fillSine (testBlock, 82.41, testRate, 0.25f);
        audio.run (instance.plugin, testBlock, events, output);
    }
    // -12 dB is 10^(-12/20), about 0.2512. After 20 more blocks the output must equal that
    // fraction of the input.
    EXPECT_LT (audio.outputRms (testBlock, std::pow (10.0f, -12.0f / 20.0f)), 1e-4f);

    // Bypass ramps back to unity.
    events.add (0, bypassId, 1.0);
    // The bypass event stays in the list for the first block only, since clear runs after each
    // run.
    for (int b = 0; b < 20; ++b)
    {
        audio.fillSine (testBlock, 82.41, testRate, 0.25f);
        audio.run (instance.plugin, testBlock, events, output);
        events.clear();
    }
    EXPECT_LT (audio.outputRms (testBlock, 1.0f), 1e-4f);

    // Back to unity gain without bypass, then the sub synthesiser on: it adds its own layer.
    events.add (0, bypassId, 0.0);
    // Both events apply at frame 0 of the first of 40 blocks; afterwards the output must match the
    // input again.
    events.add (0, outputGainId, 0.0);
    for (int b = 0; b < 40; ++b)
    {
        audio.fillSine (testBlock, 82.41, testRate, 0.25f);
        audio.run (instance.plugin, testBlock, events, output);
        events.clear();
    }
    EXPECT_LT (audio.outputRms (testBlock, 1.0f), 1e-4f);

    // Enables the sub layer at frame 256 of the next block; the 300 blocks that follow cover 3.2 s
    // at 48 kHz.
    events.add (testBlock / 2, subEnabledId, 1.0);
    float largestChange = 0.0f;
    for (int b = 0; b < 300; ++b)
    {
        audio.fillSine (testBlock, 82.41, testRate, 0.25f);
        ASSERT_EQ (audio.run (instance.plugin, testBlock, events, output), clap::processContinue);
        events.clear();
        ASSERT_TRUE (audio.outputIsFinite (testBlock));
        // Keeps the largest deviation from pass-through across all blocks, so a layer that builds
        // up slowly still counts.
        largestChange = std::max (largestChange, audio.outputRms (testBlock, 1.0f));
    }
    EXPECT_DOUBLE_EQ (instance.value (subEnabledId), 1.0);
    EXPECT_GT (largestChange, 0.01f) << "turning the sub synthesiser on must change the output";
    // Nothing was emitted, not even parameter echoes of the host's own events.
    EXPECT_TRUE (output.types.empty());

    // Stopped before the Instance destructor deactivates, keeping CLAP's order.
    instance.plugin->stop_processing (instance.plugin);
}

// A Windows module carries its own statically linked operator new, which no host can count.
#if ! defined(_WIN32)
TEST_F (ClapHost, NoHeapAllocationInsideProcess)
{
    // Only built off Windows, where the module's operator new is this program's counting one.
    Instance instance (host);
    {
        // The module's operator new is this program's counting one.
        const korvath::test::ScopedAllocationCounter counter;
        // Activation must allocate and be counted. This proves the counter sees the module's
        // allocations, so the zero asserted below carries meaning.
        ASSERT_TRUE (instance.activate (testRate, 1, testBlock));
        EXPECT_GT (counter.count(), 0);
    }

    // In-place buffers, so the plug-in also runs with aliased input and output.
    AudioBlock audio (testBlock, true);
    EventList events;
    OutputCollector output;
    std::int64_t allocations = 0;

    // start_processing, process and stop_processing all run on this thread, which CLAP treats as
    // the audio thread.
    std::thread audioThread ([&]
    {
        instance.plugin->start_processing (instance.plugin);
        for (int b = 0; b < 300; ++b)
        {
            audio.fillSine (testBlock, 55.0, testRate, 0.3f);
            // Every 50 blocks from block 10 (10, 60, …, 260), four events land in one block. At
            // block 60, for example, b / 50 is 1, so the sub is turned off and gain set to -3 dB.
            if (b % 50 == 10)
            {
                events.add (7, subEnabledId, (b / 50) % 2 == 0 ? 1.0 : 0.0);
                events.add (200, outputGainId, -3.0 * (b / 50));
                events.add (300, hashOf ("harm.enabled"), 1.0);
                events.add (400, hashOf ("sat.type"), 3.0);
            }
            // Blocks where b % 7 is 3 (3, 10, 17, …) process a single frame, covering the smallest
            // block size.
            const auto frames = b % 7 == 3 ? 1u : testBlock;
            // The counter covers only the process call, so filling audio and adding events on this
            // thread are not counted.
            const korvath::test::ScopedAllocationCounter counter;
            audio.run (instance.plugin, frames, events, output);
            // allocations is written only on this thread and read after join, which orders the
            // accesses.
            allocations += counter.count();
            events.clear();
        }
        instance.plugin->stop_processing (instance.plugin);
    });
    // Joined before any result is read.
    audioThread.join();

    EXPECT_EQ (allocations, 0);
    // Block 299 was a full block (299 % 7 is 5), so all testBlock frames come from the last call.
    EXPECT_TRUE (audio.outputIsFinite (testBlock));
}
#endif

TEST_F (ClapHost, StateSavedChangedRestoredThroughShortStreams)
{
    Instance instance (host);
    // Sets five values, including a stepped one and a fractional attack, before saving.
    flushValues (instance, { { outputGainId, 3.5 }, { hashOf ("sat.type"), 2.0 }, { hashOf ("wide.mode"), 0.0 },
                             { hashOf ("harm.enabled"), 1.0 }, { hashOf ("harm.attackMs"), 17.3 } });
    const auto saved = allValues (instance);
    const auto bytes = saveState (instance);
    // The saved bytes went through the 7-byte writer, and more than 100 of them are expected.
    ASSERT_GT (bytes.size(), 100u);

    flushValues (instance, { { outputGainId, -20.0 }, { hashOf ("sat.type"), 4.0 }, { hashOf ("harm.enabled"), 0.0 },
                             { bypassId, 1.0 } });
    ASSERT_NE (allValues (instance), saved);

    const auto rescansBefore = host.rescans;
    TrickleReader reader (bytes);
    // Loads through the 5-byte reader.
    ASSERT_TRUE (instance.state()->load (instance.plugin, &reader.stream));
    EXPECT_EQ (allValues (instance), saved);
    // A load must make the plug-in ask the host to rescan its parameters, without reporting the
    // values as edits.
    EXPECT_GT (host.rescans, rescansBefore);
    EXPECT_EQ (host.flushRequests, 0) << "a loaded state is not reported back as edits";

    // A restored state saves again as it came, into a fresh instance, active this time.
    const auto resaved = saveState (instance);
    // A second instance, active at another rate and block size, must load the re-saved state to
    // the same values. Saving it again must reproduce the bytes exactly.
    Instance other (host);
    ASSERT_TRUE (other.activate (44100.0, 1, 256));
    TrickleReader again (resaved);
    ASSERT_TRUE (other.state()->load (other.plugin, &again.stream));
    EXPECT_EQ (allValues (other), saved);
    EXPECT_EQ (saveState (other), resaved);

    // Failing streams report failure and leave the values alone.
    TrickleWriter broken;
    // A writer failing from its first call must make save answer false.
    broken.fail = true;
    EXPECT_FALSE (instance.state()->save (instance.plugin, &broken.stream));
    // The reader supplies 40 bytes and then errors. Load must answer false and leave every value
    // as it was.
    TrickleReader failing (std::vector<char> (bytes.begin(), bytes.begin() + 40), true);
    EXPECT_FALSE (instance.state()->load (instance.plugin, &failing.stream));
    EXPECT_EQ (allValues (instance), saved);

    // Bytes that are no state of ours are ignored.
    TrickleReader garbage (std::vector<char> (300, '\x7f'));
    // 300 copies of one byte are not a state, so load answers false and changes nothing.
    EXPECT_FALSE (instance.state()->load (instance.plugin, &garbage.stream));
    EXPECT_EQ (allValues (instance), saved);
}

TEST_F (ClapHost, StateLoadRefusesWhatIsNoStateOfOurs)
{
    Instance instance (host);
    // Non-default values make an accidental reset to defaults visible in the checks below.
    flushValues (instance, { { outputGainId, -7.25 }, { hashOf ("sat.enabled"), 1.0 }, { hashOf ("wide.lowHz"), 420.0 } });
    const auto values = allValues (instance);
    const auto bytes = saveState (instance);

    // A fixed seed, so the garbage bytes are the same on every run.
    std::mt19937 rng (64);
    std::vector<char> garbage (64);
    for (auto& c : garbage)
        c = (char) rng();
    auto garbageAfterMagic = garbage;
    // The first 8 bytes of a real state followed by 56 random bytes, so the header passes and the
    // rest does not.
    std::copy_n (bytes.begin(), 8, garbageAfterMagic.begin());

    struct Case { const char* name; std::vector<char> stream; };
    // Each case is a stream the plug-in must refuse: empty, cut at several points, or random after
    // a valid header.
    const Case cases[] {
        { "empty", {} },
        { "truncated to its header", { bytes.begin(), bytes.begin() + 8 } },
        { "truncated to half", { bytes.begin(), bytes.begin() + (long) bytes.size() / 2 } },
        { "missing its last 20 bytes", { bytes.begin(), bytes.end() - 20 } },
        { "64 bytes of garbage", garbage },
        { "garbage after the magic", garbageAfterMagic },
    };
    // For every refused stream, values, the saved bytes and the rescan count must be exactly as
    // before the load.
    for (const auto& c : cases)
    {
        const auto rescansBefore = host.rescans;
        TrickleReader reader (c.stream);
        EXPECT_FALSE (instance.state()->load (instance.plugin, &reader.stream)) << c.name;
        EXPECT_EQ (allValues (instance), values) << c.name;
        EXPECT_EQ (saveState (instance), bytes) << c.name;
        EXPECT_EQ (host.rescans, rescansBefore) << c.name << ": nothing changed, so nothing to rescan";
    }
}

TEST_F (ClapHost, SaveLoadSaveGivesTheSameBytesFromDefaultsAndRandomValues)
{
    // A fixed seed, so the random values repeat between runs.
    std::mt19937 rng (7);
    for (int run = 0; run < 6; ++run)
    {
        Instance source (host);
        // Run 0 keeps the defaults; runs 1 to 5 set every parameter to a random value.
        if (run > 0)
        {
            std::vector<std::pair<clap::Id, double>> changes;
            for (std::uint32_t i = 0; i < 33; ++i)
            {
                clap::ParamInfo info {};
                ASSERT_TRUE (source.params()->get_info (source.plugin, i, &info));
                // Draws within each parameter's range, and stepped parameters are rounded to a
                // whole step.
                auto value = std::uniform_real_distribution<double> (info.min_value, info.max_value) (rng);
                if ((info.flags & clap::paramIsStepped) != 0)
                    value = std::round (value);
                changes.emplace_back (info.id, value);
            }
            flushValues (source, changes);
        }

        // The round trip requires load to give the same values and a second save to give the same
        // bytes.
        const auto first = saveState (source);
        Instance restored (host);
        TrickleReader reader (first);
        ASSERT_TRUE (restored.state()->load (restored.plugin, &reader.stream)) << "run " << run;
        EXPECT_EQ (allValues (restored), allValues (source)) << "run " << run;
        EXPECT_EQ (saveState (restored), first) << "run " << run;
    }
}

TEST_F (ClapHost, ActivateAndDeactivateTwiceAtDifferentRates)
{
    Instance instance (host);
    // Looked up once and not null-checked; the port test asserts the extension exists.
    const auto* latency = instance.extension<clap::PluginLatency> (clap::extLatency);

    struct Run { double rate; std::uint32_t maxFrames; };
    // The same instance runs twice, at 44.1 kHz with 256-frame blocks and at 96 kHz with 1024.
    for (const auto run : { Run { 44100.0, 256 }, Run { 96000.0, 1024 } })
    {
        ASSERT_TRUE (instance.activate (run.rate, 1, run.maxFrames)) << run.rate;
        // A second activate while already active is refused, and the instance stays active.
        EXPECT_FALSE (instance.plugin->activate (instance.plugin, run.rate, 1, run.maxFrames)) << "already active";
        EXPECT_EQ (latency->get (instance.plugin), 0u);
        ASSERT_TRUE (instance.plugin->start_processing (instance.plugin));

        AudioBlock audio (run.maxFrames, true);
        EventList events;
        OutputCollector output;
        // The event applies in the first block only, since clear runs after each run.
        events.add (0, subEnabledId, 1.0);
        for (int b = 0; b < 100; ++b)
        {
            audio.fillSine (run.maxFrames, 60.0, run.rate, 0.3f);
            ASSERT_EQ (audio.run (instance.plugin, run.maxFrames, events, output), clap::processContinue);
            events.clear();
        }
        EXPECT_TRUE (audio.outputIsFinite (run.maxFrames));
        // With the sub layer on, the output's plain RMS must exceed 0.01, so the instance really
        // processes after reactivation.
        EXPECT_GT (audio.outputRms (run.maxFrames), 0.01f);

        instance.plugin->stop_processing (instance.plugin);
        // deactivate clears active, so the destructor does not deactivate again.
        instance.deactivate();
    }

    AudioBlock audio (16, true);
    EventList events;
    OutputCollector output;
    // Process on an inactive instance answers processError, and a zero rate or zero maximum frame
    // count is refused.
    EXPECT_EQ (audio.run (instance.plugin, 16, events, output), clap::processError) << "not active";
    EXPECT_FALSE (instance.activate (0.0, 1, 256));
    EXPECT_FALSE (instance.activate (48000.0, 1, 0));
}

TEST_F (ClapHost, MainThreadCallsWhileTheAudioThreadProcesses)
{
    Instance instance (host);
    ASSERT_TRUE (instance.activate (testRate, 1, testBlock));
    // Saved while active but before processing starts; the loop below loads these bytes
    // repeatedly.
    const auto bytes = saveState (instance);

    // finished is atomic because the main loop reads it while the audio thread sets it.
    std::atomic<bool> finished { false };
    AudioBlock audio (testBlock, false);
    std::thread audioThread ([&]
    {
        EventList events;
        OutputCollector output;
        instance.plugin->start_processing (instance.plugin);
        for (int b = 0; b < 200; ++b)
        {
            audio.fillSine (testBlock, 65.0, testRate, 0.3f);
            // Sub toggles every 20 blocks (on for 0 to 19, off for 20 to 39), and gain steps down
            // by 0.05 dB per block, reaching -9.95 dB at block 199.
            events.add (0, subEnabledId, (b / 20) % 2 == 0 ? 1.0 : 0.0);
            events.add (100, outputGainId, -0.05 * b);
            audio.run (instance.plugin, testBlock, events, output);
            events.clear();
        }
        instance.plugin->stop_processing (instance.plugin);
        finished = true;
    });

    // What a host's main thread does meanwhile: read values and texts, save and load state.
    while (! finished)
    {
        // Values and texts of every parameter are read while the audio thread changes them; the
        // texts are discarded.
        for (const auto* name : parameterOrder)
            textOf (instance, hashOf (name), instance.value (hashOf (name)));
        saveState (instance);
        TrickleReader reader (bytes);
        EXPECT_TRUE (instance.state()->load (instance.plugin, &reader.stream));
        // A 2 ms pump lets the plug-in's main-thread callbacks run between rounds.
        host.pump (instance.plugin, 2);
    }
    // Joined before the buffers are read.
    audioThread.join();
    EXPECT_TRUE (audio.outputIsFinite (testBlock));
}

TEST_F (ClapHost, LifecycleOrdersThatClapAllows)
{
    // Created and destroyed without init; initialised and destroyed without activation.
    { Instance bare (host, false); ASSERT_NE (bare.plugin, nullptr); }
    { Instance idle (host); ASSERT_TRUE (idle.initialised); }

    // Activated and deactivated without processing; destroyed while active is not allowed,
    // so the instance deactivates first.
    {
        // Activates with a fixed block size of 32 frames and is then destroyed without processing;
        // the destructor deactivates first.
        Instance quiet (host);
        ASSERT_TRUE (quiet.activate (48000.0, 32, 32));
    }

    // Two instances side by side, processing alternately, with resets, flushes and state calls
    // between blocks, and processing started and stopped repeatedly.
    Instance a (host);
    // Two instances share one host and one event list, at different rates and block sizes, to
    // check they keep no shared processing state.
    Instance b (host);
    ASSERT_TRUE (a.activate (48000.0, 1, 128));
    ASSERT_TRUE (b.activate (22050.0, 1, 64));
    // A's buffers are separate, while B processes in place.
    AudioBlock audioA (128, false), audioB (64, true);
    EventList events;
    OutputCollector output;

    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (a.plugin->start_processing (a.plugin));
        ASSERT_TRUE (b.plugin->start_processing (b.plugin));
        for (int block = 0; block < 20; ++block)
        {
            audioA.fillSine (128, 70.0, 48000.0, 0.2f);
            audioB.fillSine (64, 70.0, 22050.0, 0.2f);
            events.add (0, subEnabledId, 1.0);
            // The gain change lands at frame 63, the last frame of B's 64-frame blocks.
            events.add (63, outputGainId, -1.0 * block);
            // Every fifth block of A (0, 5, 10, 15) processes a single frame.
            ASSERT_EQ (audioA.run (a.plugin, block % 5 == 0 ? 1u : 128u, events, output), clap::processContinue);
            ASSERT_EQ (audioB.run (b.plugin, 64, events, output), clap::processContinue);
            events.clear();
            if (block == 10)
            {
                // At block 10 A is reset and flushed while started. The events were just cleared,
                // so the flush receives none.
                a.plugin->reset (a.plugin);
                a.params()->flush (a.plugin, events.get(), output.get());
            }
        }
        // Both are stopped before the state and flush calls, which need no processing.
        a.plugin->stop_processing (a.plugin);
        b.plugin->stop_processing (b.plugin);

        // Between processing: the host may save and load state and flush parameters.
        const auto bytes = saveState (a);
        TrickleReader reader (bytes);
        EXPECT_TRUE (b.state()->load (b.plugin, &reader.stream));
        flushValues (b, { { bypassId, (double) (round % 2) } });
        EXPECT_TRUE (audioA.outputIsFinite (128));
        EXPECT_TRUE (audioB.outputIsFinite (64));
    }

    // Transport with the playhead stopped, and a block without any input port.
    clap::EventTransport transport {};
    // The transport carries a tempo but no playing flag, so the playhead is stopped.
    transport.header = { (std::uint32_t) sizeof (transport), 0, clap::coreEventSpaceId, clap::eventTransport, 0 };
    transport.flags = clap::transportHasTempo;
    transport.tempo = 120.0;
    ASSERT_TRUE (a.plugin->start_processing (a.plugin));
    EXPECT_EQ (audioA.run (a.plugin, 128, events, output, &transport), clap::processContinue);

    // A Process with no input port at all: inputs stay null and their count zero, while the output
    // reuses A's buffers.
    clap::AudioBuffer outputs { audioA.out.data(), nullptr, 2, 0, 0 };
    clap::Process noInput {};
    noInput.frames_count = 128;
    noInput.audio_outputs = &outputs;
    noInput.audio_outputs_count = 1;
    noInput.in_events = events.get();
    noInput.out_events = output.get();
    // Everything not set is zero, including steady_time and the transport.
    EXPECT_EQ (a.plugin->process (a.plugin, &noInput), clap::processContinue);
    EXPECT_TRUE (audioA.outputIsFinite (128));
    // After this stop, the destructors deactivate and destroy b and then a.
    a.plugin->stop_processing (a.plugin);
}

/** The editor embeds in the platform's own kind of window only, and never floats. */
void expectEmbeddingOnlyIn (const Instance& instance, const char* nativeApi, const char* otherApi)
{
    const auto* gui = instance.gui();
    // ASSERT in a helper returns only from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (instance.plugin, nativeApi, false));
    EXPECT_FALSE (gui->is_api_supported (instance.plugin, nativeApi, true));
    EXPECT_FALSE (gui->is_api_supported (instance.plugin, otherApi, false));
    const char* api = nullptr;
    // floating starts true, so a pass proves the plug-in wrote false.
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (instance.plugin, &api, &floating));
    EXPECT_STREQ (api, nativeApi);
    EXPECT_FALSE (floating);
}

#if ! defined(_WIN32)
TEST_F (ClapHost, MessageLoopRunsFromTheHostsDescriptors)
{
    Instance instance (host);
    ASSERT_TRUE (instance.initialised);
    // Initialisation must register at least one descriptor with the host.
    EXPECT_FALSE (host.fds.empty()) << "JUCE's message queue is registered with the host";

    // With descriptors offered, no timer is registered at all.
    EXPECT_TRUE (host.timers.empty()) << "descriptors wake the loop; no polling timer";

    // The processor's 20 Hz service timers post messages; the host's descriptor callbacks run them.
    host.pump (instance.plugin, 300);
    // Over 300 ms the posted messages must wake a descriptor, and pump must dispatch it to on_fd
    // at least once.
    EXPECT_GT (host.fdDispatches, 0);
}

TEST_F (ClapHost, MessageLoopFallsBackToAHostTimer)
{
    // Without descriptor support the plug-in must register exactly one timer, which pump then
    // fires.
    TestHost timersOnly (false, true);
    Instance instance (timersOnly);
    ASSERT_TRUE (instance.initialised);
    EXPECT_TRUE (timersOnly.fds.empty());
    ASSERT_EQ (timersOnly.timers.size(), 1u);
    timersOnly.pump (instance.plugin, 100);
    EXPECT_GT (timersOnly.timerDispatches, 0);

    // With neither, nothing would ever paint an editor: the host is told no.
    TestHost bare (false, false);
    // A host offering neither extension still allows init, but creating an editor is refused.
    Instance unattached (bare);
    ASSERT_TRUE (unattached.initialised);
    EXPECT_FALSE (unattached.gui()->create (unattached.plugin, clap::windowApiX11, false));
}

//==============================================================================
std::vector<::Window> childWindows (Display* display, ::Window window)
{
    ::Window root = 0, parentOfWindow = 0;
    ::Window* children = nullptr;
    // XQueryTree allocates the child list, which must be freed with XFree. Its result is ignored;
    // on failure count stays 0 and the list comes back empty.
    unsigned int count = 0;
    XQueryTree (display, window, &root, &parentOfWindow, &children, &count);
    std::vector<::Window> result (children, children + count);
    if (children != nullptr)
        XFree (children);
    return result;
}

int childWindowCount (Display* display, ::Window window)
{
    // Counts direct children only, not their descendants.
    return (int) childWindows (display, window).size();
}

/** The pixel at the centre of the window as the X server shows it (the host's parent is black). */
unsigned long centrePixel (Display* display, ::Window window)
{
    // Samples one pixel at the window's centre. A null image returns 0, the same value as the
    // background pixel the host window is created with, so a failed grab reads as unpainted.
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, window, &attributes);
    auto* image = XGetImage (display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const auto pixel = XGetPixel (image, 0, 0);
    XDestroyImage (image);
    return pixel;
}

/** The host's own top-level X window, for the editor to embed in; none without an X display. */
struct HostParentWindow
{
    // Without DISPLAY, or when the connection fails, display stays null, and tests check this to
    // skip.
    HostParentWindow (unsigned int width, unsigned int height)
    {
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;
        // Created at the root's origin with border width 0, border pixel 0 and background pixel 0.
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
        XMapWindow (display, window);
        // XSync waits until the server has created and mapped the window, so the editor can be
        // parented into it straight away.
        XSync (display, False);
    }

    // Each object owns its own display connection and closes it after destroying its window.
    ~HostParentWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // Tests that have an editor query the window tree through this connection.
    Display* display = nullptr;
    ::Window window = 0;
};

/** Creates the editor in the host's window and sets its scale, as a host opens it. */
void openEditorIn (const Instance& instance, ::Window parent, double scale)
{
    // Follows the host order create, set_parent, set_scale. The ASSERTs return from this helper
    // only, so callers wrap it.
    const auto* gui = instance.gui();
    ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiX11, false));
    clap::Window window {};
    window.api = clap::windowApiX11;
    window.x11 = parent;
    ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
    ASSERT_TRUE (gui->set_scale (instance.plugin, scale));
}

TEST_F (ClapHost, EditorEmbedsInAnX11Window)
{
    // 800 × 700 pixels, with no size relation to the editor.
    const HostParentWindow parentWindow (800, 700);
    if (parentWindow.display == nullptr)
        GTEST_SKIP() << "no X display";
    auto* display = parentWindow.display;
    const auto parent = parentWindow.window;

    {
        Instance instance (host);
        ASSERT_NO_FATAL_FAILURE (expectEmbeddingOnlyIn (instance, clap::windowApiX11, clap::windowApiWin32));
        const auto* gui = instance.gui();

        // A floating editor is refused.
        EXPECT_FALSE (gui->create (instance.plugin, clap::windowApiX11, true));

        // Two rounds check that an editor can be created again after destroy on the same instance.
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiX11, false));
            EXPECT_FALSE (gui->create (instance.plugin, clap::windowApiX11, false)) << "one editor at a time";

            clap::Window window {};
            window.api = clap::windowApiX11;
            window.x11 = parent;
            ASSERT_TRUE (gui->set_parent (instance.plugin, &window));

            std::uint32_t width = 0, height = 0;
            ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
            EXPECT_GT (width, 0u);
            EXPECT_GT (height, 0u);
            // Setting the current size is accepted. A non-resizable editor must refuse any other
            // size.
            EXPECT_TRUE (gui->set_size (instance.plugin, width, height));
            if (! gui->can_resize (instance.plugin))
                EXPECT_FALSE (gui->set_size (instance.plugin, width + 10, height));
            clap::GuiResizeHints hints {};
            EXPECT_TRUE (gui->get_resize_hints (instance.plugin, &hints));

            EXPECT_TRUE (gui->show (instance.plugin));
            // 300 ms lets the plug-in's messages run through the descriptor dispatch and paint the
            // editor.
            host.pump (instance.plugin, 300);
            const auto editorWindows = childWindows (display, parent);
            ASSERT_EQ (editorWindows.size(), 1u) << "the editor's window lives inside the host's";
            // A non-zero centre pixel shows the editor painted over the host's background.
            EXPECT_NE (centrePixel (display, editorWindows.front()), 0ul) << "the editor painted through the host's loop";
            EXPECT_TRUE (gui->hide (instance.plugin));
            host.pump (instance.plugin, 50);
            // In round 1 the editor is shown again, so destroy runs on a visible editor.
            if (round == 1)
                EXPECT_TRUE (gui->show (instance.plugin)) << "destroyed while showing below";
            gui->destroy (instance.plugin);
            host.pump (instance.plugin, 50);
            // After destroy and a pump, no child window remains inside the host's.
            EXPECT_EQ (childWindowCount (display, parent), 0);
        }

        // Created and destroyed without a parent; calls without an editor fail quietly.
        ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiX11, false));
        // An editor created without a parent is destroyed at once. With no editor, get_size and
        // show answer false.
        gui->destroy (instance.plugin);
        std::uint32_t width = 0, height = 0;
        EXPECT_FALSE (gui->get_size (instance.plugin, &width, &height));
        // An editor is then created again and left open, so the Instance destructor destroys the
        // plug-in with its editor.
        EXPECT_FALSE (gui->show (instance.plugin));

        // An editor still open when the plug-in is destroyed goes with it.
        ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiX11, false));
    }
}

TEST_F (ClapHost, EditorResizesRescalesAndReopensWhileProcessing)
{
    const HostParentWindow parentWindow (1200, 900);
    if (parentWindow.display == nullptr)
        GTEST_SKIP() << "no X display";
    auto* display = parentWindow.display;
    const auto parent = parentWindow.window;

    {
        Instance instance (host);
        // Active before the audio thread starts, which CLAP requires for processing.
        ASSERT_TRUE (instance.activate (testRate, 1, testBlock));
        const auto* gui = instance.gui();

        // stop is atomic because the main thread sets it while the audio thread polls it.
        std::atomic<bool> stop { false };
        AudioBlock audio (testBlock, false);
        std::thread audioThread ([&]
        {
            EventList events;
            OutputCollector output;
            instance.plugin->start_processing (instance.plugin);
            while (! stop)
            {
                audio.fillSine (testBlock, 55.0, testRate, 0.9f);
                audio.run (instance.plugin, testBlock, events, output);
                // Emptying types each block keeps the collector below its 4096-event capacity for
                // however long this runs.
                output.types.clear();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            instance.plugin->stop_processing (instance.plugin);
        });

        for (int round = 0; round < 20; ++round)
        {
            // Twenty rounds of create, parent, scale, size, show, hide and destroy run while audio
            // is processed.
            ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiX11, false));
            clap::Window window {};
            window.api = clap::windowApiX11;
            window.x11 = parent;
            ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
            // Sizes the host sees are its window's pixels: the editor's times the scale.
            const auto scale = round % 2 == 0 ? 1.0 : 1.5;
            // Even rounds use scale 1 and odd rounds 1.5.
            ASSERT_TRUE (gui->set_scale (instance.plugin, scale));
            // Zero, negative, 100 and NaN scales are refused, and the accepted scale stays in
            // force.
            for (const auto bad : { 0.0, -1.0, 100.0, std::nan ("") })
                EXPECT_FALSE (gui->set_scale (instance.plugin, bad));
            // Converts editor pixels to host pixels with rounding, for example 720 × 1.5 = 1080
            // and 500 × 1.5 = 750.
            const auto scaled = [scale] (std::uint32_t size) { return (std::uint32_t) std::lround (size * scale); };

            std::uint32_t width = 0, height = 0;
            ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
            EXPECT_GE (width, scaled (720));
            EXPECT_GE (height, scaled (500));
            ASSERT_TRUE (gui->can_resize (instance.plugin));

            // The hints and the size adjustments follow the editor's resize limits.
            clap::GuiResizeHints hints {};
            ASSERT_TRUE (gui->get_resize_hints (instance.plugin, &hints));
            EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically);
            EXPECT_FALSE (hints.preserve_aspect_ratio);
            // 100 × 100 is raised to the minimum of 720 × 500 times the scale.
            std::uint32_t w = 100, h = 100;
            ASSERT_TRUE (gui->adjust_size (instance.plugin, &w, &h));
            EXPECT_EQ (w, scaled (720));
            EXPECT_EQ (h, scaled (500));
            // 5000 × 5000 is lowered to the maximum of 1600 × 1200 times the scale, which is 2400
            // × 1800 at 1.5.
            w = 5000, h = 5000;
            ASSERT_TRUE (gui->adjust_size (instance.plugin, &w, &h));
            EXPECT_EQ (w, scaled (1600));
            EXPECT_EQ (h, scaled (1200));

            // The width grows by 10 per round. For example, round 3 at scale 1.5 asks for 830 ×
            // 1.5 = 1245 by 560 × 1.5 = 840, and get_size must return exactly that.
            w = scaled (800 + 10 * (std::uint32_t) round), h = scaled (560);
            ASSERT_TRUE (gui->set_size (instance.plugin, w, h));
            ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
            EXPECT_EQ (width, w);
            EXPECT_EQ (height, h);

            EXPECT_TRUE (gui->show (instance.plugin));
            // The first round pumps longer, so the first show can finish its painting.
            host.pump (instance.plugin, round == 0 ? 300 : 40);
            ASSERT_EQ (childWindowCount (display, parent), 1);
            EXPECT_TRUE (gui->hide (instance.plugin));
            gui->destroy (instance.plugin);
            host.pump (instance.plugin, 20);
            EXPECT_EQ (childWindowCount (display, parent), 0) << "round " << round;
        }

        // Processing stops and the thread is joined before the Instance goes out of scope, so
        // stop_processing precedes deactivation.
        stop = true;
        audioThread.join();
        EXPECT_TRUE (audio.outputIsFinite (testBlock));
    }
}

TEST_F (ClapHost, EditorAtAFractionalScaleReportsTheSizeItWasGiven)
{
    const HostParentWindow parentWindow (1200, 900);
    if (parentWindow.display == nullptr)
        GTEST_SKIP() << "no X display";

    // Host sizes whose editor size lands on a half or a quarter pixel back at the host's scale:
    // the host window must be rounded as the adjusted size is, not rounded up.
    struct Case { double scale; std::uint32_t width, height; };
    // Divided by the scale, none of these sizes is whole: 901 / 1.25 = 720.8 and 1085 / 1.5 ≈
    // 723.33.
    for (const auto& c : { Case { 1.25, 901, 626 }, Case { 1.5, 1085, 755 } })
    {
        Instance instance (host);
        const auto* gui = instance.gui();
        ASSERT_NO_FATAL_FAILURE (openEditorIn (instance, parentWindow.window, c.scale));

        std::uint32_t w = c.width, h = c.height;
        // The host adjusts first, then sets the adjusted size; get_size must then return it
        // unchanged.
        ASSERT_TRUE (gui->adjust_size (instance.plugin, &w, &h));
        ASSERT_TRUE (gui->set_size (instance.plugin, w, h));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
        EXPECT_EQ (width, w) << "scale " << c.scale;
        EXPECT_EQ (height, h) << "scale " << c.scale;
        gui->destroy (instance.plugin);
        // The pump lets the editor's destruction finish before the next case's instance.
        host.pump (instance.plugin, 20);
    }
}

TEST_F (ClapHost, EditorHoldsEveryHostSizeToItsLimitsAndAnswersAsTheContractSays)
{
    const HostParentWindow parentWindow (1200, 900);
    if (parentWindow.display == nullptr)
        GTEST_SKIP() << "no X display";

    // A host that sets sizes without asking adjust_size first: absurd ones must neither crash nor
    // freeze the host, and set_size says true only when the window now has exactly that size.
    constexpr std::uint32_t most = 0xffffffffu;
    // most is the largest 32-bit value, so these cases include zero, tiny, huge and mixed
    // extremes, each outside the limits.
    struct Case { std::uint32_t width, height; };
    const Case hostile[] { { 0, 0 }, { 1, 1 }, { 40000, 40000 }, { 1000000, 1000000 }, { most, most }, { 0, most }, { most, 1 } };

    for (const auto scale : { 1.0, 1.5 })
    {
        Instance instance (host);
        const auto* gui = instance.gui();
        ASSERT_NO_FATAL_FAILURE (openEditorIn (instance, parentWindow.window, scale));
        EXPECT_TRUE (gui->show (instance.plugin));
        host.pump (instance.plugin, 100);

        const auto inLimits = [&] (std::uint32_t w, std::uint32_t h)
        {
            // The limits are 720 to 1600 by 500 to 1200 editor pixels, each times the scale and
            // rounded; at 1.5 that is 1080 to 2400 by 750 to 1800.
            return w >= std::lround (720 * scale) && w <= std::lround (1600 * scale) && h >= std::lround (500 * scale) && h <= std::lround (1200 * scale);
        };

        for (const auto& c : hostile)
        {
            // Every size is sent unadjusted, and the pump lets the plug-in finish applying it.
            const auto answer = gui->set_size (instance.plugin, c.width, c.height);
            host.pump (instance.plugin, 60);
            std::uint32_t width = 0, height = 0;
            ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
            EXPECT_TRUE (inLimits (width, height)) << c.width << " x " << c.height << " at " << scale << " gave " << width << " x " << height;
            // The answer must be true only when the window now has exactly the requested size.
            // Since every case lies outside the limits, it must be false.
            EXPECT_EQ (answer, width == c.width && height == c.height) << c.width << " x " << c.height << " at " << scale;
            EXPECT_FALSE (answer) << c.width << " x " << c.height << " is outside the limits";
        }

        // A size inside the limits that the scale can show exactly is taken and answered true; one
        // it cannot show exactly is shown as near as it can be and answered false.
        const auto exact = (std::uint32_t) std::lround (1000 * scale), exactHeight = (std::uint32_t) std::lround (700 * scale);
        // 1000 × 700 in editor pixels, which is 1500 × 1050 at scale 1.5, can be shown exactly and
        // must be taken as given.
        EXPECT_TRUE (gui->set_size (instance.plugin, exact, exactHeight));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
        EXPECT_EQ (width, exact);
        EXPECT_EQ (height, exactHeight);
        if (scale == 1.5)
        {
            // 1081 / 1.5 ≈ 720.67 and 751 / 1.5 ≈ 500.67 cannot be shown exactly. The window must
            // land within one pixel, and the answer must match exactness.
            const auto answer = gui->set_size (instance.plugin, 1081, 751);
            ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
            EXPECT_EQ (answer, width == 1081 && height == 751);
            EXPECT_LE (std::abs ((int) width - 1081), 1);
            EXPECT_LE (std::abs ((int) height - 751), 1);
        }

        gui->destroy (instance.plugin);
        host.pump (instance.plugin, 20);
    }
}

/** A state of default parameters with the UI scale set, as the plug-in writes its states: JUCE's
    binary XML wrapper (magic, length, the text and a zero byte). */
std::vector<char> stateWithUiScale (int percent)
{
    // For percent 125 the text is 32 characters, so the length word written after the magic is 33,
    // counting the terminating zero.
    const auto text = "<KorvathState uiScalePct=\"" + std::to_string (percent) + "\"/>";
    std::vector<char> bytes;
    // Writes two 32-bit words, the magic and then the text length plus one.
    for (const auto word : { 0x21324356u, (std::uint32_t) text.size() + 1 })
        for (int b = 0; b < 4; ++b)
            bytes.push_back ((char) ((word >> (8 * b)) & 0xffu));
    bytes.insert (bytes.end(), text.begin(), text.end());
    // The terminating zero counted in the length word.
    bytes.push_back (0);
    return bytes;
}

TEST_F (ClapHost, EditorAtEachHostAndUiScaleOpensAtItsSizeInsideTheDisplayWithCrispText)
{
    const auto* folder = std::getenv ("KORVATH_SCALE_REFERENCES");
    // Runs only with a reference folder and a display; otherwise it is skipped.
    if (folder == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display or no reference renderings (run through CTest)";
    // A 1 × 1 window whose only use is its display connection for screen size and screen grabs.
    const HostParentWindow screen (1, 1);
    ASSERT_NE (screen.display, nullptr);
    auto* display = screen.display;
    const auto screenWidth = DisplayWidth (display, DefaultScreen (display));
    const auto screenHeight = DisplayHeight (display, DefaultScreen (display));

    int checked = 0;
    // Three host scales times four UI scales give 12 combinations. Those without a reference
    // rendering are skipped, and at least 5 must be checked.
    for (const auto scale : { 1.0, 1.5, 2.0 })
    {
        for (const auto percent : { 100, 125, 150, 200 })
        {
            const auto name = korvath::test::scaleReferenceName (scale, percent);
            korvath::test::ScaleReference reference;
            if (! korvath::test::readScaleReference (folder, name, reference))
                continue;
            ++checked;

            Instance instance (host);
            // The UI scale arrives through a state load before the editor exists, so its first
            // size already includes it.
            TrickleReader state (stateWithUiScale (percent));
            ASSERT_TRUE (instance.state()->load (instance.plugin, &state.stream));
            const auto* gui = instance.gui();

            // The order a host follows: create, scale, size, then the window it sized for the editor.
            ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiX11, false));
            // Sized before parenting: the host needs get_size to build a parent window of the
            // right size.
            ASSERT_TRUE (gui->set_scale (instance.plugin, scale));
            host.pump (instance.plugin, 50);
            std::uint32_t width = 0, height = 0;
            ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
            // The size must be within one pixel of the reference and must fit on the screen.
            EXPECT_NEAR ((int) width, reference.windowWidth, 1) << name;
            EXPECT_NEAR ((int) height, reference.windowHeight, 1) << name;
            EXPECT_LE ((int) width, screenWidth) << name;
            EXPECT_LE ((int) height, screenHeight) << name;

            // The parent window is sized to what the editor reported, and it is destroyed with its
            // own connection at the end of this iteration.
            const HostParentWindow parentWindow (width, height);
            clap::Window window {};
            window.api = clap::windowApiX11;
            window.x11 = parentWindow.window;
            ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
            EXPECT_TRUE (gui->show (instance.plugin));
            host.pump (instance.plugin, 500);

            const auto editorWindows = childWindows (display, parentWindow.window);
            ASSERT_EQ (editorWindows.size(), 1u);
            int x = 0, y = 0;
            // The grab is taken from the root window at the editor's screen origin plus the
            // title's offset, so it shows what the X server actually displays.
            ASSERT_TRUE (korvath::test::windowOrigin (display, editorWindows.front(), x, y));
            const auto shown = korvath::test::grabWindow (display, DefaultRootWindow (display), x + reference.titleX, y + reference.titleY,
                                                          reference.titleWidth, reference.titleHeight);
            // The title area must contain enough bright pixels and must differ from the reference
            // rendering by no more than crispShareLimit at crispTolerance.
            EXPECT_GT (korvath::test::brightPixels (shown, 110), 20) << name << ": the title shows";
            EXPECT_LE (korvath::test::differingShare (shown, 0, 0, reference.title, korvath::test::crispTolerance), korvath::test::crispShareLimit)
                << name << ": the title is drawn as JUCE renders it at the host's scale";

            gui->destroy (instance.plugin);
            host.pump (instance.plugin, 20);
        }
    }
    EXPECT_GE (checked, 5) << "references for 1, 1.5 and 2 at every UI scale that fits";
}

// Each test runs in a process of its own: here the module is loaded, used with its editor and
// unloaded twice, as a host does that rescans or closes and reopens a project. Its typefaces
// and JUCE's state go with JUCE's shutdown, before the unload.
TEST (ClapModuleReload, LoadedUsedAndUnloadedTwice)
{
    // Loads by the built path directly and leaves the shared ClapModule untouched, so its own
    // dlclose can drop the module entirely.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    for (int load = 0; load < 2; ++load)
    {
        // Each of the two loads opens, initialises and fetches the factory afresh.
        auto* handle = dlopen (KORVATH_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << loadError();
        const auto* entry = static_cast<const clap::PluginEntry*> (dlsym (handle, "clap_entry"));
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry->init (KORVATH_CLAP_PATH));
        const auto* factory = static_cast<const clap::PluginFactory*> (entry->get_factory (clap::pluginFactoryId));
        ASSERT_NE (factory, nullptr);

        {
            TestHost reloadHost;
            const auto* plugin = factory->create_plugin (factory, reloadHost.get(), "com.ostrel.korvath");
            ASSERT_NE (plugin, nullptr);
            // A plug-in with a shown editor is created, pumped for 100 ms and torn down in the
            // order editor, plug-in, then deinit.
            ASSERT_TRUE (plugin->init (plugin));
            const auto* gui = static_cast<const clap::PluginGui*> (plugin->get_extension (plugin, clap::extGui));
            ASSERT_NE (gui, nullptr);
            ASSERT_TRUE (gui->create (plugin, clap::windowApiX11, false));
            EXPECT_TRUE (gui->show (plugin));
            reloadHost.pump (plugin, 100);
            gui->destroy (plugin);
            // The host object outlives this destroy, since its scope closes just after.
            plugin->destroy (plugin);
        }

        // deinit must come after every plug-in is destroyed and before the module is closed, as
        // CLAP requires.
        entry->deinit();
        EXPECT_EQ (dlclose (handle), 0) << loadError();
        // RTLD_NOLOAD returns null for a module that is not resident, proving the dlclose really
        // unloaded it.
        EXPECT_EQ (dlopen (KORVATH_CLAP_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is really unloaded";
    }
}
#else
int childWindowCount (HWND window)
{
    // GW_CHILD gives the first child and GW_HWNDNEXT its siblings in turn, so only direct children
    // are counted.
    int count = 0;
    for (auto* child = GetWindow (window, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
        ++count;
    return count;
}

TEST_F (ClapHost, EditorEmbedsInAWin32Window)
{
    // A visible STATIC window serves as the host's window. WS_CLIPCHILDREN keeps the parent from
    // painting over the embedded editor.
    auto* parent = CreateWindowExA (0, "STATIC", "Korvath test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                                    0, 0, 800, 700, nullptr, nullptr, GetModuleHandleA (nullptr), nullptr);
    ASSERT_NE (parent, nullptr);
    {
        Instance instance (host);
        ASSERT_NO_FATAL_FAILURE (expectEmbeddingOnlyIn (instance, clap::windowApiWin32, clap::windowApiX11));
        const auto* gui = instance.gui();

        ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiWin32, false));
        clap::Window window {};
        window.api = clap::windowApiWin32;
        window.win32 = parent;
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &width, &height));
        EXPECT_GT (width, 0u);
        EXPECT_GT (height, 0u);

        EXPECT_TRUE (gui->show (instance.plugin));
        // On Windows, pump dispatches this thread's messages, which paint and manage the editor
        // window.
        host.pump (instance.plugin, 300);
        EXPECT_EQ (childWindowCount (parent), 1) << "the editor's window lives inside the host's";
        EXPECT_TRUE (gui->hide (instance.plugin));
        gui->destroy (instance.plugin);
        host.pump (instance.plugin, 50);
        EXPECT_EQ (childWindowCount (parent), 0);

        // An editor still open when the plug-in is destroyed goes with it.
        ASSERT_TRUE (gui->create (instance.plugin, clap::windowApiWin32, false));
        // An editor is created and parented, then left open as the Instance is destroyed.
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
    }
    // Destroying the plug-in must have removed the editor's child window too.
    EXPECT_EQ (childWindowCount (parent), 0);
    DestroyWindow (parent);
}
#endif
} // namespace

// XInitThreads comes before any other Xlib call, because the plug-in's audio and main threads
// share Xlib with this program. The X error handler is installed before any test opens a display.
int main (int argc, char** argv)
{
#if ! defined(_WIN32)
    // The plug-in's JUCE shares Xlib with this program, so threads are enabled before any call.
    XInitThreads();
    // A plug-in's JUCE leaves X error handling to its host.
    XSetErrorHandler (korvath::test::reportXError);
#endif
    ::testing::InitGoogleTest (&argc, argv);
    // RUN_ALL_TESTS returns 0 when every test passed or was skipped, which is the process's exit
    // code.
    return RUN_ALL_TESTS();
}
