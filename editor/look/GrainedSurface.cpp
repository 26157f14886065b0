#include "editor/look/GrainedSurface.h"

#include "editor/look/ImageMemory.h"
#include "editor/look/SideBySide.h"
#include "editor/look/TightPathRenderer.h"
#include "editor/look/WindowPixels.h"
#include "engine/simd/CpuFeatures.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if KORVATH_HAS_AVX2_PATH
 #include <immintrin.h>
#endif

namespace korvath::ui
{
namespace
{
/** Copies a row of RGB pixels to opaque ARGB ones; four at a time as whole words where the bytes of
    both are in the same order, blue first, with ARGB's alpha after them. */
void copyRowToArgbInWords (const std::uint8_t* rgb, std::uint8_t* argb, int count) noexcept
{
    int i = 0;
   #if JUCE_LITTLE_ENDIAN && ! (JUCE_MAC || JUCE_ANDROID)
    constexpr std::uint32_t opaque = 0xff000000u;
    for (; i + 4 <= count; i += 4, rgb += 12, argb += 16)
    {
        std::uint32_t in[3];
        std::memcpy (in, rgb, sizeof (in));
        const std::uint32_t out[4] { (in[0] & 0xffffffu) | opaque,
                                     (in[0] >> 24) | ((in[1] & 0xffffu) << 8) | opaque,
                                     (in[1] >> 16) | ((in[2] & 0xffu) << 16) | opaque,
                                     (in[2] >> 8) | opaque };
        std::memcpy (argb, out, sizeof (out));
    }
   #endif
    for (; i < count; ++i, rgb += 3, argb += 4)
        reinterpret_cast<juce::PixelARGB*> (argb)->set (*reinterpret_cast<const juce::PixelRGB*> (rgb));
}

#if KORVATH_HAS_AVX2_PATH && JUCE_LITTLE_ENDIAN && ! (JUCE_MAC || JUCE_ANDROID)
/** The same copy eight pixels at a time: each half of a 256-bit register takes four pixels' twelve
    bytes and spreads them to sixteen. Its second load reads four bytes past the eight pixels, so it
    stops ten pixels before the row's end and leaves the rest to the words. */
KORVATH_AVX2_TARGET void copyRowToArgbAvx2 (const std::uint8_t* rgb, std::uint8_t* argb, int count) noexcept
{
    int i = 0;
    const auto spread = _mm256_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto opaque = _mm256_set1_epi32 ((int) 0xff000000u);
    for (; i + 10 <= count; i += 8, rgb += 24, argb += 32)
    {
        const auto in = _mm256_set_m128i (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (rgb + 12)),
                                          _mm_loadu_si128 (reinterpret_cast<const __m128i*> (rgb)));
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (argb), _mm256_or_si256 (_mm256_shuffle_epi8 (in, spread), opaque));
    }
    copyRowToArgbInWords (rgb, argb, count - i);
}
#endif

void copyRowToArgb (const std::uint8_t* rgb, std::uint8_t* argb, int count) noexcept
{
   #if KORVATH_HAS_AVX2_PATH && JUCE_LITTLE_ENDIAN && ! (JUCE_MAC || JUCE_ANDROID)
    static const auto hasAvx2 = dsp::cpuHasAvx2();
    if (hasAvx2)
    {
        copyRowToArgbAvx2 (rgb, argb, count);
        return;
    }
   #endif
    copyRowToArgbInWords (rgb, argb, count);
}

/** A repaint of a large area (the whole window, when it is resized at a large size) shares the
    grain and the copy among threads, in parts of its rows. */
int partsFor (const juce::RectangleList<int>& area)
{
    size_t pixels = 0;
    for (const auto& r : area)
        pixels += (size_t) r.getWidth() * (size_t) r.getHeight();
    return side_by_side::partsFor (pixels);
}
} // namespace

GrainedSurface::GrainedSurface (juce::Component& contentToKeep, const GrainOverlay& grainToLay, juce::Colour backgroundColour,
                                std::function<juce::RectangleList<int>()> areasTheEditorGrains)
    : content (contentToKeep), grain (grainToLay), background (backgroundColour), areasLaidOver (std::move (areasTheEditorGrains))
{
}

bool GrainedSurface::editorDrawsOnScreenPixels (juce::Graphics& editorContext) noexcept
{
    return std::abs (editorContext.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) < 1.0e-4f;
}

float GrainedSurface::contentScale() const noexcept
{
    return content.isTransformed() ? content.getTransform().mat00 : 1.0f;
}

