#include "editor/look/GrainOverlay.h"

#include "editor/look/ImageMemory.h"
#include "editor/look/SideBySide.h"
#include "engine/simd/CpuFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#if KORVATH_HAS_AVX2_PATH
 #include <immintrin.h>
#endif

namespace korvath::ui
{
namespace
{
/** juce::Random's generator, s -> (s * 0x5deece66d + 11) mod 2^48, as an affine map that can be
    raised to a power: the grain is drawn in several stretches side by side, each starting where the
    single sequence of the whole image would be at its first pixel. */
struct RandomStep
{
    static constexpr std::uint64_t mask = 0xffffffffffffULL;
    std::uint64_t multiplier = 0x5deece66dULL, increment = 11;

    std::uint64_t apply (std::uint64_t state) const noexcept { return (state * multiplier + increment) & mask; }

    RandomStep then (RandomStep next) const noexcept
    {
        return { (next.multiplier * multiplier) & mask, (next.multiplier * increment + next.increment) & mask };
    }

    RandomStep power (std::uint64_t count) const noexcept
    {
        RandomStep result { 1, 0 }, square = *this;
        for (; count > 0; count >>= 1, square = square.then (square))
            if ((count & 1) != 0)
                result = result.then (square);
        return result;
    }
};

constexpr std::int64_t grainSeed = 1527774957;
constexpr int grainLevels = 29; // noise from -14 to +14

/** juce::Random::nextInt (29) from the state its draw left behind. */
inline std::uint8_t noiseCode (std::uint64_t state) noexcept
{
    return (std::uint8_t) (((std::uint64_t) (std::uint32_t) (state >> 16) * (std::uint64_t) grainLevels) >> 32);
}

/** The overlay's alpha and grey level for each vignette alpha and noise value: the noise pixel with the
    vignette's black blended over it, as the renderer blends them. */
struct GrainBlend
{
    static constexpr int codeSlots = 32;

    GrainBlend()
    {
        for (int vignetteAlpha = 0; vignetteAlpha < 256; ++vignetteAlpha)
            for (int code = 0; code < grainLevels; ++code)
            {
                const auto d = code - grainLevels / 2;
                const auto a = (juce::uint8) std::abs (d), l = (juce::uint8) (d > 0 ? d : 0);
                juce::PixelARGB pixel, vignette;
                pixel.setARGB (a, l, l, l);
                vignette.setARGB ((juce::uint8) vignetteAlpha, 0, 0, 0);
                pixel.blend (vignette);
                alphaAndLevel[vignetteAlpha * codeSlots + code] = (std::uint16_t) (pixel.getAlpha() | pixel.getRed() << 8);
            }
    }

