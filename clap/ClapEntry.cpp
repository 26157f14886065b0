/*
 * Exposes the module's single plug-in to hosts. clap_entry returns the factory only for the
 * plug-in factory id. The factory lists one descriptor at index 0 and creates a PluginInstance for
 * a matching id.
 */
#include "clap/ClapPlugin.h"

#include <cstring>

#if defined(_WIN32)
 #define KORVATH_CLAP_EXPORT __declspec(dllexport)
#else
 #define KORVATH_CLAP_EXPORT __attribute__((visibility ("default")))
#endif

namespace korvath::clap
{
namespace
{
// The list ends with a null pointer, as the descriptor's features field needs.
const char* const features[] { "audio-effect", "analyzer", nullptr };

const PluginDescriptor descriptor {
    version,
    "com.ostrel.korvath",
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    "",
    "",
    "",
    JucePlugin_VersionString,
    "Korvath",
    features
};

const PluginFactory factory {
    [] (const PluginFactory*) { return 1u; },
    [] (const PluginFactory*, std::uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    [] (const PluginFactory*, const Host* host, const char* pluginId) -> const Plugin*
    {
        // A null host or id, an unknown id, or a host with an incompatible major version gets
        // null.
        if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0
            || ! isCompatible (host->clap_version))
            return nullptr;

        // The host receives only the Plugin table; nothing here keeps the instance.
        return (new PluginInstance (*host, descriptor))->getClapPlugin();
    }
};
} // namespace
} // namespace korvath::clap

// The module's only exported symbol. JUCE itself starts with the first plug-in instance.
extern "C" KORVATH_CLAP_EXPORT const korvath::clap::PluginEntry clap_entry {
    korvath::clap::version,
    [] (const char*) { return true; },
    [] {},
    [] (const char* factoryId) -> const void*
    {
        return factoryId != nullptr && std::strcmp (factoryId, korvath::clap::pluginFactoryId) == 0
                 ? &korvath::clap::factory : nullptr;
    }
};
