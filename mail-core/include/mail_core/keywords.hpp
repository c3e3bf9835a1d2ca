#pragma once
// Tags stand on the servers as IMAP keywords: plain names where they are safe atoms, otherwise
// "$ob_" followed by the hexadecimal form of the trimmed name's UTF-8 bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::core {

std::string tag_to_keyword(std::string_view tag_name);
std::optional<std::string> keyword_to_tag(std::string_view keyword);
bool is_reserved_keyword(std::string_view keyword);

std::string hex_encode(std::string_view bytes);
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace ombrelin::core
