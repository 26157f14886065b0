#pragma once

#include <juce_graphics/juce_graphics.h>

namespace korvath::ui
{
/** Whether an image got the memory for its pixels. juce::Image keeps an image whose allocation
    failed (a huge size) with no pixels behind it: drawing into it or writing its pixels would write
    through a null pointer, so every image made here is checked before use. */
inline bool hasPixelMemory (const juce::Image& image)
{
    return image.isValid() && juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data != nullptr;
}
} // namespace korvath::ui
