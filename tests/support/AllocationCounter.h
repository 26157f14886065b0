#pragma once

#include <cstdint>

namespace korvath::test
{
/** Counts heap allocations made by the calling thread while an instance is alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::int64_t count() const noexcept;

private:
    std::int64_t start;
};
} // namespace korvath::test
