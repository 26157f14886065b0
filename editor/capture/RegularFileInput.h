#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace korvath::ui
{
/** A stream over the file when it is a regular file on disk, else nullptr.

    juce::FileInputStream opens whatever a path names, and waits there: a named pipe holds the open
    until some other process writes into it, and a device may never run out. A file the user picks
    in a dialog is outside input, so this opens it without waiting and refuses anything that is not a
    regular file (a pipe, a device, a folder) before a byte is read. */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);
} // namespace korvath::ui
