#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace korvath::ui
{
/** Film grain and a soft vignette laid over the whole editor at its own pixel size: per pixel, white
    or black noise at an alpha of up to 14, darkened towards the edges. The same size always gives the
    same grain.

    The overlay is kept as the two numbers each pixel needs to be laid over what lies beneath: its
    alpha and its grey level (premultiplied), a byte each. applyTo spreads them over the three bytes
    of each RGB pixel as it lays them, with plain byte arithmetic, exactly as blending the overlay
    image would.
    They are computed for each new size with the same random sequence and gradient the overlay image
    is drawn from, without drawing it. The image itself is made only when something draws it. */
class GrainOverlay
{
public:
    GrainOverlay();
    ~GrainOverlay();

    /** Recomputes the grain for a new size; nothing for an empty size or the current one. A size whose
        memory cannot be had leaves no grain until the next size. A large size is made on threads of
        its own while the caller goes on (a resize lays out and paints the content meanwhile); the
        grain's first use waits for them. */
    void update (int width, int height);

    /** Draws the overlay image with its top-left corner at (0, 0), as far as the clip allows. */
    void draw (juce::Graphics& g) const;

    /** Draws the overlay over one area only, without making the whole image. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area) const;

    /** Lays the grain over opaque pixels, as draw would over them: pixel (0, 0) of the bitmap is the
        overlay's pixel at origin. Pixels outside the overlay are left alone. RGB pixels take the fast
        path that the editor's surface uses. */
    void applyTo (const juce::Image::BitmapData& rgbPixels, juce::Point<int> origin) const noexcept;

    /** The instructions that applyTo lays RGB rows with: the widest this processor runs, up to a limit
        that lets them be compared. Every build lays the same bytes. */
    enum class Build
    {
        portable,
        ssse3,
        avx2
    };

    static bool canRun (Build build) noexcept;
    void limitBuild (Build highest) noexcept { highestBuild = highest; }

    /** Waits until the grain for the current size is made: applyTo may then run on several threads
        at once, each over pixels of its own. */
    void finishMaking() const;

    int getWidth() const noexcept { return builtWidth; }
    int getHeight() const noexcept { return builtHeight; }

    /** The overlay as a premultiplied ARGB image, made on first use for each size; invalid without grain. */
    const juce::Image& getImage() const;

private:
    class Vignette;

    /** Draws the noise of rows firstRow to endRow - 1 and makes their alphas and levels. */
    void makeRows (const Vignette& vignette, int width, int firstRow, int endRow, std::uint8_t* scratch);

    /** The overlay's pixels over an area inside it, as a premultiplied ARGB image; invalid without memory. */
    juce::Image makeImage (juce::Rectangle<int> area) const;

    struct Planes;
    std::unique_ptr<Planes> planes;
    std::unique_ptr<const Vignette> currentVignette;
    mutable std::vector<std::thread> makers; // the parts of the grain still being made
    int builtWidth = 0, builtHeight = 0;
    Build highestBuild = Build::avx2;
    mutable juce::Image image;
};
} // namespace korvath::ui
