#pragma once
// Unicode helpers over UTF-8 text. Every text inside the system is valid UTF-8; text from
// outside (mail, the database, servers) passes through to_valid_utf8 on its way in.

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrelin::core {

// True when every byte sequence is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed sequence (each maximal subpart) with U+FFFD; valid text is unchanged.
std::string to_valid_utf8(std::string_view text);

// Strips characters with the Unicode White_Space property from both ends (or one end).
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
bool is_white_space(char32_t code_point);

// The explicit embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069): in a file name
// they can make "rechnung\u202Etxt.exe" read as "rechnungexe.txt".
bool is_bidi_control(char32_t code_point);
std::string without_bidi_controls(std::string_view text);

// Full Unicode lower-casing (one character may become several, e.g. U+0130).
std::string to_lower_full(std::string_view text);

// ASCII-only lower-casing: A-Z become a-z, every other byte stays.
std::string to_lower_ascii(std::string_view text);

// Number of code points (characters) in valid UTF-8 text.
std::size_t char_count(std::string_view text);

// Unicode letter or digit (alphabetic or numeric), as the search tokenizer counts them.
bool is_alphanumeric(char32_t code_point);

// Decodes the code point at `pos` and advances `pos`; ill-formed input yields U+FFFD and
// advances past one maximal subpart.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a code point (surrogates and values past U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace ombrelin::core