    /** The alpha in the low byte, the level in the high byte. */
    std::uint16_t alphaAndLevel[256 * codeSlots] {};
};

/** Writes each of count values three times over, as the three bytes of an RGB pixel: eight pixels
    are gathered into three 64-bit words, stored at once. */
void spreadToRgb (const std::uint8_t* values, std::uint8_t* bytes, int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8, bytes += 24)
    {
        const auto v = [values, i] (int j) { return (std::uint64_t) values[i + j]; };
        const auto three = [] (std::uint64_t x) { return x * 0x010101u; };
        const std::uint64_t words[] {
            three (v (0)) | three (v (1)) << 24 | (v (2) * 0x0101u) << 48,
            v (2) | three (v (3)) << 8 | three (v (4)) << 32 | v (5) << 56,
            (v (5) * 0x0101u) | three (v (6)) << 16 | three (v (7)) << 40,
        };
        std::memcpy (bytes, words, sizeof (words));
    }
    for (; i < count; ++i, bytes += 3)
        bytes[0] = bytes[1] = bytes[2] = values[i];
}

#if defined (__GNUC__) || defined (__clang__)
using Bytes16 = std::uint8_t __attribute__ ((vector_size (16)));
using Words8 = std::uint16_t __attribute__ ((vector_size (16)));
using Words16 = std::uint16_t __attribute__ ((vector_size (32)));
#endif

/** Lays premultiplied grey over bytes of opaque pixels: byte = level + byte * (256 - alpha) / 256,
    which never exceeds 255 since the level is at most the alpha. Sixteen bytes at a time, then one
    by one. */
inline void layOverBytes (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level, int count) noexcept
{
    int i = 0;
   #if defined (__GNUC__) || defined (__clang__)
    for (; i + (int) sizeof (Bytes16) <= count; i += (int) sizeof (Bytes16))
    {
        Bytes16 under, a, l;
        std::memcpy (&under, bytes + i, sizeof (Bytes16));
        std::memcpy (&a, alpha + i, sizeof (Bytes16));
        std::memcpy (&l, level + i, sizeof (Bytes16));
        const Words16 kept = (__builtin_convertvector (under, Words16) * (Words16) (256 - __builtin_convertvector (a, Words16))) >> 8;
        const Bytes16 out = __builtin_convertvector (kept + __builtin_convertvector (l, Words16), Bytes16);
        std::memcpy (bytes + i, &out, sizeof (Bytes16));
    }
   #endif
    for (; i < count; ++i)
        bytes[i] = (std::uint8_t) (level[i] + ((bytes[i] * (256 - alpha[i])) >> 8));
}

/** Without a byte shuffle to hand, the alphas and levels of a stretch of the row are spread to the
    three bytes of each pixel first. */
void layOverPortable (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level, int count) noexcept
{
    constexpr int stretch = 64;
    std::uint8_t alphas[stretch * 3], levels[stretch * 3];
    for (int i = 0; i < count; i += stretch)
    {
        const auto pixels = std::min (stretch, count - i);
        spreadToRgb (alpha + i, alphas, pixels);
        spreadToRgb (level + i, levels, pixels);
        layOverBytes (bytes + 3 * i, alphas, levels, pixels * 3);
    }
}

#if KORVATH_HAS_AVX2_PATH
/** The same sum on bytes whose alphas and levels are spread to them already, in 16-bit lanes: each
    lane's low byte and high byte apart, the products of both fitting in 16 bits. The two results
    stay within their bytes, and so does adding the levels to both at once. */
template <typename Words>
[[gnu::always_inline]] inline void layOverPairs (Words& bytes, const Words& alpha, const Words& level) noexcept
{
    const Words low = ((bytes & 0xff) * (256 - (alpha & 0xff))) >> 8;
    const Words high = ((bytes >> 8) * (256 - (alpha >> 8))) & 0xff00;
    bytes = (low | high) + level;
}

/** For each of the 48 bytes of sixteen RGB pixels, the pixel it belongs to: three shuffles' worth. */
constexpr auto pixelOfByte = []
{
    std::array<std::int8_t, 48> pixels {};
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (std::int8_t) (i / 3);
    return pixels;
}();

inline __m128i loadSixteen (const void* bytes) noexcept { return _mm_loadu_si128 (static_cast<const __m128i*> (bytes)); }

/** One of the three registers' worth of bytes of sixteen pixels. */
KORVATH_SSSE3_TARGET inline void layThirdSsse3 (std::uint8_t* bytes, __m128i alpha, __m128i level, int part) noexcept
{
    const auto spread = loadSixteen (pixelOfByte.data() + 16 * part);
    auto under = (Words8) loadSixteen (bytes + 16 * part);
    layOverPairs (under, (Words8) _mm_shuffle_epi8 (alpha, spread), (Words8) _mm_shuffle_epi8 (level, spread));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (bytes + 16 * part), (__m128i) under);
}

KORVATH_SSSE3_TARGET inline void laySixteenSsse3 (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level) noexcept
{
    const auto a = loadSixteen (alpha), l = loadSixteen (level);
    layThirdSsse3 (bytes, a, l, 0);
    layThirdSsse3 (bytes, a, l, 1);
    layThirdSsse3 (bytes, a, l, 2);
}

