#pragma once

#include <cstdint>

namespace korvath::test
{
/** Counts heap allocations made by the calling thread while an instance is alive, and the bytes they asked for. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::int64_t count() const noexcept;
    std::int64_t bytes() const noexcept;

private:
    std::int64_t start;
    std::int64_t startBytes;
};
} // namespace korvath::test
