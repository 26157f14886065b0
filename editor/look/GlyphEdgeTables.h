#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <unordered_map>

namespace korvath::ui
{
/** Glyphs rasterised as the framework's renderer rasterises them for text, kept with their levels
    raised for a light colour as the renderer raises them, each moved right by whole pixels until no
    part of it lies left of x = 0.

    The renderer keeps one edge table per glyph and size and, for every glyph it draws, looks it up
    under a lock, copies it into a clip region on the heap, raises its levels and cuts the clip's
    complement out of it. A page's readouts draw some seventy glyphs a frame, most of them at a new
    place. Message thread only. */
class GlyphEdgeTables final : public juce::DeletedAtShutdown
{
public:
    ~GlyphEdgeTables() override { clearSingletonInstance(); }

    /** How a glyph is drawn: its typeface, size and glyph number, and the renderer's multiplier (in
        256ths) for its levels, 0 for none. */
    struct Key
    {
        const juce::Typeface* typeface;
        float height, horizontalScale;
        int glyph, levelMultiplier;
        bool operator== (const Key& other) const noexcept;
    };

    /** A glyph's edge table, placed as the renderer places a glyph whose origin is at (offsetX, 0):
        with no point left of x = 0, where the renderer's division by 256 rounds towards zero. */
    struct Glyph
    {
        std::unique_ptr<juce::EdgeTable> table; // none for a glyph without an outline
        int offsetX = 0;
    };

    /** The glyph kept for the key, if there is one. */
    const Glyph* find (const Key& key) const;
    /** Makes and keeps the glyph for the key, from a font of the key's typeface and size. */
    const Glyph& make (const juce::Font& font, const Key& key);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (GlyphEdgeTables)

private:
    struct KeyHash
    {
        size_t operator() (const Key& key) const noexcept;
    };
    struct Entry
    {
        juce::Typeface::Ptr keepsTypeface; // so that the key's pointer names the same typeface
        Glyph glyph;
    };

    // A page draws a few hundred distinct glyphs; at this many the tables are all made again.
    static constexpr size_t capacity = 2048;
    std::unordered_map<Key, Entry, KeyHash> glyphs;
};
} // namespace korvath::ui
