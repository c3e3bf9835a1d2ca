#pragma once
// Base64 (RFC 4648, with padding) for MIME bodies, encoded words and SASL responses.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrelin::proto {

// The Base64 form of the bytes on one line.
std::string base64_encode(std::string_view bytes);

// The Base64 form split into lines of at most `line_length` characters joined by CR LF
// (no line end after the last line).
std::string base64_encode_lines(std::string_view bytes, std::size_t line_length);

}  // namespace ombrelin::proto
