#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace korvath::ui::side_by_side
{
/** How many parts work over that many pixels is shared among, each part on a thread of its own: one
    below a million pixels, where a thread costs more than it saves, else up to four, never more than
    the processor has cores. */
int partsFor (std::size_t pixels);

/** Each rectangle's rows, cut into parts of nearly as many rows each: each part is its own memory. */
std::vector<std::vector<juce::Rectangle<int>>> rowParts (const juce::RectangleList<int>& area, int parts);

/** Runs work for every part, all but the first on threads of their own, and returns when all are
    done; a part whose thread cannot be had runs here. */
void run (int parts, const std::function<void (int)>& work);
} // namespace korvath::ui::side_by_side
