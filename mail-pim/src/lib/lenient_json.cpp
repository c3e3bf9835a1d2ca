/*
 * Provides read-only accessors over a parsed JSON tree that never fail. A null pointer or a node
 * of the wrong kind yields null, an empty view, false or an empty optional, so calls can be
 * chained without checks. Every pointer and view returned points into the tree and is valid only
 * while the tree lives.
 */
#include "mail_pim/lenient_json.hpp"

#include "mail_core/unicode.hpp"

#include <limits>

namespace ombrelin::pim {

using core::JsonKind;
using core::JsonNode;

// Searches from the back, so among duplicate names the last one wins.
const JsonNode* json_member(const JsonNode* object, std::string_view name) {
    if (object == nullptr || object->kind != JsonKind::object) return nullptr;
    for (auto member = object->members.rbegin(); member != object->members.rend(); ++member) {
        if (member->name == name) return &member->value;
    }
    return nullptr;
}

// A missing step makes object null, and each later step keeps it null. Example: {"error":3} with
// the names "error" and "message" gives null.
const JsonNode* json_path(const JsonNode* object, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) object = json_member(object, name);
    return object;
}

const std::string* json_text(const JsonNode* value) {
    return value != nullptr && value->kind == JsonKind::string ? &value->text : nullptr;
}

std::string_view json_text_or_empty(const JsonNode* value) {
    const std::string* text = json_text(value);
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

const std::vector<JsonNode>* json_array(const JsonNode* value) {
    return value != nullptr && value->kind == JsonKind::array ? &value->elements : nullptr;
}

std::string json_str(const JsonNode& object, std::string_view name) {
    return std::string(json_text_or_empty(json_member(&object, name)));
}

// Surrounding white space is removed, and a blank or missing string gives no value.
std::optional<std::string> json_opt_str(const JsonNode* value) {
    const std::string* text = json_text(value);
    if (text == nullptr) return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool json_is_true(const JsonNode* value) { return value != nullptr && value->kind == JsonKind::boolean && value->boolean; }

std::optional<std::uint32_t> json_u32(const JsonNode* value) {
    if (value == nullptr || value->kind != JsonKind::integer) return std::nullopt;
    // A negative sign on zero still reads as 0; any other negative value fails.
    if (value->negative && value->magnitude != 0) return std::nullopt;
    // Values above 4294967295 fail rather than being cut down.
    if (value->magnitude > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value->magnitude);
}

}  // namespace ombrelin::pim
