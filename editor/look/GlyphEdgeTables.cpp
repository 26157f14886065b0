/*
 * Keeps glyph edge tables in a map keyed by typeface, size, horizontal scale, glyph and level
 * multiplier. Callers look a key up with find and, on a miss, build it with make from a font of
 * that typeface.
 */
#include "editor/look/GlyphEdgeTables.h"

#include <functional>

namespace korvath::ui
{
JUCE_IMPLEMENT_SINGLETON (GlyphEdgeTables)

bool GlyphEdgeTables::Key::operator== (const Key& other) const noexcept
{
    return typeface == other.typeface && height == other.height && horizontalScale == other.horizontalScale && glyph == other.glyph
        && levelMultiplier == other.levelMultiplier;
}

size_t GlyphEdgeTables::KeyHash::operator() (const Key& key) const noexcept
{
    size_t hash = std::hash<const void*>() (key.typeface);
    // Folds each field into the running hash, so that equal fields in a different order hash
    // differently.
    const auto mix = [&hash] (size_t value) { hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2); };
    mix (std::hash<float>() (key.height));
    mix (std::hash<float>() (key.horizontalScale));
    mix ((size_t) key.glyph);
    mix ((size_t) key.levelMultiplier);
    return hash;
}

const GlyphEdgeTables::Glyph* GlyphEdgeTables::find (const Key& key) const
{
    const auto found = glyphs.find (key);
    return found != glyphs.end() ? &found->second.glyph : nullptr;
}

const GlyphEdgeTables::Glyph& GlyphEdgeTables::make (const juce::Font& font, const Key& key)
{
    // Clearing everything invalidates every Glyph pointer or reference that find or make returned
    // earlier.
    if (glyphs.size() >= capacity)
        glyphs.clear();

    Entry entry;
    entry.keepsTypeface = font.getTypefacePtr();
    // As the renderer's glyph cache makes it.
    std::unique_ptr<juce::EdgeTable> table (entry.keepsTypeface->getEdgeTableForGlyph (
        key.glyph, juce::AffineTransform::scale (key.height * key.horizontalScale, key.height), key.height));
    if (table != nullptr)
    {
        // If the bounds start at x = -3, offsetX is 3 and the table moves three pixels right; at x
        // = 2 it stays put.
        entry.glyph.offsetX = juce::jmax (0, -table->getMaximumBounds().getX());
        table->translate ((float) entry.glyph.offsetX, 0);
        // A multiplier of 320 scales the levels by 1.25.
        if (key.levelMultiplier > 0)
            table->multiplyLevels ((float) key.levelMultiplier / 256.0f);
        table->optimiseTable();
        entry.glyph.table = std::move (table);
    }
    return glyphs.emplace (key, std::move (entry)).first->second.glyph;
}
} // namespace korvath::ui