void GrainedSurface::paint (juce::Graphics& g)
{
    const auto* editor = content.getParentComponent();
    const auto scale = contentScale();
    const auto onScreenPixels = std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - scale) < 1.0e-4f;
    // The picture covers what the content covers of the editor, never more than the editor's limits allow.
    const auto covered = editor != nullptr ? content.getBoundsInParent().getIntersection (editor->getLocalBounds()) : juce::Rectangle<int>();
    if (editor == nullptr || ! onScreenPixels || ! prepare (covered.getRight(), covered.getBottom()))
    {
        // The picture does not follow what is drawn this way: it is drawn anew when next used.
        stale = used;
        ungrained.clear();
        content.paintEntireComponent (g, false);
        return;
    }

    auto laidOver = areasLaidOver != nullptr ? areasLaidOver() : juce::RectangleList<int>();
    laidOver.clipTo (used);
    auto changed = stale;

    if (! stale.isEmpty())
    {
        const auto drawn = stale;
        stale.clear();
        redraw (drawn);

        auto toGrain = drawn;
        toGrain.subtract (laidOver);
        layGrain (toGrain);

        auto leftBare = drawn;
        leftBare.clipTo (laidOver);
        ungrained.subtract (drawn);
        ungrained.add (leftBare);
    }

    // What lay under the resize corner or a tooltip that has gone gets its grain now.
    auto uncovered = ungrained;
    uncovered.subtract (laidOver);
    if (! uncovered.isEmpty())
    {
        layGrain (uncovered);
        ungrained.subtract (uncovered);
        changed.add (uncovered);
    }

    copyTo (g, changed, scale);
}

void GrainedSurface::copyTo (juce::Graphics& g, juce::RectangleList<int> changed, float scale) const
{
    // What changed, rectangle by rectangle, then the rest of what the window repaints. The renderer
    // copies an image through an edge table the size of the image, cut down by the clip: one
    // rectangle of the picture at a time keeps both small.
    const auto clip = g.getClipBounds().toFloat().transformedBy (content.getTransform()).getSmallestIntegerContainer().getIntersection (used);
    const auto throughRenderer = copyIntoWindow (g, clip, scale);
    changed.clipTo (throughRenderer);
    auto rest = throughRenderer;
    rest.subtract (changed);
    changed.add (rest);

    for (const auto& r : changed)
    {
        const juce::Graphics::ScopedSaveState state (g);
        const auto inContent = r.toFloat().transformedBy (content.getTransform().inverted());
        if (g.reduceClipRegion (inContent.getSmallestIntegerContainer()))
            g.drawImageTransformed (picture.getClippedImage (r),
                                    juce::AffineTransform::translation ((float) r.getX(), (float) r.getY()).scaled (1.0f / scale));
    }
}

juce::RectangleList<int> GrainedSurface::copyIntoWindow (juce::Graphics& g, juce::Rectangle<int> clip, float scale) const
{
    const juce::RectangleList<int> all (clip);
    const auto* target = window_pixels::targetOf (g);
    const auto* editor = content.getParentComponent();
    if (target == nullptr || editor == nullptr || target->image.getFormat() != juce::Image::ARGB || picture.getFormat() != juce::Image::RGB)
        return all;

    // The editor's pixels are the window's, one for one, when the editor lies in its window without
    // a transform: the context's scale is then the content's alone, as paint checked.
    const auto* topLevel = editor->getTopLevelComponent();
    const auto at = topLevel->getLocalPoint (editor, juce::Point<int>());
    const juce::Point<int> far (4096, 4096);
    if (topLevel->isTransformed() || topLevel->getLocalPoint (editor, far) != at + far)
        return all;

    // Where the content covers the editor. At a scale that is not a whole number the pixels along
    // its outline are shared with what lies beneath it, which the renderer blends: those stay its.
    auto inside = content.getBoundsInParent().getIntersection (used).getIntersection (clip);
    if (std::abs (scale - std::round (scale)) >= 1.0e-4f)
        inside = inside.reduced (1);
    if (inside.isEmpty())
        return all;

    const auto offset = at + target->origin;
    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (target->image, juce::Image::BitmapData::readWrite);
    if (from.pixelStride != 3 || to.pixelStride != 4)
        return all;

    // The window repaints its clip and nothing else: of the clip's bounds, only that is left to the
    // renderer where it was not copied here.
    juce::RectangleList<int> repainted, copied;
    for (const auto& inImage : target->clip)
    {
        const auto r = (inImage.getIntersection ({ to.width, to.height }) - offset).getIntersection (clip);
        repainted.add (r);
        copied.add (r.getIntersection (inside));
    }

    const auto copy = [&from, &to, offset] (juce::Rectangle<int> r)
    {
        for (auto y = r.getY(); y < r.getBottom(); ++y)
            copyRowToArgb (from.getPixelPointer (r.getX(), y), to.getPixelPointer (r.getX() + offset.x, y + offset.y), r.getWidth());
    };
    if (const auto parts = partsFor (copied); parts > 1)
    {
        const auto slices = side_by_side::rowParts (copied, parts);
        side_by_side::run (parts, [&] (int part) { for (const auto& r : slices[(size_t) part]) copy (r); });
    }
    else
    {
        for (const auto& r : copied)
            copy (r);
    }
    repainted.subtract (copied);
    return repainted;
}

