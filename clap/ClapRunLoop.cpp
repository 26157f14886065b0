/*
 * On Linux, drives JUCE's message loop from the host's run loop. When the host offers fd support,
 * it mirrors JUCE's registered file descriptors into the host and forwards each readiness callback
 * to JUCE. Otherwise it registers a periodic host timer whose ticks dispatch a bounded batch of
 * queued messages. On other platforms nothing here is compiled.
 */
#include "clap/ClapRunLoop.h"

#if JUCE_LINUX
 #include <algorithm>

namespace juce
{
// JUCE's Linux message pump, as its own plug-in clients declare it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace korvath::clap
{
namespace
{
template <typename Extension>
const Extension* hostExtension (const Host& host, const char* id)
{
    return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
}

// The host timer period, in milliseconds, for the timer fallback.
constexpr std::uint32_t pollPeriodMs = 10;
// A cap per tick, so a flood of messages cannot stall the host's thread.
constexpr int maximumMessagesPerTick = 64;
} // namespace

HostRunLoop::HostRunLoop (const Host& h) : host (h)
{
    fdSupport = hostExtension<HostPosixFdSupport> (host, extPosixFdSupport);
    // Fd support counts only if both register and unregister exist.
    if (fdSupport != nullptr && (fdSupport->register_fd == nullptr || fdSupport->unregister_fd == nullptr))
        fdSupport = nullptr;

    if (fdSupport != nullptr)
    {
        // The listener makes JUCE report fd changes through fdCallbacksChanged, which keeps the
        // host's set in step.
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        synchroniseFds();
        return;
    }

    // The timer is used only when fd support is absent; a failed registration leaves timerId
    // invalid, so onTimer ignores every tick.
    timerSupport = hostExtension<HostTimerSupport> (host, extTimerSupport);
    if (timerSupport != nullptr && timerSupport->register_timer != nullptr && timerSupport->unregister_timer != nullptr)
    {
        Id id = invalidId;
        if (timerSupport->register_timer (&host, pollPeriodMs, &id))
            timerId = id;
    }
}

HostRunLoop::~HostRunLoop()
{
    if (fdSupport != nullptr)
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        // Every fd still registered with the host is released.
        for (auto fd : registeredFds)
            fdSupport->unregister_fd (&host, fd);
    }

    // timerSupport is only used when a timer was actually registered.
    if (timerId != invalidId)
        timerSupport->unregister_timer (&host, timerId);
}

void HostRunLoop::onFd (int fd)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void HostRunLoop::onTimer (Id id)
{
    if (id != timerId)
        return;

    // Stops early once the queue reports nothing pending.
    for (int i = 0; i < maximumMessagesPerTick; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

void HostRunLoop::fdCallbacksChanged()
{
    synchroniseFds();
}

void HostRunLoop::synchroniseFds()
{
    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (wanted.begin(), wanted.end());

    // binary_search needs sorted ranges: wanted is sorted above, and registeredFds is always
    // rebuilt from wanted's sorted order.
    for (auto fd : registeredFds)
        if (! std::binary_search (wanted.begin(), wanted.end(), fd))
            fdSupport->unregister_fd (&host, fd);

    std::vector<int> registered;
    for (auto fd : wanted)
    {
        const auto known = std::binary_search (registeredFds.begin(), registeredFds.end(), fd);
        // An fd the host refuses is left out and is tried again at the next synchronisation.
        if (known || fdSupport->register_fd (&host, fd, fdRead | fdError))
            registered.push_back (fd);
    }

    registeredFds = std::move (registered);
}
} // namespace korvath::clap
#endif
