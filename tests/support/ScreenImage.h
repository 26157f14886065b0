#pragma once

// What a real window shows, compared with what JUCE renders for it. Xlib and the standard library
// only, so that hosts without JUCE use it too; Xlib's macros clash with GoogleTest's names, so this
// comes after the other includes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvath::test
{
/** An RGB image, 3 bytes a pixel, rows from the top. */
struct RgbImage
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
    const std::uint8_t* at (int x, int y) const noexcept { return rgb.data() + 3 * ((size_t) y * (size_t) width + (size_t) x); }
};

namespace detail
{
inline int lowestBit (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace detail

/** A rectangle of a window's pixels as the server holds them (of the root window: what the screen
    shows there); empty when the rectangle is not inside the window. */
inline RgbImage grabWindow (Display* display, ::Window window, int x, int y, int w, int h)
{
    RgbImage result;
    XWindowAttributes attributes {};
    if (w <= 0 || h <= 0 || XGetWindowAttributes (display, window, &attributes) == 0
        || x < 0 || y < 0 || x + w > attributes.width || y + h > attributes.height)
        return result;

    auto* image = XGetImage (display, window, x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;

    const int shifts[] { detail::lowestBit (image->red_mask), detail::lowestBit (image->green_mask), detail::lowestBit (image->blue_mask) };
    const unsigned long masks[] { image->red_mask, image->green_mask, image->blue_mask };
    result.width = w;
    result.height = h;
    result.rgb.resize ((size_t) w * (size_t) h * 3);
    for (int row = 0; row < h; ++row)
    {
        for (int column = 0; column < w; ++column)
        {
            const auto pixel = XGetPixel (image, column, row);
            auto* out = result.rgb.data() + 3 * ((size_t) row * (size_t) w + (size_t) column);
            for (int c = 0; c < 3; ++c)
                out[c] = (std::uint8_t) ((pixel & masks[c]) >> shifts[c]);
        }
    }
    XDestroyImage (image);
    return result;
}

/** The top-left corner of a window in root coordinates. */
inline bool windowOrigin (Display* display, ::Window window, int& x, int& y)
{
    ::Window child = 0;
    return XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) != 0;
}

inline bool writePpm (const std::string& path, const RgbImage& image)
{
    auto* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fprintf (file, "P6\n%d %d\n255\n", image.width, image.height);
    const auto written = std::fwrite (image.rgb.data(), 1, image.rgb.size(), file);
    return std::fclose (file) == 0 && written == image.rgb.size();
}

inline RgbImage readPpm (const std::string& path)
{
    RgbImage image;
    auto* file = std::fopen (path.c_str(), "rb");
    if (file == nullptr)
        return image;
    int maxValue = 0;
    if (std::fscanf (file, "P6 %d %d %d", &image.width, &image.height, &maxValue) == 3 && maxValue == 255
        && image.width > 0 && image.height > 0 && image.width <= 16384 && image.height <= 16384 && std::fgetc (file) != EOF)
    {
        image.rgb.resize ((size_t) image.width * (size_t) image.height * 3);
        if (std::fread (image.rgb.data(), 1, image.rgb.size(), file) != image.rgb.size())
            image = {};
    }
    else
    {
        image = {};
    }
    std::fclose (file);
    return image;
}

/** The share of the reference's pixels that the other image, placed at the offset, shows differently
    by more than the tolerance in some channel; 1 when it does not cover the reference. */
inline double differingShare (const RgbImage& image, int offsetX, int offsetY, const RgbImage& reference, int tolerance)
{
    if (reference.isEmpty() || offsetX < 0 || offsetY < 0 || offsetX + reference.width > image.width || offsetY + reference.height > image.height)
        return 1.0;

    size_t differing = 0;
    for (int y = 0; y < reference.height; ++y)
    {
        for (int x = 0; x < reference.width; ++x)
        {
            const auto* a = image.at (offsetX + x, offsetY + y);
            const auto* b = reference.at (x, y);
            if (std::abs (a[0] - b[0]) > tolerance || std::abs (a[1] - b[1]) > tolerance || std::abs (a[2] - b[2]) > tolerance)
                ++differing;
        }
    }
    return (double) differing / ((double) reference.width * reference.height);
}

/** Pixels whose every channel is at least the given level: light text on the dark editor. */
inline int brightPixels (const RgbImage& image, int level)
{
    int count = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        if (image.rgb[i] >= level && image.rgb[i + 1] >= level && image.rgb[i + 2] >= level)
            ++count;
    return count;
}

/** What the editor reference tool wrote for one scale: the window's size in screen pixels, the
    rectangle of the editor's static title text in it, and that rectangle as JUCE renders it. */
struct ScaleReference
{
    int windowWidth = 0, windowHeight = 0;
    int titleX = 0, titleY = 0, titleWidth = 0, titleHeight = 0;
    RgbImage title;
};

/** The name of the reference for an editor at a host's scale and a UI scale in percent. */
inline std::string scaleReferenceName (double scale, int percent)
{
    return "host-" + std::to_string (std::lround (scale * 100.0)) + "-" + std::to_string (percent);
}

/** The reference of that name in the folder; false when there is none (that UI scale does not fit
    the display at that scale). */
inline bool readScaleReference (const std::string& folder, const std::string& name, ScaleReference& reference)
{
    auto* file = std::fopen ((folder + "/" + name + ".txt").c_str(), "r");
    if (file == nullptr)
        return false;
    const auto fields = std::fscanf (file, "%d %d %d %d %d %d", &reference.windowWidth, &reference.windowHeight,
                                     &reference.titleX, &reference.titleY, &reference.titleWidth, &reference.titleHeight);
    std::fclose (file);
    reference.title = readPpm (folder + "/" + name + ".ppm");
    return fields == 6 && reference.title.width == reference.titleWidth && reference.title.height == reference.titleHeight;
}

/** Two renderings of the same text agree when at most this share of pixels differs by more than
    the tolerance: both come from JUCE's vector renderer at the screen's scale, so only rounding
    separates them, whereas a bitmap scaled up softens every edge of every glyph. */
constexpr double crispShareLimit = 0.01;
constexpr int crispTolerance = 8;
} // namespace korvath::test
