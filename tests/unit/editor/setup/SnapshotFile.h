#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvath::test
{
/** Writes an image as a PNG when KORVATH_SNAPSHOT_DIR names a folder, so that a painted page can be
    looked at by eye; does nothing otherwise. */
inline void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KORVATH_SNAPSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
} // namespace korvath::test
