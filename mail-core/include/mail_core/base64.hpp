#pragma once
// Base64 (RFC 4648) in its two alphabets: the standard one of MIME, SASL and data URLs, and the
// URL-safe one of PKCE challenges and JSON Web Tokens.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::core {

enum class Base64Alphabet {
    standard,  // A-Z a-z 0-9 + /
    url,       // A-Z a-z 0-9 - _
};

enum class Base64Padding {
    padded,    // the text is a whole number of 4-character groups, the last one filled with "="
    unpadded,  // no "=": the last group has 2, 3 or 4 characters
};

// The Base64 form of the bytes on one line.
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::standard,
                          Base64Padding padding = Base64Padding::padded);

// The padded standard form split into lines of at most `line_length` characters joined by CR LF
// (no line end after the last line).
std::string base64_encode_lines(std::string_view bytes, std::size_t line_length);

// The bytes of a Base64 text in exactly that alphabet and padding; none for any other character,
// a misplaced "=" or a length no encoder produces. Unused low bits of the last character are
// ignored.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard,
                                         Base64Padding padding = Base64Padding::padded);

}  // namespace ombrelin::core
