#pragma once
// The fixed message texts of the JSON readers, shared by every record reader.

#include <span>
#include <string>
#include <string_view>

namespace ombrelin::core {

// "unknown variant `x`, expected `a` or `b`" (one of `a`, `b`, `c` for more than two names).
std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> expected);

}  // namespace ombrelin::core