bool GrainedSurface::prepare (int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;

    if (picture.isNull() || picture.getWidth() < width || picture.getHeight() < height)
    {
        // Room to grow, so that a window dragged larger keeps its picture: fresh memory costs a page
        // fault per page on first touch, which a clear image takes once here.
        picture = {};
        auto made = juce::Image (juce::Image::RGB, width + width / 4, height + height / 4, true);
        if (! hasPixelMemory (made))
            return false;
        picture = made;
        used = {};
    }

    if (used != juce::Rectangle<int> (width, height) || shownScale != contentScale())
    {
        used = { width, height };
        shownScale = contentScale();
        stale = used;
        ungrained.clear();
    }
    return true;
}

void GrainedSurface::redraw (const juce::RectangleList<int>& area)
{
    auto clip = area;
    clip.clipTo (picture.getBounds());
    if (clip.isEmpty())
        return;
    TightPathRenderer context (picture, {}, clip);
    juce::Graphics g (context);

    // What the editor's background shows: beside the content, and at a scale that is not a whole
    // number, under the pixels its components share at their edges. At a whole-number scale the
    // content's components tile it and cover every pixel themselves.
    {
        const juce::Graphics::ScopedSaveState state (g);
        if (std::abs (shownScale - std::round (shownScale)) < 1.0e-4f)
            g.excludeClipRegion (content.getBoundsInParent());
        g.fillAll (background);
    }
    g.addTransform (juce::AffineTransform::scale (shownScale));
    content.paintEntireComponent (g, false);
}

void GrainedSurface::layGrain (const juce::RectangleList<int>& area)
{
    const auto parts = partsFor (area);
    if (parts == 1)
    {
        for (const auto& r : area)
            grain.applyTo (juce::Image::BitmapData (picture, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                                    juce::Image::BitmapData::readWrite),
                           r.getPosition());
        return;
    }

    // The pixels are opened here, one part's slices after another's, and the grain made before the
    // parts start: only the laying over runs side by side.
    grain.finishMaking();
    const auto slices = side_by_side::rowParts (area, parts);
    std::vector<std::vector<std::unique_ptr<juce::Image::BitmapData>>> pixels ((size_t) parts);
    for (size_t part = 0; part < slices.size(); ++part)
        for (const auto& r : slices[part])
            pixels[part].push_back (std::make_unique<juce::Image::BitmapData> (picture, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                                                                               juce::Image::BitmapData::readWrite));
    side_by_side::run (parts, [&] (int part)
    {
        for (size_t i = 0; i < slices[(size_t) part].size(); ++i)
            grain.applyTo (*pixels[(size_t) part][i], slices[(size_t) part][i].getPosition());
    });
}

bool GrainedSurface::invalidateAll()
{
    stale = used;
    return true;
}

bool GrainedSurface::invalidate (const juce::Rectangle<int>& area)
{
    // At a scale that is not a whole number, rounded out and a pixel wider than the window's own
    // repaint of the area, so that every pixel the window repaints is drawn again here. At a whole
    // number the two are the same pixels, and neighbouring repaints stay apart.
    const auto scale = contentScale();
    auto inEditor = area.toFloat().transformedBy (content.getTransform()).getSmallestIntegerContainer();
    if (std::abs (scale - std::round (scale)) >= 1.0e-4f)
        inEditor = inEditor.expanded (1);
    stale.add (inEditor.getIntersection (used));
    return true;
}

void GrainedSurface::releaseResources()
{
    picture = {};
    used = {};
    stale.clear();
    ungrained.clear();
}
} // namespace korvath::ui
