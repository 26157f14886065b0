/*
 * Places the processor's editor inside a plain component that is attached to the host's native
 * window, and keeps two pixel spaces in step: the editor's own pixels and the host window's
 * pixels, which differ by the scale the host set. A size from the host is converted to editor
 * pixels by toEditor, clamped by the editor's constrainer in adjustSize, and applied to the
 * editor. Each editor resize then reaches componentMovedOrResized, which sizes hostWindow to match
 * through followEditorSize. While resizingForHost is set, the host started the change; a resize
 * the editor starts on its own is reported back through request_resize.
 */
#include "clap/ClapEditorHost.h"

#include <cmath>
#include <cstring>

namespace korvath::clap
{
namespace
{
// An X11 window id is an integer, so it is widened to a pointer; builds without a supported window
// system return null, and setParent then fails.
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

// The editor may be null; every method below then returns false, and isValid reports it.
EditorHost::EditorHost (juce::AudioProcessor& processor, const Host& h, const HostGui* gui)
    : host (h), hostGui (gui), editor (processor.createEditorIfNeeded())
{
    if (editor == nullptr)
        return;

    hostWindow.setOpaque (true);
    hostWindow.addAndMakeVisible (*editor);
    followEditorSize();
    editor->addComponentListener (this);
}

EditorHost::~EditorHost()
{
    if (editor != nullptr)
    {
        // Stops listening first so that resizes during teardown send nothing to the host; the
        // editor is detached from hostWindow before its unique_ptr destroys it.
        editor->removeComponentListener (this);
        hostWindow.removeFromDesktop();
        hostWindow.removeChildComponent (editor.get());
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
    // Floating windows are refused; otherwise the api string has to match the build's window
    // system exactly, so "x11" passes on Linux and "win32" does not.
    return ! isFloating && api != nullptr && native != nullptr && std::strcmp (api, native) == 0;
}

bool EditorHost::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    // Clamped at zero before the unsigned cast, so a negative width cannot wrap to a huge number.
    width = (std::uint32_t) juce::jmax (0, hostWindow.getWidth());
    height = (std::uint32_t) juce::jmax (0, hostWindow.getHeight());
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
            // The ratio is sent in thousandths: 1.7778 becomes 1778:1000.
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

    // Example at scale 2 with a minimum editor width of 400: the host asks for 600, toEditor gives
    // 300, checkBounds raises it to 400, and toHost returns 800.
    if (auto* constrainer = editor->getConstrainer())
    {
        auto bounds = juce::Rectangle<int> (0, 0, toEditor (width), toEditor (height));
        // No screen limits are given; only the bottom and right edges count as stretched, so the
        // top-left corner stays put.
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        width = (std::uint32_t) toHost (bounds.getWidth());
        height = (std::uint32_t) toHost (bounds.getHeight());
    }
    return true;
}

bool EditorHost::setSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;

    if (editor->isResizable())
    {
        // A host may skip adjust_size: the window takes the nearest size the editor's limits allow.
        auto adjustedWidth = width, adjustedHeight = height;
        adjustSize (adjustedWidth, adjustedHeight);
        // Marks this resize as started by the host, so the listener does not send request_resize
        // back for it.
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        editor->setSize (toEditor (adjustedWidth), toEditor (adjustedHeight));
    }

    // True only when the window now has exactly the size asked for, as CLAP wants.
    return (std::uint32_t) hostWindow.getWidth() == width && (std::uint32_t) hostWindow.getHeight() == height;
}

bool EditorHost::setParent (const Window& window)
{
    if (editor == nullptr || ! isApiSupported (window.api, false))
        return false;

    auto* parent = nativeParentHandle (window);
    if (parent == nullptr)
        return false;

    // Attaches hostWindow as a child of the host's native window; isOnDesktop reports whether that
    // worked.
    hostWindow.addToDesktop (0, parent);
    return hostWindow.isOnDesktop();
}

bool EditorHost::setVisible (bool shouldBeVisible)
{
    if (editor == nullptr)
        return false;

    hostWindow.setVisible (shouldBeVisible);
    return true;
}

bool EditorHost::setScale (double newScale)
{
    // Scales outside 0.25 to 8, and NaN or infinite scales, are refused.
    if (editor == nullptr || ! std::isfinite (newScale) || newScale < 0.25 || newScale > 8.0)
        return false;

    scale = newScale;
    {
        // The host asks for the new size itself once the scale is set.
        const juce::ScopedValueSetter<bool> fromHost (resizingForHost, true);
        editor->setScaleFactor ((float) scale);
        followEditorSize();
    }
    return true;
}

int EditorHost::toHost (int editorPixels) const noexcept
{
    // At scale 1.5, 401 editor pixels give 601.5, which rounds to 602 host pixels.
    return juce::jmax (0, juce::roundToInt (editorPixels * scale));
}

int EditorHost::toEditor (std::uint32_t hostPixels) const noexcept
{
    // The cap keeps a huge host size from overflowing int once divided; at scale 0.25 the largest
    // result is 4194304.
    return juce::roundToInt (juce::jmin (hostPixels, 1u << 20) / scale);
}

void EditorHost::followEditorSize()
{
    // Rounded as adjustSize and setSize round: the editor's transformed bounds round up instead,
    // which at a fractional scale would report a pixel more than the host was given.
    hostWindow.setSize (toHost (editor->getWidth()), toHost (editor->getHeight()));
}

void EditorHost::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves alone change nothing the host has to know about.
    if (! wasResized)
        return;

    followEditorSize();
    // The editor changed its own size (a scale or layout change): ask the host to follow.
    if (! resizingForHost && hostGui != nullptr && hostGui->request_resize != nullptr)
        hostGui->request_resize (&host, (std::uint32_t) hostWindow.getWidth(), (std::uint32_t) hostWindow.getHeight());
}
} // namespace korvath::clap
