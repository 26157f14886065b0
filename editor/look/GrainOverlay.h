#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** Film grain and a soft vignette laid over the whole editor at screen pixel size. The image is
    costly to make (a random draw per pixel), so it is rebuilt only when the size changes; the same
    size always gives the same grain. */
class GrainOverlay
{
public:
    void update (int width, int height);
    void draw (juce::Graphics& g) const;

    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::Image image;
    int builtWidth = 0, builtHeight = 0;
};
} // namespace korvath::ui