/** The first 32 bytes in one register, whose halves each spread their own copy of the sixteen alphas
    and levels, and the last 16 as SSSE3 lays them. */
KORVATH_AVX2_TARGET inline void laySixteenAvx2 (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level) noexcept
{
    const auto a = loadSixteen (alpha), l = loadSixteen (level);
    const auto spread = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (pixelOfByte.data()));
    auto firstTwo = (Words16) _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bytes));
    layOverPairs (firstTwo, (Words16) _mm256_shuffle_epi8 (_mm256_broadcastsi128_si256 (a), spread),
                  (Words16) _mm256_shuffle_epi8 (_mm256_broadcastsi128_si256 (l), spread));
    _mm256_storeu_si256 (reinterpret_cast<__m256i*> (bytes), (__m256i) firstTwo);
    layThirdSsse3 (bytes, a, l, 2);
}

/** Sixteen pixels at a time. The last sixteen are laid from a copy taken before the others, so that
    where they overlap the sixteens before them each byte is laid once, over what lay beneath; a row
    shorter than sixteen is laid through copies sixteen long. Nothing beyond the row is read or written. */
[[gnu::always_inline]] inline void layBySixteen (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level, int count,
                                                 void (*laySixteen) (std::uint8_t*, const std::uint8_t*, const std::uint8_t*) noexcept) noexcept
{
    if (count < 16)
    {
        const auto pixels = (size_t) count;
        std::uint8_t under[48] {}, alphas[16] {}, levels[16] {};
        std::memcpy (under, bytes, pixels * 3);
        std::memcpy (alphas, alpha, pixels);
        std::memcpy (levels, level, pixels);
        laySixteen (under, alphas, levels);
        std::memcpy (bytes, under, pixels * 3);
        return;
    }

    const auto lastSixteen = count - 16;
    std::uint8_t last[48];
    std::memcpy (last, bytes + 3 * lastSixteen, sizeof (last));
    for (int i = 0; i < lastSixteen; i += 16)
        laySixteen (bytes + 3 * i, alpha + i, level + i);
    laySixteen (last, alpha + lastSixteen, level + lastSixteen);
    std::memcpy (bytes + 3 * lastSixteen, last, sizeof (last));
}

KORVATH_SSSE3_TARGET void layOverSsse3 (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level, int count) noexcept
{
    layBySixteen (bytes, alpha, level, count, laySixteenSsse3);
}

KORVATH_AVX2_TARGET void layOverAvx2 (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level, int count) noexcept
{
    layBySixteen (bytes, alpha, level, count, laySixteenAvx2);
}
#endif

using LayOver = void (*) (std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int) noexcept;

LayOver layOverUpTo (GrainOverlay::Build highest) noexcept
{
   #if KORVATH_HAS_AVX2_PATH
    if (highest >= GrainOverlay::Build::avx2 && GrainOverlay::canRun (GrainOverlay::Build::avx2))
        return layOverAvx2;
    if (highest >= GrainOverlay::Build::ssse3 && GrainOverlay::canRun (GrainOverlay::Build::ssse3))
        return layOverSsse3;
   #endif
    juce::ignoreUnused (highest);
    return layOverPortable;
}
} // namespace

bool GrainOverlay::canRun (Build build) noexcept
{
    static const auto hasSsse3 = dsp::cpuHasSsse3();
    static const auto hasAvx2 = dsp::cpuHasAvx2();
    return build == Build::portable || (build == Build::ssse3 && hasSsse3) || (build == Build::avx2 && hasAvx2);
}

/** The vignette as the software renderer fills it: a radial gradient from a point a little above the
    centre, clear up to 0.55 of half the diagonal and darkening to black at alpha 0.42 at the full half
    diagonal. The renderer samples pixel corners, half a pixel off the gradient's points, and looks
    each distance up in the gradient's table. */
