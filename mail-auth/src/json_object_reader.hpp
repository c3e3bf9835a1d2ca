#pragma once
// Reads one JSON value from text, as the stored secrets, the token endpoint's answers and ID tokens
// need it: nothing but white space after the value, and a key given twice in the top-level object
// is a fault rather than silently overwritten.

#include <nlohmann/json.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ombrelin::auth {

// The value, or the reader's message ("EOF while parsing a string at line 1 column 40",
// "duplicate field `x`"). With `watched` keys, only those may not be repeated; the others are left
// to the caller, which skips them. A message never quotes the text: a repeated key is named only
// when it is watched or among the `named` ones.
std::expected<nlohmann::json, std::string> read_json_value(std::string_view text,
                                                           std::span<const std::string_view> watched = {},
                                                           std::span<const std::string_view> named = {});

// "invalid type: string, expected u64": a value of the wrong kind, named "string", "integer",
// "map", ... as the readers' messages name it.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace ombrelin::auth
