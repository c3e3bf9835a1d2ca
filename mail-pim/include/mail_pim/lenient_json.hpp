#pragma once
// Reading provider JSON leniently: a missing member, null and a value of another type than the
// one expected are all absent, blank texts count as absent where a text is optional, and nothing
// fails or throws. A member given twice counts with its last value. The readers look members up
// in the tree and copy only the texts that go into records.

#include "mail_core/json_node.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrelin::pim {

// The value of the member, or none when `object` is none, not an object or lacks the member.
const core::JsonNode* json_member(const core::JsonNode* object, std::string_view name);
// The value at the end of a chain of members ("start", "dateTime").
const core::JsonNode* json_path(const core::JsonNode* object, std::initializer_list<std::string_view> names);

// The text of a string value, or none.
const std::string* json_text(const core::JsonNode* value);
// The text of a string value, or the empty text.
std::string_view json_text_or_empty(const core::JsonNode* value);
// The elements of an array value, or none.
const std::vector<core::JsonNode>* json_array(const core::JsonNode* value);

// The member's string unchanged; the empty text when it is missing or not a string.
std::string json_str(const core::JsonNode& object, std::string_view name);
// A string value trimmed (Unicode white space); none when it is blank or not a string.
std::optional<std::string> json_opt_str(const core::JsonNode* value);
// True only for JSON true.
bool json_is_true(const core::JsonNode* value);
// A non-negative JSON integer that fits 32 bits; none for anything else (fractions, strings,
// negative or larger numbers).
std::optional<std::uint32_t> json_u32(const core::JsonNode* value);

// The value of the table row whose provider name equals the text exactly (case-sensitive), else
// the fallback.
template <class T, std::size_t N>
T name_lookup(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view text, T fallback) {
    for (const auto& [name, value] : table) {
        if (name == text) return value;
    }
    return fallback;
}

}  // namespace ombrelin::pim