class GrainOverlay::Vignette
{
public:
    Vignette (int width, int height)
    {
        const juce::Point<float> centre ((float) width * 0.5f, (float) height * 0.43f);
        const auto radius = 0.5f * std::hypot ((float) width, (float) height);
        juce::ColourGradient gradient (juce::Colours::transparentBlack, centre, juce::Colours::black.withAlpha (0.42f),
                                       centre.translated (radius, 0.0f), true);
        gradient.addColour (0.55, juce::Colours::transparentBlack);
        const auto toCorners = juce::AffineTransform::translation (-0.5f, -0.5f);
        gradient.point1.applyTransform (toCorners);
        gradient.point2.applyTransform (toCorners);

        lastEntry = gradient.createLookupTable ({}, table) - 1;
        centreX = gradient.point1.x;
        centreY = gradient.point1.y;
        const auto diff = gradient.point1 - gradient.point2;
        maxDistanceSquared = diff.x * diff.x + diff.y * diff.y;
        entriesPerPixel = lastEntry / std::sqrt (maxDistanceSquared);

        // Where the index moves on to the next entry: the squared distance at which the scaled
        // distance reaches the entry plus a half; a little beyond it the next entry is certain, a
        // little before it the last one is, and between the two the index is worked out exactly.
        constexpr double nearly = 1.0e-9;
        surelyNext.resize ((size_t) std::max (lastEntry, 0));
        perhapsNext.resize ((size_t) std::max (lastEntry, 0));
        for (int i = 0; i < lastEntry; ++i)
        {
            const auto boundary = juce::square ((i + 0.5) / entriesPerPixel);
            surelyNext[(size_t) i] = boundary * (1.0 + nearly);
            perhapsNext[(size_t) i] = boundary * (1.0 - nearly);
        }
    }

    /** The vignette's alpha over each pixel of row y. The centre lies midway across the row, so the
        left half mirrors the right; along the right half the distance only grows, so the table's index
        is followed from entry to entry, and the square root that the renderer takes is taken only
        where the distance comes within rounding of an entry's boundary: the same index every time. */
    void rowAlphas (int y, std::uint8_t* alphas, int width) const
    {
        const auto dySquared = juce::square (y - centreY);
        const auto exactIndex = [this] (double d)
        { return d >= maxDistanceSquared ? lastEntry : juce::roundToInt (std::sqrt (d) * entriesPerPixel); };

        const auto first = std::max ((int) std::ceil (centreX), 0);
        auto index = -1;
        for (int x = first; x < width; ++x)
        {
            const auto d = juce::square (x - centreX) + dySquared;
            if (index < 0 || d >= maxDistanceSquared)
            {
                index = exactIndex (d);
            }
            else
            {
                while (index < lastEntry && d > surelyNext[(size_t) index])
                    ++index;
                if (index < lastEntry && d >= perhapsNext[(size_t) index])
                    index = exactIndex (d);
            }
            alphas[x] = table[index].getAlpha();
        }
        for (int x = 0; x < std::min (first, width); ++x)
            alphas[x] = alphas[width - 1 - x];
    }

private:
    juce::HeapBlock<juce::PixelARGB> table;
    std::vector<double> surelyNext, perhapsNext;
    int lastEntry = 0;
    double centreX = 0.0, centreY = 0.0, maxDistanceSquared = 0.0, entriesPerPixel = 0.0;
};

/** Per pixel, the overlay's alpha and grey level, and the noise they are made from. The memory is kept
    for the largest size so far: while a window is resized step by step, fresh memory (whose every
    page the system clears on first touch) would cost more than the grain. */
struct GrainOverlay::Planes
{
    /** Room for the pixels, keeping what there is when it suffices; false when the memory cannot be had. */
    bool reserve (size_t pixels)
    {
        if (pixels <= capacity)
            return true;
        alpha.reset();
        level.reset();
        noise.reset();
        capacity = 0;
        // Room to grow by a quarter, so that a window dragged larger finds it in place, touched once
        // here rather than page by page in the steps that follow.
        const auto room = pixels + pixels / 4;
        alpha.reset (new (std::nothrow) std::uint8_t[room]());
        level.reset (new (std::nothrow) std::uint8_t[room]());
        noise.reset (new (std::nothrow) std::uint8_t[room]());
        if (alpha == nullptr || level == nullptr || noise == nullptr)
            return false;
        capacity = room;
        return true;
    }

