#pragma once
// What every mail and account handler shares: failures become the text the page gets.

#include <mail_core/error.hpp>

#include <expected>
#include <string>

namespace ombrelin::app {

template <class T>
using Answer = std::expected<T, std::string>;

// The error's text form ("not found: record", "storage: cache lock poisoned", ...).
inline std::unexpected<std::string> failure(const core::CoreError& error) {
    return std::unexpected(core::fmt_core_error(error));
}

inline std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace ombrelin::app
