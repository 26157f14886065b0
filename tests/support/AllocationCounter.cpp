/*
 * Replaces the global operator new and delete so that tests can count the heap requests made by
 * one thread. Every form of new goes through allocate or allocateAligned. These raise thread-local
 * totals only while some ScopedAllocationCounter on that thread is alive, then take memory from
 * malloc or aligned_alloc, and every delete hands it back to free. A counter takes a snapshot of
 * the totals when it is built and reports what was added since, so nested counters each see their
 * own span.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__clang__)
 // clang declares the unsized and aligned deletes implicitly and does not count that as a prototype.
 #pragma clang diagnostic ignored "-Wmissing-prototypes"
#endif

namespace
{
// Thread-local, so allocations made on other threads never show in a counter.
thread_local std::int64_t allocationsOnThisThread = 0;
thread_local std::int64_t bytesOnThisThread = 0;
thread_local int countingDepth = 0;

void* allocate (std::size_t size)
{
    // The request is counted before it is served, so one that then fails still counts.
    if (countingDepth > 0)
    {
        ++allocationsOnThisThread;
        bytesOnThisThread += (std::int64_t) size;
    }
    // A zero-byte request asks for one byte, so it still gets a pointer of its own.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingDepth > 0)
    {
        ++allocationsOnThisThread;
        bytesOnThisThread += (std::int64_t) size;
    }
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 10 bytes at alignment 16
    // round to 16, while 0 rounds to 0, hence the fallback to one alignment's worth. The bytes
    // counted stay the requested 10.
    const auto rounded = (size + align - 1) / align * align;
    if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Memory from malloc and from aligned_alloc is released through free alike, so every delete form,
// sized or aligned, does the same.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace korvath::test
{
ScopedAllocationCounter::ScopedAllocationCounter() : start (allocationsOnThisThread), startBytes (bytesOnThisThread) { ++countingDepth; }
ScopedAllocationCounter::~ScopedAllocationCounter() { --countingDepth; }
std::int64_t ScopedAllocationCounter::count() const noexcept { return allocationsOnThisThread - start; }
std::int64_t ScopedAllocationCounter::bytes() const noexcept { return bytesOnThisThread - startBytes; }
} // namespace korvath::test
