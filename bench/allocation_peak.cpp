/*
 * Replaces the C allocation functions for the process and forwards each call to glibc's __libc_
 * entry points, so the wrappers never call themselves. While tracking is set, each returned block
 * adds its malloc_usable_size to in_use and each released block subtracts it, and peak keeps the
 * highest total seen. peak_allocation zeroes both counters and sets tracking around one call of
 * the work.
 */
#include "allocation_peak.hpp"

#include <malloc.h>

#include <atomic>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<bool> tracking{false};
std::atomic<long long> in_use{0};
std::atomic<long long> peak{0};

void count_allocation(void* pointer) {
    if (!pointer || !tracking.load(std::memory_order_relaxed)) return;
    // fetch_add returns the total before the add, so the size is added again: 100 bytes in use
    // plus a 48-byte block gives now = 148.
    const auto now = in_use.fetch_add(static_cast<long long>(malloc_usable_size(pointer))) +
                     static_cast<long long>(malloc_usable_size(pointer));
    long long seen = peak.load();
    // A failed compare_exchange_weak reloads seen, so the loop ends once peak holds now or a
    // higher value stored by another thread.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void count_release(void* pointer) {
    if (pointer && tracking.load(std::memory_order_relaxed)) {
        in_use.fetch_sub(static_cast<long long>(malloc_usable_size(pointer)));
    }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* pointer = __libc_malloc(size);
    count_allocation(pointer);
    return pointer;
}

void* calloc(std::size_t count, std::size_t size) {
    void* pointer = __libc_calloc(count, size);
    count_allocation(pointer);
    return pointer;
}

void* realloc(void* old, std::size_t size) {
    // The old block is released before the call and the result counted after; if realloc fails
    // with a nonzero size the old block is still live and is counted back.
    count_release(old);
    void* pointer = __libc_realloc(old, size);
    count_allocation(pointer ? pointer : (size == 0 ? nullptr : old));
    return pointer;
}

void* memalign(std::size_t alignment, std::size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    count_allocation(pointer);
    return pointer;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    *result = memalign(alignment, size);
    return *result ? 0 : 12;
}

void free(void* pointer) {
    count_release(pointer);
    __libc_free(pointer);
}

}  // extern "C"

namespace ombrelin::bench {

std::size_t peak_allocation(const std::function<void()>& work) {
    in_use = 0;
    peak = 0;
    tracking = true;
    work();
    tracking = false;
    return static_cast<std::size_t>(peak.load());
}

}  // namespace ombrelin::bench
