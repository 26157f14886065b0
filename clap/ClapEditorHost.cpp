#include "clap/ClapEditorHost.h"

#include <cstring>

namespace korvath::clap
{
namespace
{
void* nativeParentHandle (const Window& window) noexcept
{
#if JUCE_WINDOWS
    return window.win32;
#elif JUCE_LINUX
    return reinterpret_cast<void*> (static_cast<std::uintptr_t> (window.x11));
#else
    juce::ignoreUnused (window);
    return nullptr;
#endif
}
} // namespace

EditorHost::EditorHost (juce::AudioProcessor& processor, const Host& h, const HostGui* gui)
    : host (h), hostGui (gui), editor (processor.createEditorIfNeeded())
{
    if (editor != nullptr)
        editor->addComponentListener (this);
}

EditorHost::~EditorHost()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        editor->removeFromDesktop();
    }
}

const char* EditorHost::nativeApi() noexcept
{
#if JUCE_WINDOWS
    return windowApiWin32;
#elif JUCE_LINUX
    return windowApiX11;
#else
    return nullptr;
#endif
}

bool EditorHost::isApiSupported (const char* api, bool isFloating) noexcept
{
    const auto* native = nativeApi();
    return ! isFloating && api != nullptr && native != nullptr && std::strcmp (api, native) == 0;
}

bool EditorHost::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    width = (std::uint32_t) juce::jmax (0, editor->getWidth());
    height = (std::uint32_t) juce::jmax (0, editor->getHeight());
    return true;
}

bool EditorHost::canResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool EditorHost::getResizeHints (GuiResizeHints& hints) const
{
    if (editor == nullptr)
        return false;

    hints = {};
    hints.can_resize_horizontally = hints.can_resize_vertically = editor->isResizable();
    if (auto* constrainer = editor->getConstrainer())
    {
        const auto ratio = constrainer->getFixedAspectRatio();
        if (ratio > 0.0)
        {
            hints.preserve_aspect_ratio = true;
            hints.aspect_ratio_width = (std::uint32_t) juce::roundToInt (ratio * 1000.0);
            hints.aspect_ratio_height = 1000;
        }
    }
    return true;
}

bool EditorHost::adjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (! canResize())
        return false;

    if (auto* constrainer = editor->getConstrainer())
    {
        auto bounds = juce::Rectangle<int> (0, 0, (int) juce::jmin (width, 1u << 20), (int) juce::jmin (height, 1u << 20));
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        width = (std::uint32_t) juce::jmax (0, bounds.getWidth());
        height = (std::uint32_t) juce::jmax (0, bounds.getHeight());
    }
    return true;
}

bool EditorHost::setSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;

    if (! editor->isResizable())
        return (int) width == editor->getWidth() && (int) height == editor->getHeight();

    const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
    editor->setSize ((int) juce::jmin (width, 1u << 20), (int) juce::jmin (height, 1u << 20));
    return true;
}

bool EditorHost::setParent (const Window& window)
{
    if (editor == nullptr || ! isApiSupported (window.api, false))
        return false;

    auto* parent = nativeParentHandle (window);
    if (parent == nullptr)
        return false;

    editor->addToDesktop (0, parent);
    return editor->isOnDesktop();
}

bool EditorHost::setVisible (bool shouldBeVisible)
{
    if (editor == nullptr)
        return false;

    editor->setVisible (shouldBeVisible);
    return true;
}

void EditorHost::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The editor changed its own size (a scale or layout change): ask the host to follow.
    if (wasResized && ! resizingForHost && hostGui != nullptr && hostGui->request_resize != nullptr)
        hostGui->request_resize (&host, (std::uint32_t) component.getWidth(), (std::uint32_t) component.getHeight());
}
} // namespace korvath::clap
