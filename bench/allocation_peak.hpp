#pragma once
// The peak of heap bytes in use while a piece of work runs, counted by interposing malloc and
// its relatives (C++ allocations, GLib and the parsers all end up there).

#include <cstddef>
#include <functional>

namespace ombrelin::bench {

// Bytes above the level at the start that were in use at the busiest moment of `work`.
std::size_t peak_allocation(const std::function<void()>& work);

}  // namespace ombrelin::bench
