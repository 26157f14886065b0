#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvath::clap
{
/** The processor's editor embedded in a host window (X11 on Linux, Win32 on Windows), drawn
    through the scale the host asks for. Every size the host sees is in the host window's own
    pixels: the editor's size times that scale. Main thread only. */
class EditorHost : private juce::ComponentListener
{
public:
    EditorHost (juce::AudioProcessor& processor, const Host& host, const HostGui* hostGui);
    ~EditorHost() override;

    /** The window system this build embeds into, or null where none is supported. */
    static const char* nativeApi() noexcept;
    static bool isApiSupported (const char* api, bool isFloating) noexcept;

    /** False when the processor gives no editor. */
    bool isValid() const noexcept { return editor != nullptr; }

    bool getSize (std::uint32_t& width, std::uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (GuiResizeHints& hints) const;
    bool adjustSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setSize (std::uint32_t width, std::uint32_t height);
    bool setParent (const Window& window);
    bool setVisible (bool shouldBeVisible);
    /** Draws the editor at the host's scale (2 for 200 %); false for a scale that is no size. */
    bool setScale (double scale);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void followEditorSize();
    // Editor pixels to the host window's pixels at the current scale, and back.
    int toHost (int editorPixels) const noexcept;
    int toEditor (std::uint32_t hostPixels) const noexcept;

    const Host& host;
    const HostGui* hostGui;
    // The component the host's window holds: the editor drawn through its scale transform fills it.
    juce::Component hostWindow;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    double scale = 1.0;
    bool resizingForHost = false;
};
} // namespace korvath::clap
