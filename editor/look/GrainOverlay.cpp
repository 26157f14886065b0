#include "editor/look/GrainOverlay.h"

#include "editor/look/ImageMemory.h"

#include <cmath>
#include <cstring>
#include <new>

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

/** The vignette as the software renderer fills it: a radial gradient from a point a little above the
    centre, clear up to 0.55 of half the diagonal and darkening to black at alpha 0.42 at the full half
    diagonal. The renderer samples pixel corners, half a pixel off the gradient's points, and looks
    each distance up in the gradient's table. */
class Vignette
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

        // Entries up to the first one with any alpha are clear: so is every pixel nearer than that.
        while (clearEntries <= lastEntry && table[clearEntries].getAlpha() == 0)
            ++clearEntries;
        const auto clearRadius = (clearEntries - 1.0) / entriesPerPixel;
        clearRadiusSquared = clearRadius > 1.0 ? juce::square (clearRadius - 1.0) : 0.0;
    }

    /** The columns of row y, from first to last - 1, that the vignette leaves clear. */
    juce::Range<int> clearColumns (int y, int width) const noexcept
    {
        const auto dy = juce::square (y - centreY);
        if (dy >= clearRadiusSquared)
            return {};
        const auto half = std::sqrt (clearRadiusSquared - dy);
        return juce::Range<int> ((int) std::ceil (centreX - half), (int) std::floor (centreX + half) + 1).getIntersectionWith ({ 0, width });
    }

    juce::PixelARGB at (int x, double dySquared) const noexcept
    {
        const auto d = juce::square (x - centreX) + dySquared;
        return table[d >= maxDistanceSquared ? lastEntry : juce::roundToInt (std::sqrt (d) * entriesPerPixel)];
    }

    double rowOffsetSquared (int y) const noexcept { return juce::square (y - centreY); }

private:
    juce::HeapBlock<juce::PixelARGB> table;
    int lastEntry = 0, clearEntries = 0;
    double centreX = 0.0, centreY = 0.0, maxDistanceSquared = 0.0, entriesPerPixel = 0.0, clearRadiusSquared = 0.0;
};

/** Lays premultiplied grey over bytes of opaque pixels: byte = level + byte * (256 - alpha) / 256,
    which never exceeds 255 since the level is at most the alpha. */
void layOver (std::uint8_t* bytes, const std::uint8_t* alpha, const std::uint8_t* level, int count) noexcept
{
    int i = 0;
   #if defined (__GNUC__) || defined (__clang__)
    using Bytes = std::uint8_t __attribute__ ((vector_size (16)));
    using Words = std::uint16_t __attribute__ ((vector_size (32)));
    for (; i + 16 <= count; i += 16)
    {
        Bytes under, a, l;
        std::memcpy (&under, bytes + i, sizeof (Bytes));
        std::memcpy (&a, alpha + i, sizeof (Bytes));
        std::memcpy (&l, level + i, sizeof (Bytes));
        const Words kept = (__builtin_convertvector (under, Words) * (Words) (256 - __builtin_convertvector (a, Words))) >> 8;
        const Bytes out = __builtin_convertvector (kept + __builtin_convertvector (l, Words), Bytes);
        std::memcpy (bytes + i, &out, sizeof (Bytes));
    }
   #endif
    for (; i < count; ++i)
        bytes[i] = (std::uint8_t) (level[i] + ((bytes[i] * (256 - alpha[i])) >> 8));
}
} // namespace

/** Per pixel, three copies (one for each byte of an RGB pixel) of the overlay's alpha and grey level,
    and the noise they are made from. The memory is kept for the largest size so far: while a window is resized step by step, fresh
    memory (whose every page the system clears on first touch) would cost more than the grain. */
struct GrainOverlay::Planes
{
    /** Room for the pixels, keeping what there is when it suffices; false when the memory cannot be had. */
    bool reserve (size_t pixels)
    {
        if (pixels * 3 <= capacity)
            return true;
        alpha.reset();
        level.reset();
        noise.reset();
        capacity = 0;
        // Room to grow by a quarter, so that a window dragged larger finds it in place, touched once
        // here rather than page by page in the steps that follow.
        const auto room = pixels + pixels / 4;
        alpha.reset (new (std::nothrow) std::uint8_t[room * 3]());
        level.reset (new (std::nothrow) std::uint8_t[room * 3]());
        noise.reset (new (std::nothrow) std::uint8_t[room]());
        if (alpha == nullptr || level == nullptr || noise == nullptr)
            return false;
        capacity = room * 3;
        return true;
    }

    std::unique_ptr<std::uint8_t[]> alpha, level, noise;
    size_t capacity = 0;
};

