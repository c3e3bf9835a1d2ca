#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::store {

// YYYY-MM-DDTHH:MM:SSZ in UTC, so that text order is time order.
std::string utc_text(std::chrono::sys_seconds time);

// An RFC 3339 date-time (any offset, an optional fraction that is dropped) as a UTC instant.
std::optional<std::chrono::sys_seconds> parse_utc_text(std::string_view text);

}  // namespace ombrelin::store
