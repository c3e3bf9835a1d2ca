#pragma once
// What every mail and account handler shares: failures become the text the page gets.

#include <mail_core/error.hpp>
#include <mail_core/unicode.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::app {

template <class T>
using Answer = std::expected<T, std::string>;

// The error's text form ("not found: record", "storage: cache lock poisoned", ...).
inline std::unexpected<std::string> failure(const core::CoreError& error) {
    return std::unexpected(core::fmt_core_error(error));
}

inline std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// Addresses compared byte by byte with only the ASCII letters folded: "Anna@X.org" is
// "anna@x.org", "Ä" is not "ä", and surrounding blanks count.
inline bool same_address(std::string_view left, std::string_view right) {
    return core::to_lower_ascii(left) == core::to_lower_ascii(right);
}

}  // namespace ombrelin::app