GrainOverlay::GrainOverlay() : planes (std::make_unique<Planes>())
{
}

GrainOverlay::~GrainOverlay() = default;

void GrainOverlay::update (int width, int height)
{
    if (width <= 0 || height <= 0 || (width == builtWidth && height == builtHeight))
        return;

    image = {};
    const auto fits = planes->reserve ((size_t) width * (size_t) height);
    builtWidth = fits ? width : 0;
    builtHeight = fits ? height : 0;
    if (! fits)
        return;

    // Noise: one draw per pixel, row by row from the top, each row from the left, kept as the draw's
    // value from 0 to 28. Four stretches of the sequence are drawn side by side, each from the state
    // the single sequence reaches at its start, so that the processor overlaps their multiplications.
    const auto pixels = (size_t) width * (size_t) height;
    auto* noise = planes->noise.get();
    {
        const auto stretch = (pixels + 3) / 4;
        const RandomStep step;
        const auto skip = step.power (stretch);
        auto s0 = (std::uint64_t) grainSeed & RandomStep::mask;
        auto s1 = skip.apply (s0), s2 = skip.apply (s1), s3 = skip.apply (s2);
        const auto full = pixels - 3 * stretch; // what the last stretch draws
        for (size_t i = 0; i < stretch; ++i)
        {
            s0 = step.apply (s0);
            s1 = step.apply (s1);
            s2 = step.apply (s2);
            s3 = step.apply (s3);
            noise[i] = noiseCode (s0);
            noise[stretch + i] = noiseCode (s1);
            noise[2 * stretch + i] = noiseCode (s2);
            if (i < full)
                noise[3 * stretch + i] = noiseCode (s3);
        }
    }

    // White or black at an alpha of up to 14, premultiplied, and the vignette blended over it, as the
    // gradient is filled over the noise image; each pixel's two values go to all three of its bytes.
    const Vignette vignette (width, height);
    auto* alpha = planes->alpha.get();
    auto* level = planes->level.get();
    for (int y = 0; y < height; ++y)
    {
        const auto row = (size_t) y * (size_t) width;
        const auto clear = vignette.clearColumns (y, width);
        const auto dySquared = vignette.rowOffsetSquared (y);
        for (int x = 0; x < width; ++x)
        {
            const auto d = (int) noise[row + (size_t) x] - grainLevels / 2;
            auto a = (std::uint8_t) std::abs (d), l = (std::uint8_t) (d > 0 ? d : 0);
            if (! clear.contains (x))
            {
                juce::PixelARGB pixel;
                pixel.setARGB (a, l, l, l);
                pixel.blend (vignette.at (x, dySquared));
                a = pixel.getAlpha();
                l = pixel.getRed();
            }
            const auto i = (row + (size_t) x) * 3;
            alpha[i] = alpha[i + 1] = alpha[i + 2] = a;
            level[i] = level[i + 1] = level[i + 2] = l;
        }
    }
}

void GrainOverlay::applyTo (const juce::Image::BitmapData& rgbPixels, juce::Point<int> origin) const noexcept
{
    if (rgbPixels.data == nullptr)
        return;

    const auto area = juce::Rectangle<int> (origin.x, origin.y, rgbPixels.width, rgbPixels.height)
                          .getIntersection ({ 0, 0, builtWidth, builtHeight });
    if (area.isEmpty())
        return;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto first = ((size_t) y * (size_t) builtWidth + (size_t) area.getX()) * 3;
        auto* line = rgbPixels.getPixelPointer (area.getX() - origin.x, y - origin.y);
        if (rgbPixels.pixelFormat == juce::Image::RGB && rgbPixels.pixelStride == 3)
        {
            layOver (line, planes->alpha.get() + first, planes->level.get() + first, area.getWidth() * 3);
            continue;
        }

        for (int x = 0; x < area.getWidth(); ++x, line += rgbPixels.pixelStride)
        {
            const auto a = planes->alpha[first + (size_t) x * 3], l = planes->level[first + (size_t) x * 3];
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
    area = area.getIntersection ({ builtWidth, builtHeight });
    if (! area.isEmpty() && g.clipRegionIntersects (area))
        if (const auto part = makeImage (area); part.isValid())
            g.drawImageAt (part, area.getX(), area.getY());
}

const juce::Image& GrainOverlay::getImage() const
{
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
            const auto i = ((size_t) (area.getY() + y) * (size_t) builtWidth + (size_t) (area.getX() + x)) * 3;
            const auto l = planes->level[i];
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->setARGB (planes->alpha[i], l, l, l);
        }
    return made;
}
} // namespace korvath::ui
