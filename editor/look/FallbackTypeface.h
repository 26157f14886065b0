#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace korvath::ui
{
/** The characters a TrueType or OpenType font maps to glyphs, read from its cmap table
    (formats 4 and 12). Malformed or truncated tables give what could be read safely. */
class CharacterMap
{
public:
    CharacterMap() = default;
    CharacterMap (const void* fontData, size_t numBytes);

    bool contains (juce::juce_wchar character) const noexcept;
    bool isEmpty() const noexcept { return ranges.empty(); }

private:
    struct Range
    {
        juce::juce_wchar first, last;
    };

    void add (juce::juce_wchar first, juce::juce_wchar last);
    void readSubtable (const juce::uint8* table, size_t size);

    std::vector<Range> ranges;   // sorted and disjoint after construction
};

/** A typeface whose glyphs come from a chain of embedded fonts: each character is taken from the
    first font that maps it, so text in the first font still shows the characters it lacks.

    JUCE 7 does no font fallback of its own on Linux, and on Windows its GDI typefaces draw nothing
    for a missing glyph. Copying outlines into one typeface behaves the same on every platform and
    serves every Label, button and drawText without special code. Glyphs are copied on first use.
    A font after the first is scaled so that its capital H matches the first font's. Characters no
    font maps come from JUCE's fallback system typeface; control characters are empty. */
class FallbackTypeface : public juce::CustomTypeface
{
public:
    struct FontFile
    {
        const void* data;   // must outlive the typeface: embedded resource data
        size_t numBytes;
    };

    /** Null when the first font cannot be read. */
    static juce::Typeface::Ptr create (const juce::String& typefaceName, const std::vector<FontFile>& chain);

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct Source
    {
        juce::Typeface::Ptr typeface;
        CharacterMap characters;
        float scale = 1.0f;
    };

    FallbackTypeface (const juce::String& typefaceName, std::vector<Source> chain);
    bool copyGlyph (juce::Typeface& source, juce::juce_wchar character, float scale);

    std::vector<Source> sources;
};
} // namespace korvath::ui
