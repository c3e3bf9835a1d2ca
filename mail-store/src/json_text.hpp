#pragma once
// Generic JSON values kept as column text: queued-action payloads, the outbox envelope, lists.

#include "mail_store/error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

// Compact, object members in ascending byte order of their names, non-ASCII as UTF-8.
std::string write_json(const nlohmann::json& value);

std::expected<nlohmann::json, StoreError> parse_json(std::string_view text);

// A JSON array of strings (a reference list).
std::expected<std::vector<std::string>, StoreError> parse_string_list(std::string_view text);

}  // namespace ombrelin::store
