/*
 * Walks up to the topmost parent, failing at any hidden component, then asks that parent's window
 * whether it is minimised, reusing one window's answer for 200 ms.
 */
#include "editor/look/Showing.h"

namespace korvath::ui
{
bool isShowingInWindow (const juce::Component& component)
{
    const auto* top = &component;
    for (const auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        top = c;
    }

    const auto* peer = top->getPeer();
    if (peer == nullptr)
        return false;

    static const juce::ComponentPeer* askedPeer = nullptr;
    static juce::uint32 askedAt = 0;
    static bool minimised = false;
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the age right across the counter wrapping.
    if (peer != askedPeer || now - askedAt >= 200)
    {
        askedPeer = peer;
        askedAt = now;
        minimised = peer->isMinimised();
    }
    return ! minimised;
}
} // namespace korvath::ui
