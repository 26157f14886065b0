#pragma once

#include "clap/ClapAbi.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #include <vector>

namespace korvath::clap
{
/** Runs JUCE's message loop from the host's main-thread run loop, as JUCE's own plug-in clients
    do on Linux: every file descriptor JUCE watches (its message queue, the X display) is
    registered with the host, whose callbacks dispatch it. Without descriptor support a host
    timer polls instead. Main thread only. */
class HostRunLoop : private juce::LinuxEventLoopInternal::Listener
{
public:
    explicit HostRunLoop (const Host& host);
    ~HostRunLoop() override;

    /** True when the host runs our messages (editor painting, the 20 Hz service timers). */
    bool isAttached() const noexcept { return fdSupport != nullptr || timerId != invalidId; }

    void onFd (int fd);
    void onTimer (Id id);

private:
    void fdCallbacksChanged() override;
    void synchroniseFds();

    const Host& host;
    const HostPosixFdSupport* fdSupport = nullptr;
    const HostTimerSupport* timerSupport = nullptr;
    std::vector<int> registeredFds;
    Id timerId = invalidId;
};
} // namespace korvath::clap
#endif
