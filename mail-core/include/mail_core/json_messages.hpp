#pragma once
// The fixed message texts of the JSON readers, shared by every record reader.

#include "mail_core/json_node.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ombrelin::core {

// How much of an outside text a message quotes: a megabyte sent as a name or value must not come
// back as a megabyte of error text.
inline constexpr std::size_t quoted_text_limit = 200;

// The text as a message quotes it: whole when it fits the limit, else its first bytes up to the
// limit (whole UTF-8 sequences) followed by "…".
std::string quoted_excerpt(std::string_view text, std::size_t limit = quoted_text_limit);

// "unknown variant `x`, expected `a` or `b`" (one of `a`, `b`, `c` for more than two names).
std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> expected);

// What a value is, for "invalid type: ..., expected ...": null, boolean `true`, integer `5`,
// floating point `1.5`, string "text" (quotes and control characters escaped), sequence, map.
std::string describe_json_value(const JsonNode& node);

// "invalid length 2, expected struct ServerConfig with 3 elements"
std::string invalid_length_message(std::size_t length, std::string_view expected);

// "3 elements", "1 element"
std::string element_count(std::size_t count);

}  // namespace ombrelin::core

namespace ombrelin::core {

// "duplicate field `port`"
std::string duplicate_field_message(std::string_view name);
// "missing field `port`"
std::string missing_field_message(std::string_view name);
// The integer as written: "-5", or the digits of an integer beyond 64 bits.
std::string json_integer_text(const JsonNode& node);

}  // namespace ombrelin::core