    std::unique_ptr<std::uint8_t[]> alpha, level, noise;
    size_t capacity = 0;

    /** For each part made side by side, one row's vignette alphas. */
    bool reserveRows (int width, int parts)
    {
        const auto bytes = (size_t) width * (size_t) parts;
        if (bytes <= rowCapacity)
            return true;
        rowScratch.reset (new (std::nothrow) std::uint8_t[bytes]);
        rowCapacity = rowScratch != nullptr ? bytes : 0;
        return rowScratch != nullptr;
    }

    std::unique_ptr<std::uint8_t[]> rowScratch;
    size_t rowCapacity = 0;
};

GrainOverlay::GrainOverlay() : planes (std::make_unique<Planes>())
{
}

GrainOverlay::~GrainOverlay()
{
    finishMaking();
}

void GrainOverlay::finishMaking() const
{
    // Once made, nothing is written: threads laying the grain side by side only read here.
    if (makers.empty())
        return;
    for (auto& maker : makers)
        maker.join();
    makers.clear();
}

void GrainOverlay::update (int width, int height)
{
    if (width <= 0 || height <= 0 || (width == builtWidth && height == builtHeight))
        return;

    finishMaking();
    image = {};
    const auto fits = planes->reserve ((size_t) width * (size_t) height);
    builtWidth = fits ? width : 0;
    builtHeight = fits ? height : 0;
    if (! fits)
        return;

    // A large window's rows are made in parts side by side, off the message thread: resizing it
    // computes the grain on every step, and the window should follow the pointer.
    const auto pixels = (size_t) width * (size_t) height;
    const auto parts = side_by_side::partsFor (pixels);
    if (! planes->reserveRows (width, parts))
    {
        builtWidth = builtHeight = 0;
        return;
    }

    currentVignette = std::make_unique<const Vignette> (width, height);
    const auto makePart = [this, width, height, parts] (int part)
    {
        const auto firstRow = height * part / parts, endRow = height * (part + 1) / parts;
        makeRows (*currentVignette, width, firstRow, endRow, planes->rowScratch.get() + (size_t) part * (size_t) width);
    };
    if (parts == 1)
    {
        makePart (0);
        return;
    }
    for (int part = 0; part < parts; ++part)
        makers.emplace_back (makePart, part);
}

