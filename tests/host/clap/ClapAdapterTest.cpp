// The adapter linked in-process, so that the test can change parameters the way the editor
// does (on the message thread) and watch what the host receives.

#include "clap/ClapPlugin.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

// The plugin's entry symbol, resolved from the adapter linked into this test.
extern "C" const korvath::clap::PluginEntry clap_entry;

namespace
{
namespace clap = korvath::clap;

// A host that offers only the parameter extension and counts how often the plugin asks it to
// flush.
struct RecordingHost
{
    RecordingHost()
    {
        host.clap_version = clap::version;
        // Lets the capture-free callbacks find this object. A copy would still point at the
        // original, so the struct stays where it was built.
        host.host_data = this;
        host.name = host.vendor = host.url = host.version = "";
        host.get_extension = [] (const clap::Host*, const char* id) -> const void*
        {
            // Only the third callback does anything: it increments flushRequests through
            // host_data. The first two ignore their calls.
            static const clap::HostParams params {
                [] (const clap::Host*, std::uint32_t) {},
                [] (const clap::Host*, clap::Id, std::uint32_t) {},
                [] (const clap::Host* h) { static_cast<RecordingHost*> (h->host_data)->flushRequests++; }
            };
            // Every other extension id gets null, so the plugin sees no other host extension.
            return std::strcmp (id, clap::extParams) == 0 ? &params : nullptr;
        };
        host.request_restart = host.request_process = host.request_callback = [] (const clap::Host*) {};
    }

    clap::Host host {};
    int flushRequests = 0;
};

struct Received
{
    std::uint16_t type;
    clap::Id id;
    double value;
};

// An output event list whose push callback records the type, id and value of each event. ctx is
// this object, and each push returns true, so every event is accepted.
struct ReceivingList
{
    std::vector<Received> events;
    clap::OutputEvents list {
        this,
        [] (const clap::OutputEvents* l, const clap::EventHeader* e)
        {
            auto& self = *static_cast<ReceivingList*> (l->ctx);
            // Gesture events carry no value and are recorded as 0.
            const auto value = e->type == clap::eventParamValue ? reinterpret_cast<const clap::EventParamValue*> (e)->value : 0.0;
            self.events.push_back ({ e->type, reinterpret_cast<const clap::EventParamGesture*> (e)->param_id, value });
            return true;
        }
    };
};

const clap::Plugin* createPlugin (RecordingHost& host)
{
    const auto* factory = static_cast<const clap::PluginFactory*> (clap_entry.get_factory (clap::pluginFactoryId));
    const auto* plugin = factory->create_plugin (factory, &host.host, "com.ostrel.korvath");
    // Null when the factory refuses the id or init fails; the test asserts on that.
    return plugin != nullptr && plugin->init (plugin) ? plugin : nullptr;
}

void editGain (juce::AudioProcessor& processor, float db)
{
    // Takes the first parameter as gain and edits it as the editor does: begin, set, end, which
    // the host should see as three events in that order.
    auto* gain = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[0]);
    gain->beginChangeGesture();
    gain->setValueNotifyingHost (gain->convertTo0to1 (db));
    gain->endChangeGesture();
}

TEST (ClapAdapter, EditorChangesReachTheHostAsGestureAndValueEvents)
{
    RecordingHost host;
    const auto* plugin = createPlugin (host);
    ASSERT_NE (plugin, nullptr);
    auto& processor = *clap::PluginInstance::from (plugin).getProcessor();
    const auto* params = static_cast<const clap::PluginParams*> (plugin->get_extension (plugin, clap::extParams));
    // The id the adapter is expected to give gain; every event checked below must carry it.
    const clap::Id gainId = 514324299u;

    // Inactive: the host flushes on the main thread.
    editGain (processor, -6.0f);
    // With the plugin inactive, the edit must ask the host to flush rather than wait for a process
    // call.
    EXPECT_GT (host.flushRequests, 0);
    ReceivingList received;
    params->flush (plugin, nullptr, &received.list);
    ASSERT_EQ (received.events.size(), 3u);
    EXPECT_EQ (received.events[0].type, clap::eventParamGestureBegin);
    EXPECT_EQ (received.events[1].type, clap::eventParamValue);
    EXPECT_EQ (received.events[2].type, clap::eventParamGestureEnd);
    for (const auto& e : received.events)
        EXPECT_EQ (e.id, gainId);
    // The value event carries plain dB, not the normalised value.
    EXPECT_NEAR (received.events[1].value, -6.0, 1e-4);

    // Active: the next process call hands them over.
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 64));
    editGain (processor, 2.5f);
    std::array<std::vector<float>, 2> audio { std::vector<float> (64, 0.1f), std::vector<float> (64, 0.1f) };
    std::array<float*, 2> channels { audio[0].data(), audio[1].data() };
    // In-place processing: input and output share one two-channel float buffer.
    clap::AudioBuffer buffer { channels.data(), nullptr, 2, 0, 0 };
    // An empty input list: size 0, and no event for any index.
    clap::InputEvents none { nullptr, [] (const clap::InputEvents*) { return 0u; },
                             [] (const clap::InputEvents*, std::uint32_t) -> const clap::EventHeader* { return nullptr; } };
    ReceivingList duringProcess;
    clap::Process process {};
    process.frames_count = 64;
    process.audio_inputs = &buffer;
    process.audio_outputs = &buffer;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = &none;
    process.out_events = &duringProcess.list;
    // The edit made while active must leave in this call's output list, again as begin, value and
    // end.
    EXPECT_EQ (plugin->process (plugin, &process), clap::processContinue);
    ASSERT_EQ (duringProcess.events.size(), 3u);
    EXPECT_NEAR (duringProcess.events[1].value, 2.5, 1e-4);

    // A change that came from the host is not sent back to it.
    const auto requestsBefore = host.flushRequests;
    clap::EventParamValue fromHost {};
    // A parameter-value event at time 0 in the core event space.
    fromHost.header = { (std::uint32_t) sizeof (fromHost), 0, clap::coreEventSpaceId, clap::eventParamValue, 0 };
    fromHost.param_id = gainId;
    fromHost.value = -3.0;
    clap::InputEvents one { &fromHost, [] (const clap::InputEvents*) { return 1u; },
                            [] (const clap::InputEvents* l, std::uint32_t) { return &static_cast<const clap::EventParamValue*> (l->ctx)->header; } };
    ReceivingList echo;
    process.in_events = &one;
    process.out_events = &echo.list;
    EXPECT_EQ (plugin->process (plugin, &process), clap::processContinue);
    // A host-driven change must produce no output event and no flush request.
    EXPECT_TRUE (echo.events.empty());
    EXPECT_EQ (host.flushRequests, requestsBefore);
    // The host's -3 dB reached the processor's gain parameter.
    EXPECT_NEAR (processor.getParameters()[0]->getValue(), dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[0])->convertTo0to1 (-3.0f), 1e-6);

    // Deactivated before destroy, mirroring the activate above.
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
}
} // namespace
