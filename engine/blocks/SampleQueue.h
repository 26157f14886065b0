#pragma once

#include <juce_core/juce_core.h>
#include <algorithm>
#include <vector>

namespace korvath::dsp
{
/** Copies a whole block into a single-producer single-consumer queue over preallocated storage, or
    nothing when the queue lacks room for all of it (or has no storage yet). Never allocates. */
inline bool pushWholeBlock (juce::AbstractFifo& fifo, std::vector<float>& storage, const float* samples, int count) noexcept
{
    if (storage.empty() || fifo.getFreeSpace() < count)
        return false;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    std::copy (samples, samples + size1, storage.data() + start1);
    std::copy (samples + size1, samples + size1 + size2, storage.data() + start2);
    fifo.finishedWrite (size1 + size2);
    return true;
}

/** Copies up to maximum queued items, oldest first, and marks them read; touches the storage only
    when items wait. */
template <typename Storage, typename Item>
int readFromQueue (juce::AbstractFifo& fifo, const Storage& storage, Item* destination, int maximum) noexcept
{
    if (destination == nullptr || maximum <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (maximum, start1, size1, start2, size2);

    if (size1 + size2 == 0)
        return 0;

    const auto* items = storage.data();
    std::copy (items + start1, items + start1 + size1, destination);
    std::copy (items + start2, items + start2 + size2, destination + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
} // namespace korvath::dsp