void GrainOverlay::makeRows (const Vignette& vignette, int width, int firstRow, int endRow, std::uint8_t* scratch)
{
    // Noise: one draw per pixel, row by row from the top, each row from the left, kept as the draw's
    // value from 0 to 28. Four stretches of the sequence are drawn side by side, each from the state
    // the single sequence reaches at its start, so that the processor overlaps their multiplications.
    const auto begin = (size_t) firstRow * (size_t) width, pixels = (size_t) (endRow - firstRow) * (size_t) width;
    auto* noise = planes->noise.get() + begin;
    {
        const auto stretch = (pixels + 3) / 4;
        const RandomStep step;
        const auto skip = step.power (stretch);
        auto s0 = step.power (begin).apply ((std::uint64_t) grainSeed & RandomStep::mask);
        auto s1 = skip.apply (s0), s2 = skip.apply (s1), s3 = skip.apply (s2);
        // What each stretch draws: the last ones come up short, or empty when there are fewer than
        // four pixels a stretch, and must not write into the next part's rows.
        const auto drawn = [pixels, stretch] (size_t index) { return std::min (stretch, pixels - std::min (pixels, index * stretch)); };
        const auto n1 = drawn (1), n2 = drawn (2), n3 = drawn (3);
        for (size_t i = 0; i < stretch; ++i)
        {
            s0 = step.apply (s0);
            s1 = step.apply (s1);
            s2 = step.apply (s2);
            s3 = step.apply (s3);
            noise[i] = noiseCode (s0);
            if (i < n1)
                noise[stretch + i] = noiseCode (s1);
            if (i < n2)
                noise[2 * stretch + i] = noiseCode (s2);
            if (i < n3)
                noise[3 * stretch + i] = noiseCode (s3);
        }
    }

    // White or black at an alpha of up to 14, premultiplied, and the vignette blended over it, as the
    // gradient is filled over the noise image.
    static const GrainBlend blend;
    auto* vignetteAlphas = scratch;
    for (int y = firstRow; y < endRow; ++y)
    {
        vignette.rowAlphas (y, vignetteAlphas, width);
        const auto first = (size_t) y * (size_t) width;
        const auto* codes = noise + (first - begin);
        auto* rowAlpha = planes->alpha.get() + first;
        auto* rowLevel = planes->level.get() + first;
        for (int x = 0; x < width; ++x)
        {
            const auto both = blend.alphaAndLevel[vignetteAlphas[x] * GrainBlend::codeSlots + codes[x]];
            rowAlpha[x] = (std::uint8_t) both;
            rowLevel[x] = (std::uint8_t) (both >> 8);
        }
    }
}

void GrainOverlay::applyTo (const juce::Image::BitmapData& rgbPixels, juce::Point<int> origin) const noexcept
{
    if (rgbPixels.data == nullptr)
        return;
    finishMaking();

    const auto area = juce::Rectangle<int> (origin.x, origin.y, rgbPixels.width, rgbPixels.height)
                          .getIntersection ({ 0, 0, builtWidth, builtHeight });
    if (area.isEmpty())
        return;

    const auto layOver = layOverUpTo (highestBuild);
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto first = (size_t) y * (size_t) builtWidth + (size_t) area.getX();
        auto* line = rgbPixels.getPixelPointer (area.getX() - origin.x, y - origin.y);
        if (rgbPixels.pixelFormat == juce::Image::RGB && rgbPixels.pixelStride == 3)
        {
            layOver (line, planes->alpha.get() + first, planes->level.get() + first, area.getWidth());
            continue;
        }

        for (int x = 0; x < area.getWidth(); ++x, line += rgbPixels.pixelStride)
        {
            const auto a = planes->alpha[first + (size_t) x], l = planes->level[first + (size_t) x];
            juce::PixelARGB grain;
            grain.setARGB (a, l, l, l);
            if (rgbPixels.pixelFormat == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (line)->blend (grain);
            else
                reinterpret_cast<juce::PixelRGB*> (line)->blend (grain);
        }
    }
}

void GrainOverlay::draw (juce::Graphics& g) const
{
    if (const auto& overlay = getImage(); overlay.isValid())
        g.drawImageAt (overlay, 0, 0);
}

void GrainOverlay::draw (juce::Graphics& g, juce::Rectangle<int> area) const
{
    finishMaking();
    area = area.getIntersection ({ builtWidth, builtHeight });
    if (! area.isEmpty() && g.clipRegionIntersects (area))
        if (const auto part = makeImage (area); part.isValid())
            g.drawImageAt (part, area.getX(), area.getY());
}

const juce::Image& GrainOverlay::getImage() const
{
    finishMaking();
    if (image.isNull() && builtWidth > 0)
        image = makeImage ({ builtWidth, builtHeight });
    return image;
}

juce::Image GrainOverlay::makeImage (juce::Rectangle<int> area) const
{
    auto made = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    if (! hasPixelMemory (made))
        return {};

    const juce::Image::BitmapData pixels (made, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto i = (size_t) (area.getY() + y) * (size_t) builtWidth + (size_t) (area.getX() + x);
            const auto l = planes->level[i];
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->setARGB (planes->alpha[i], l, l, l);
        }
    return made;
}
} // namespace korvath::ui
