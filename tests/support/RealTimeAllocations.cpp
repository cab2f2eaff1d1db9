/*
 * Replaces global operator new and delete with malloc and free, and counts each allocation made
 * while the calling thread's flag is set in one counter shared by all threads.
 */
#include "tests/support/RealTimeAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool gRealTimeScope = false;
std::atomic<int> gRealTimeAllocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (gRealTimeScope)
        ++gRealTimeAllocations;
    // A zero-byte request takes one byte, so a successful new never returns null.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace roomfit::test {

void SetRealTimeScope(bool inside) {
    gRealTimeScope = inside;
}

int RealTimeAllocations() {
    return gRealTimeAllocations.load();
}

void ResetRealTimeAllocations() {
    gRealTimeAllocations = 0;
}

} // namespace roomfit::test
