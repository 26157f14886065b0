#include "editor/look/GrainOverlay.h"

#include <cmath>

namespace korvath::ui
{
void GrainOverlay::update (int width, int height)
{
    if (width <= 0 || height <= 0 || (width == builtWidth && height == builtHeight))
        return;

    builtWidth = width;
    builtHeight = height;
    image = juce::Image (juce::Image::ARGB, width, height, true);

    {
        // Noise: white or black at an alpha of up to 14, stored premultiplied.
        juce::Random random (1527774957);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto d = random.nextInt (29) - 14;
                const auto alpha = (juce::uint8) std::abs (d);
                const auto level = d > 0 ? alpha : (juce::uint8) 0;
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->setARGB (alpha, level, level, level);
            }
        }
    }

    // Vignette: clear up to 0.55 of half the diagonal from a point a little above the centre,
    // then darkening to black at alpha 0.42 at the full half diagonal and beyond.
    juce::Graphics g (image);
    const juce::Point<float> centre ((float) width * 0.5f, (float) height * 0.43f);
    const auto radius = 0.5f * std::hypot ((float) width, (float) height);
    juce::ColourGradient vignette (juce::Colours::transparentBlack, centre,
                                   juce::Colours::black.withAlpha (0.42f), centre.translated (radius, 0.0f), true);
    vignette.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillAll();
}

void GrainOverlay::draw (juce::Graphics& g) const
{
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}
} // namespace korvath::ui
