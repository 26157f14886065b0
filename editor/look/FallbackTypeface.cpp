/*
 * Builds one typeface out of a chain of embedded font files. CharacterMap reads a file's table
 * directory and its Unicode cmap subtables into sorted, merged code-point ranges. create keeps
 * each file whose map is not empty and that the system can load, and scales each by the ratio of
 * capital-H heights. When a glyph is first asked for, loadGlyphIfPossible copies its outline from
 * the first source whose map holds the character, else from the system fallback typeface, else
 * adds an empty glyph.
 */
#include "editor/look/FallbackTypeface.h"

#include <algorithm>

namespace korvath::ui
{
namespace
{
/** Big-endian reads that report a read past the end instead of making it. */
struct FontBytes
{
    // Borrowed, not owned; size bounds every offset that has() is asked about.
    const juce::uint8* data;
    size_t size;

    // Tests offset first so that size - offset cannot wrap and the sum is never formed; has(size,
    // 0) is true.
    bool has (size_t offset, size_t count) const noexcept { return offset <= size && count <= size - offset; }
    // u16 and u32 read without checks of their own; the callers here test has() over those bytes
    // first.
    juce::uint32 u16 (size_t offset) const noexcept { return (juce::uint32) (data[offset] << 8 | data[offset + 1]); }
    juce::uint32 u32 (size_t offset) const noexcept { return u16 (offset) << 16 | u16 (offset + 2); }
};

// C0 controls, DEL and the C1 range up to 0x9f.
bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Height of the outline of the glyph for "H", or 0 when the font has no such glyph or outline;
// create compares it across fonts.
float capitalHeight (juce::Typeface& typeface)
{
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("H", glyphNumbers, offsets);
    juce::Path outline;
    if (glyphNumbers.isEmpty() || ! typeface.getOutlineForGlyph (glyphNumbers.getFirst(), outline))
        return 0.0f;
    return outline.getBounds().getHeight();
}
} // namespace

//==============================================================================
CharacterMap::CharacterMap (const void* fontData, size_t numBytes)
{
    // A null pointer counts as zero bytes, so has() fails and the map stays empty.
    const FontBytes font { static_cast<const juce::uint8*> (fontData), fontData != nullptr ? numBytes : 0 };
    // The 12-byte offset table holds the table count at byte 4; 16-byte table records follow from
    // byte 12.
    if (! font.has (0, 12))
        return;

    const auto numTables = font.u16 (4);
    // has() ends the loop at the first record that would run past the data, whatever numTables
    // claims.
    for (juce::uint32 t = 0; t < numTables && font.has (12 + t * 16, 16); ++t)
    {
        const auto record = 12 + (size_t) t * 16;
        if (font.u32 (record) != 0x636d6170)   // "cmap"
            continue;

        // Record bytes 8 and 12 hold the table's offset and length; a cmap that does not fit
        // leaves the map empty.
        const auto offset = (size_t) font.u32 (record + 8);
        const auto length = (size_t) font.u32 (record + 12);
        if (! font.has (offset, length) || length < 4)
            return;

        const FontBytes cmap { font.data + offset, length };
        // Encoding records are 8 bytes each from byte 4: platform, encoding, then the subtable's
        // offset from the cmap's start.
        const auto numSubtables = cmap.u16 (2);
        for (juce::uint32 s = 0; s < numSubtables && cmap.has (4 + s * 8, 8); ++s)
        {
            const auto entry = 4 + (size_t) s * 8;
            const auto platform = cmap.u16 (entry);
            const auto encoding = cmap.u16 (entry + 2);
            const auto subtable = (size_t) cmap.u32 (entry + 4);
            // Unicode subtables only: the Unicode platform, and Windows' BMP and full-repertoire ones.
            if ((platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) && subtable < length)
                readSubtable (cmap.data + subtable, length - subtable);
        }
        // Only the first cmap record is read.
        break;
    }

    // Subtables may overlap and format 4 adds characters singly, so ranges are sorted by first and
    // joined where they overlap or touch: 65–70, 68–75, 76–80 become 65–80.
    std::sort (ranges.begin(), ranges.end(), [] (const Range& a, const Range& b) { return a.first < b.first; });
    std::vector<Range> merged;
    for (const auto& r : ranges)
    {
        if (! merged.empty() && r.first <= merged.back().last + 1)
            merged.back().last = std::max (merged.back().last, r.last);
        else
            merged.push_back (r);
    }
    ranges = std::move (merged);
}

// Extends the last range when first follows it directly, so consecutive characters 65, 66, 67
// become one range 65–67; order is left to the constructor's sort.
void CharacterMap::add (juce::juce_wchar first, juce::juce_wchar last)
{
    if (! ranges.empty() && ranges.back().last + 1 == first)
        ranges.back().last = last;
    else
        ranges.push_back ({ first, last });
}

void CharacterMap::readSubtable (const juce::uint8* table, size_t size)
{
    const FontBytes bytes { table, size };
    if (! bytes.has (0, 2))
        return;

    // Format 4 keeps twice the segment count at byte 6 and, from byte 14, end codes, a 2-byte pad,
    // start codes, deltas and range offsets, two bytes per segment each; checking the last array
    // covers all four.
    const auto format = bytes.u16 (0);
    if (format == 4 && bytes.has (0, 14))
    {
        const auto segments = (size_t) bytes.u16 (6) / 2;
        const auto ends = (size_t) 14, starts = ends + segments * 2 + 2;
        const auto deltas = starts + segments * 2, rangeOffsets = deltas + segments * 2;
        if (! bytes.has (rangeOffsets, segments * 2))
            return;

        for (size_t i = 0; i < segments; ++i)
        {
            const auto start = bytes.u16 (starts + i * 2), end = bytes.u16 (ends + i * 2);
            const auto delta = bytes.u16 (deltas + i * 2), rangeOffset = bytes.u16 (rangeOffsets + i * 2);
            // Characters are checked one at a time because a glyph of 0 means unmapped; 0xffff is
            // skipped.
            for (auto c = start; c <= end && c != 0xffff; ++c)
            {
                auto glyph = (c + delta) & 0xffff;
                // A non-zero range offset counts bytes from this segment's own slot into the glyph
                // array, two per character past start: segment 1, offset 6, c = start + 2 reads at
                // rangeOffsets + 2 + 6 + 4. A zero entry there is unmapped; otherwise delta is
                // added modulo 65536.
                if (rangeOffset != 0)
                {
                    const auto at = rangeOffsets + i * 2 + rangeOffset + (c - start) * 2;
                    glyph = bytes.has (at, 2) && bytes.u16 (at) != 0 ? (bytes.u16 (at) + delta) & 0xffff : 0;
                }
                if (glyph != 0)
                    add ((juce::juce_wchar) c, (juce::juce_wchar) c);
            }
        }
    }
    else if (format == 12 && bytes.has (0, 16))
    {
        // Format 12 keeps the group count at byte 12 and 12-byte groups of first code, last code
        // and start glyph from byte 16; last is capped at 0x10ffff, the highest Unicode code
        // point.
        const auto groups = bytes.u32 (12);
        for (juce::uint32 g = 0; g < groups && bytes.has (16 + (size_t) g * 12, 12); ++g)
        {
            const auto at = 16 + (size_t) g * 12;
            auto first = bytes.u32 (at);
            const auto last = std::min (bytes.u32 (at + 4), (juce::uint32) 0x10ffff);
            if (bytes.u32 (at + 8) == 0)
                ++first;   // glyph 0 is the missing-glyph box
            if (first <= last)
                add ((juce::juce_wchar) first, (juce::juce_wchar) last);
        }
    }
}

// The range before the first one starting after character is the only one that can hold it, as
// ranges are sorted and disjoint; a character before every range or in a gap gives false.
bool CharacterMap::contains (juce::juce_wchar character) const noexcept
{
    const auto after = std::upper_bound (ranges.begin(), ranges.end(), character,
                                         [] (juce::juce_wchar c, const Range& r) { return c < r.first; });
    return after != ranges.begin() && character <= std::prev (after)->last;
}

//==============================================================================
juce::Typeface::Ptr FallbackTypeface::create (const juce::String& typefaceName, const std::vector<FontFile>& chain)
{
    std::vector<Source> sources;
    for (const auto& file : chain)
    {
        Source source;
        // A file with no Unicode characters in its map is never loaded and counts as unreadable.
        source.characters = CharacterMap (file.data, file.numBytes);
        if (! source.characters.isEmpty())
            source.typeface = juce::Typeface::createSystemTypefaceFor (file.data, file.numBytes);

        // A font the system cannot load comes back without a name.
        if (source.typeface == nullptr || source.typeface->getName().isEmpty())
        {
            // An unreadable first font fails the whole typeface, since it gives the ascent and
            // reference height; a later one is skipped.
            if (sources.empty())
                return nullptr;
            continue;
        }
        sources.push_back (std::move (source));
    }
    if (sources.empty())
        return nullptr;

    // Each source's scale is the first font's H height over its own: 0.7 over 0.5 gives 1.4. Where
    // either height is 0, the scale stays 1.
    const auto reference = capitalHeight (*sources.front().typeface);
    for (auto& source : sources)
    {
        const auto height = capitalHeight (*source.typeface);
        source.scale = reference > 0.0f && height > 0.0f ? reference / height : 1.0f;
    }
    return new FallbackTypeface (typefaceName, std::move (sources));
}

FallbackTypeface::FallbackTypeface (const juce::String& typefaceName, std::vector<Source> chain)
    : sources (std::move (chain))
{
    // The first font's ascent; space is the default character.
    setCharacteristics (typefaceName, "Regular", sources.front().typeface->getAscent(), ' ');
}

bool FallbackTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    if (! isControlCharacter (character))
    {
        // Only the first source whose map holds the character is tried, and its copy's result is
        // returned.
        for (auto& source : sources)
            if (source.characters.contains (character))
                return copyGlyph (*source.typeface, character, source.scale);

        // The system fallback is tried only for characters no source maps, and never when it is
        // this typeface itself.
        if (auto system = juce::Typeface::getFallbackTypeface(); system != nullptr && system.get() != this)
            if (copyGlyph (*system, character, 1.0f))
                return true;
    }

    // Nothing draws it: an empty glyph keeps CustomTypeface from mixing in another font's glyph numbers.
    addGlyph (character, {}, 0.0f);
    return true;
}

bool FallbackTypeface::copyGlyph (juce::Typeface& source, juce::juce_wchar character, float scale)
{
    juce::Array<int> glyphNumbers;
    juce::Array<float> offsets;
    // getGlyphPositions gives one offset per glyph plus a final one, so offsets[1] is the glyph's
    // advance; both it and the outline are multiplied by scale.
    source.getGlyphPositions (juce::String::charToString (character), glyphNumbers, offsets);
    // A negative glyph number means the source has no glyph for it.
    if (glyphNumbers.isEmpty() || offsets.size() < 2 || glyphNumbers.getFirst() < 0)
        return false;

    juce::Path outline;
    source.getOutlineForGlyph (glyphNumbers.getFirst(), outline);
    outline.applyTransform (juce::AffineTransform::scale (scale));
    addGlyph (character, outline, offsets[1] * scale);
    return true;
}
} // namespace korvath::ui
