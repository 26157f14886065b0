/*
 * Stores each appended sample and folds it into min/max buckets, carrying a partly filled bucket's
 * extremes and count from one call to the next; clear resets all of it.
 */
#include "engine/records/LearnedData.h"

#include <algorithm>

namespace korvath::learn
{
void CaptureSegment::append (const float* data, int count, int bucketSize)
{
    if (count <= 0)
        return;

    samples.insert (samples.end(), data, data + count);

    if (bucketSize <= 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        const auto x = data[i];
        pendingMin = std::min (x, pendingMin);
        pendingMax = std::max (x, pendingMax);

        // With bucketSize 4, appending six samples closes one bucket and leaves two pending for
        // the next call.
        if (++pendingCount >= bucketSize)
        {
            bucketMin.push_back (pendingMin);
            bucketMax.push_back (pendingMax);
            pendingMin = noPendingMin;
            pendingMax = noPendingMax;
            pendingCount = 0;
        }
    }
}

void CaptureSegment::clear() noexcept
{
    samples.clear();
    bucketMin.clear();
    bucketMax.clear();
    pendingMin = noPendingMin;
    pendingMax = noPendingMax;
    pendingCount = 0;
}

bool LearnResult::isUsable() const noexcept
{
    return ! noteStats.empty() && analyzedSeconds > 0.0 && referenceLevel > 0.0f;
}
} // namespace korvath::learn
