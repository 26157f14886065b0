#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** The condensed bold display face: titles, buttons, badges, captions. */
juce::Font displayFont (float height, float extraKerning = 0.0f);

/** The medium body face: labels, readouts, combo boxes, menus. */
juce::Font bodyFont (float height, float extraKerning = 0.0f);

/** A font of the typeface, or of the framework's default typeface when it is null. */
juce::Font makeFont (juce::Typeface::Ptr typeface, float height, float extraKerning);

juce::String toUpper (juce::StringRef text);

/** The embedded typefaces, created on first use and released when JUCE shuts down (a plug-in's
    JUCE shuts down with its last instance, before the host unloads the library). Message thread. */
juce::Typeface::Ptr displayTypeface();
juce::Typeface::Ptr bodyTypeface();
} // namespace korvath::ui
