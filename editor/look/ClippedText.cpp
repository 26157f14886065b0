#include "editor/look/ClippedText.h"

#include <list>
#include <map>
#include <tuple>

namespace korvath::ui
{
namespace
{
/** What a layout is made from; the two kinds of text are laid out differently. */
struct LayoutKey
{
    bool fitted;
    juce::Font font;
    juce::String text;
    juce::Rectangle<float> area;
    juce::Justification justification;
    int linesOrEllipses;
    float minimumHorizontalScale;

    bool operator< (const LayoutKey& other) const
    {
        // The text first, then the plain numbers; the font's names, which would be copied to be
        // compared, only where all else is equal and the fonts differ. Fonts are ordered as
        // Font::operator== tells them apart.
        if (const auto order = text.compare (other.text); order != 0)
            return order < 0;
        const auto numbers = [] (const LayoutKey& k)
        {
            return std::make_tuple (k.fitted, k.area.getX(), k.area.getY(), k.area.getWidth(), k.area.getHeight(), k.justification.getFlags(),
                                    k.linesOrEllipses, k.minimumHorizontalScale, k.font.getHeight(), k.font.isUnderlined(),
                                    k.font.getHorizontalScale(), k.font.getExtraKerningFactor());
        };
        if (const auto mine = numbers (*this), theirs = numbers (other); mine != theirs)
            return mine < theirs;
        if (font == other.font)
            return false;
        return std::make_tuple (font.getTypefaceName(), font.getTypefaceStyle())
             < std::make_tuple (other.font.getTypefaceName(), other.font.getTypefaceStyle());
    }
};

juce::GlyphArrangement makeLayout (const LayoutKey& key)
{
    // The renderer's own layouts for drawText and drawFittedText, so the glyphs land where it puts them.
    juce::GlyphArrangement glyphs;
    const auto& area = key.area;
    if (key.fitted)
    {
        glyphs.addFittedText (key.font, key.text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), key.justification,
                              key.linesOrEllipses, key.minimumHorizontalScale);
    }
    else
    {
        glyphs.addCurtailedLineOfText (key.font, key.text, 0.0f, 0.0f, area.getWidth(), key.linesOrEllipses != 0);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), key.justification);
    }
    return glyphs;
}

/** The most recently drawn layouts, as many as the renderer keeps of its own. Deleted at shutdown with
    the fonts it holds. */
class LayoutCache final : public juce::DeletedAtShutdown
{
public:
    ~LayoutCache() override { clearSingletonInstance(); }

    const juce::GlyphArrangement& get (LayoutKey&& key)
    {
        if (const auto found = layouts.find (key); found != layouts.end())
        {
            order.splice (order.begin(), order, found->second.place);
            return found->second.glyphs;
        }

        const auto made = layouts.emplace (std::move (key), Entry { makeLayout (key), {} }).first;
        order.push_front (made);
        made->second.place = order.begin();
        while (layouts.size() > capacity)
        {
            layouts.erase (order.back());
            order.pop_back();
        }
        return made->second.glyphs;
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (LayoutCache)

private:
    struct Entry;
    using Place = std::map<LayoutKey, Entry>::iterator;
    struct Entry
    {
        juce::GlyphArrangement glyphs;
        std::list<Place>::iterator place;
    };

    static constexpr size_t capacity = 128;
    std::map<LayoutKey, Entry> layouts;
    std::list<Place> order;
};

JUCE_IMPLEMENT_SINGLETON (LayoutCache)

/** Draws the glyphs that meet the clip, as GlyphArrangement::draw draws them all. */
void drawGlyphsInClip (juce::Graphics& g, const juce::GlyphArrangement& glyphs, const juce::Font& font)
{
    // An underline runs under its glyphs and between them: such a text is drawn whole.
    if (font.isUnderlined())
    {
        glyphs.draw (g);
        return;
    }

    auto& context = g.getInternalContext();
    auto saved = false;
    for (const auto& glyph : glyphs)
    {
        if (glyph.isWhitespace())
            continue;

        // A glyph's outline may reach past its advance (an overhang, a side bearing below zero) and,
        // hinted, a pixel past its line: half the font's height and two pixels cover both.
        const auto bounds = glyph.getBounds();
        if (! context.clipRegionIntersects (bounds.expanded (bounds.getHeight() * 0.5f + 1.0f, 2.0f).getSmallestIntegerContainer()))
            continue;

        // A glyph draws in its own font, which it leaves selected: the context's is kept around them.
        if (! saved)
        {
            saved = true;
            context.saveState();
        }
        glyph.draw (g);
    }
    if (saved)
        context.restoreState();
}
} // namespace

void drawTextInClip (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                     bool useEllipsesIfTooBig)
{
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    const auto font = g.getCurrentFont();
    drawGlyphsInClip (g, LayoutCache::getInstance()->get ({ false, font, text, area, justification, useEllipsesIfTooBig ? 1 : 0, 0.0f }), font);
}

void drawTextInClip (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
                     bool useEllipsesIfTooBig)
{
    drawTextInClip (g, text, area.toFloat(), justification, useEllipsesIfTooBig);
}

void drawTextInClip (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height, juce::Justification justification,
                     bool useEllipsesIfTooBig)
{
    drawTextInClip (g, text, juce::Rectangle<int> (x, y, width, height), justification, useEllipsesIfTooBig);
}

void drawFittedTextInClip (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
                           int maximumNumberOfLines, float minimumHorizontalScale)
{
    if (text.isEmpty() || area.isEmpty() || ! g.clipRegionIntersects (area))
        return;
    const auto font = g.getCurrentFont();
    drawGlyphsInClip (g, LayoutCache::getInstance()->get ({ true, font, text, area.toFloat(), justification, maximumNumberOfLines,
                                                            minimumHorizontalScale }), font);
}
} // namespace korvath::ui
