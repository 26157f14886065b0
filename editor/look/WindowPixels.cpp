#include "editor/look/WindowPixels.h"

#include "editor/look/TightPathRenderer.h"

#include <typeinfo>

namespace korvath::ui
{
namespace window_pixels
{
namespace
{
/** A renderer that keeps its target while it lives, in a list of the living ones: a window's repaint
    may, rarely, start another window's. */
class WindowContext final : public TightPathRenderer
{
public:
    WindowContext (const juce::Image& image, juce::Point<int> origin, const juce::RectangleList<int>& clip)
        : TightPathRenderer (image, origin, clip), target { image, origin, clip }, next (living)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        living = this;
    }

    ~WindowContext() override
    {
        for (auto** link = &living; *link != nullptr; link = &(*link)->next)
            if (*link == this)
            {
                *link = next;
                break;
            }
    }

    static const Target* find (const juce::LowLevelGraphicsContext* context) noexcept
    {
        for (auto* c = living; c != nullptr; c = c->next)
            if (c == context)
                return &c->target;
        return nullptr;
    }

private:
    const Target target;
    WindowContext* next;
    static inline WindowContext* living = nullptr;
};
} // namespace

std::unique_ptr<juce::LowLevelGraphicsContext> createContext (const juce::Image& image, juce::Point<int> origin,
                                                              const juce::RectangleList<int>& clip)
{
    return std::make_unique<WindowContext> (image, origin, clip);
}

const Target* targetOf (juce::Graphics& g) noexcept
{
    return WindowContext::find (&g.getInternalContext());
}
} // namespace window_pixels

std::unique_ptr<juce::LowLevelGraphicsContext> WindowLookAndFeel::createGraphicsContext (const juce::Image& image, juce::Point<int> origin,
                                                                                         const juce::RectangleList<int>& clip)
{
    return window_pixels::createContext (image, origin, clip);
}

void WindowLookAndFeel::adopt (juce::Component& topLevel)
{
    keepOnly (&topLevel);
    if (adopted != nullptr)
        return;

    // Only a component drawn in the framework's own default look: this look is that one, so nothing
    // it draws changes. A look chosen by anyone else is left alone.
    const auto& current = topLevel.getLookAndFeel();
    if (&current != &juce::LookAndFeel::getDefaultLookAndFeel() || typeid (current) != typeid (juce::LookAndFeel_V4))
        return;
    adopted = &topLevel;
    topLevel.setLookAndFeel (this);
}

void WindowLookAndFeel::keepOnly (const juce::Component* topLevel)
{
    auto* current = adopted.getComponent();
    if (current == topLevel)
        return;
    adopted = nullptr;
    if (current != nullptr && &current->getLookAndFeel() == this)
        current->setLookAndFeel (nullptr);
}
} // namespace korvath::ui
