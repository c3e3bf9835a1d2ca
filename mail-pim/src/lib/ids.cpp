/*
 * Checks ids before they enter request paths. id_path_segment refuses empty, "." and ".." ids and
 * encodes any other. people_resource_path accepts only "people/" followed by letters, digits, '-'
 * or '_'.
 */
#include "mail_pim/ids.hpp"

#include "mail_core/json_messages.hpp"

#include <algorithm>

namespace ombrelin::pim {

namespace {

core::CoreError invalid_id(std::string_view id) {
    return core::CoreError::invalid_input("ungültige Kennung „" + core::quoted_excerpt(id) + "“");
}

bool is_resource_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::expected<std::string, core::CoreError> id_path_segment(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return std::unexpected(invalid_id(id));
    return encode_path_id(id);
}

std::expected<std::string, core::CoreError> people_resource_path(std::string_view resource_name) {
    constexpr std::string_view prefix = "people/";
    const std::string_view rest = resource_name.starts_with(prefix) ? resource_name.substr(prefix.size()) : "";
    // Example: "people/c12" passes and is returned unchanged, while "people/", "people/a/b" and
    // "contacts/c12" fail.
    if (rest.empty() || !std::ranges::all_of(rest, is_resource_character)) return std::unexpected(invalid_id(resource_name));
    return std::string(resource_name);
}

}  // namespace ombrelin::pim
