#pragma once
// glibc's allocator thresholds for the process. With its defaults, a freed block of 128 KiB or
// more goes back to the system and the next one is mapped afresh, so every large command answer
// pays for fresh pages; glibc raises the threshold only after the first such free. Fixed
// thresholds keep answers of a few hundred kilobytes on the heap from the first one on.

#include <cstddef>

namespace ombrelin::app {

// Blocks from this size on are mapped on their own and returned to the system when freed.
inline constexpr std::size_t mmap_threshold_bytes = std::size_t{4} << 20;
// Free memory at the top of the heap beyond this is given back to the system.
inline constexpr std::size_t trim_threshold_bytes = std::size_t{16} << 20;

// Sets both thresholds; called first thing in start-up, before any thread exists.
void configure_allocator();

}  // namespace ombrelin::app
