#pragma once
// What the link opener may hand to the desktop.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ombrelin::app {

// Accepts mailto:, tel:, http:// and https:// URLs (scheme compared without case; http and https
// need a host); refuses every other scheme, relative references, and any blank or control
// character anywhere in the text.
std::expected<void, std::string> check_opener_url(std::string_view url);

// Accepts an absolute path naming an existing regular file; the path to reveal, or why not.
std::expected<std::filesystem::path, std::string> check_reveal_path(std::string_view path);

}  // namespace ombrelin::app
