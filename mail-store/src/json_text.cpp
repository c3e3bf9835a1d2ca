/*
 * Converts between JSON values and the text kept in columns; parse_json and parse_string_list
 * return parse exceptions as StoreError values instead of throwing them.
 */
#include "json_text.hpp"

namespace ombrelin::store {

// The indent of -1 gives a single line with no added whitespace, and the replace handler writes
// U+FFFD for invalid UTF-8 in strings instead of throwing.
std::string write_json(const nlohmann::json& value) {
    // nlohmann's objects are ordered maps with std::less, so members come out in byte order.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<nlohmann::json, StoreError> parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(StoreError::json(error.what()));
    }
}

// Parse errors are passed on unchanged. A value that is not an array, or any element that is not a
// string, fails the whole list, so no partial list is ever returned.
std::expected<std::vector<std::string>, StoreError> parse_string_list(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_array()) return std::unexpected(StoreError::json("invalid type: expected a sequence of strings"));
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string()) return std::unexpected(StoreError::json("invalid type: expected a string"));
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace ombrelin::store
