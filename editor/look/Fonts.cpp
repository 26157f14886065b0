#include "editor/look/Fonts.h"

#include "editor/look/FallbackTypeface.h"

#include <BinaryData.h>

namespace korvath::ui
{
namespace
{
FallbackTypeface::FontFile resource (const char* data, int size)
{
    return { data, (size_t) size };
}

/** Held by JUCE's shutdown list rather than by statics: a typeface released after JUCE has shut
    down (at library unload, in a plug-in) would outlive the font machinery it belongs to. */
class EmbeddedTypefaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedTypefaces()
    {
        using namespace BinaryData;
        const auto medium = resource (ArchivoMedium_ttf, ArchivoMedium_ttfSize);
        // The condensed cut covers Latin only: Archivo's medium cut gives it the rest of Archivo.
        display = FallbackTypeface::create ("Korvath Display",
                                            { resource (ArchivoCondensedBold_ttf, ArchivoCondensedBold_ttfSize), medium,
                                              resource (HangulFallbackBold_ttf, HangulFallbackBold_ttfSize) });
        body = FallbackTypeface::create ("Korvath Body",
                                         { medium, resource (HangulFallbackRegular_ttf, HangulFallbackRegular_ttfSize) });
    }

    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr display, body;

    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
} // namespace

juce::Typeface::Ptr displayTypeface() { return EmbeddedTypefaces::getInstance()->display; }
juce::Typeface::Ptr bodyTypeface() { return EmbeddedTypefaces::getInstance()->body; }

juce::Font makeFont (juce::Typeface::Ptr typeface, float height, float extraKerning)
{
    auto font = (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (height);
    return extraKerning != 0.0f ? font.withExtraKerningFactor (extraKerning) : font;
}

juce::Font displayFont (float height, float extraKerning) { return makeFont (displayTypeface(), height, extraKerning); }
juce::Font bodyFont (float height, float extraKerning) { return makeFont (bodyTypeface(), height, extraKerning); }

juce::String toUpper (juce::StringRef text)
{
    return juce::String (text).toUpperCase();
}
} // namespace korvath::ui
