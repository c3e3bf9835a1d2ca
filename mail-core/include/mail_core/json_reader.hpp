#pragma once
// Reading JSON values into records, in two modes: from text (errors end with the place where
// reading stopped, " at line L column C") and from an already parsed document (no places).
// Both modes run the same readers over a JsonNode tree.
//
// A type is readable when JsonRead<T> is specialised with
//   static JsonResult<T> read(const JsonNode&, const JsonReadContext&);
// Strings, booleans, the integer kinds u8/u16/u32/u64/i64, std::optional (null is none),
// std::vector (a JSON array), Uuid and every JsonEnumeration are readable here; records declare
// their fields with RecordReader (json_record.hpp).

#include "mail_core/json_enum.hpp"
#include "mail_core/json_error.hpp"
#include "mail_core/json_node.hpp"
#include "mail_core/uuid.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::core {

template <class T>
using JsonResult = std::expected<T, JsonError>;

// Nesting deeper than this is refused with "recursion limit exceeded".
inline constexpr std::size_t json_max_depth = 128;

class JsonReadContext {
public:
    static JsonReadContext for_text(std::string_view text) { return JsonReadContext(true, text); }
    static JsonReadContext for_document() { return JsonReadContext(false, {}); }

    bool reads_text() const { return reads_text_; }

    // The error with the place suffix when reading text; `offset` is just past the last character
    // read, so the column is that of the character where reading stopped.
    JsonError error_at(std::size_t offset, std::string message) const;
    std::unexpected<JsonError> fail_at(std::size_t offset, std::string message) const {
        return std::unexpected(error_at(offset, std::move(message)));
    }
    // Failure about a whole value: placed at its last character.
    std::unexpected<JsonError> fail(const JsonNode& node, std::string message) const {
        return fail_at(node.end, std::move(message));
    }

private:
    JsonReadContext(bool reads_text, std::string_view text) : reads_text_(reads_text), text_(text) {}

    bool reads_text_;
    std::string_view text_;
};

template <class T>
struct JsonRead;

// The tree of a JSON text: syntax, nesting depth and numbers checked; text after the value is
// left to check_json_end, so that errors inside the value come first.
JsonResult<JsonNode> parse_json_tree(std::string_view text);
// Only blank, tab, line feed and carriage return may follow the value; else "trailing characters".
std::expected<void, JsonError> check_json_end(std::string_view text, const JsonNode& root);
// The tree of a parsed document; texts are made valid UTF-8; nesting deeper than the limit fails.
JsonResult<JsonNode> json_node_from_document(const nlohmann::json& value);

// A whole JSON text read as T.
template <class T>
JsonResult<T> read_json_text(std::string_view text) {
    auto root = parse_json_tree(text);
    if (!root) return std::unexpected(std::move(root.error()));
    auto value = JsonRead<T>::read(*root, JsonReadContext::for_text(text));
    if (!value) return value;
    if (auto end = check_json_end(text, *root); !end) return std::unexpected(std::move(end.error()));
    return value;
}

// An already parsed JSON value read as T (the command bridge's mode).
template <class T>
JsonResult<T> read_json_value(const nlohmann::json& value) {
    auto root = json_node_from_document(value);
    if (!root) return std::unexpected(std::move(root.error()));
    return JsonRead<T>::read(*root, JsonReadContext::for_document());
}

// Integer of a fixed range; `kind` names it in messages ("u16", "i64").
JsonResult<std::int64_t> read_json_integer(const JsonNode& node, const JsonReadContext& context, std::int64_t min,
                                           std::int64_t max, std::string_view kind);

// The ordinal of an enumeration value without data: its name as a string, or the object with
// that name as its one member and null as the member's value.
JsonResult<std::size_t> read_json_enum(const JsonNode& node, const JsonReadContext& context,
                                       std::span<const std::string_view> names);

template <>
struct JsonRead<std::string> {
    static JsonResult<std::string> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonRead<bool> {
    static JsonResult<bool> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonRead<Uuid> {
    static JsonResult<Uuid> read(const JsonNode& node, const JsonReadContext& context);
};

template <class Integer>
JsonResult<Integer> read_json_integer_as(const JsonNode& node, const JsonReadContext& context, std::string_view kind) {
    auto value = read_json_integer(node, context, std::numeric_limits<Integer>::min(),
                                   std::numeric_limits<Integer>::max(), kind);
    if (!value) return std::unexpected(std::move(value.error()));
    return static_cast<Integer>(*value);
}

template <>
struct JsonRead<std::uint8_t> {
    static JsonResult<std::uint8_t> read(const JsonNode& node, const JsonReadContext& context) {
        return read_json_integer_as<std::uint8_t>(node, context, "u8");
    }
};
template <>
struct JsonRead<std::uint16_t> {
    static JsonResult<std::uint16_t> read(const JsonNode& node, const JsonReadContext& context) {
        return read_json_integer_as<std::uint16_t>(node, context, "u16");
    }
};
template <>
struct JsonRead<std::uint32_t> {
    static JsonResult<std::uint32_t> read(const JsonNode& node, const JsonReadContext& context) {
        return read_json_integer_as<std::uint32_t>(node, context, "u32");
    }
};
// The full unsigned range, which the signed reader above cannot span.
template <>
struct JsonRead<std::uint64_t> {
    static JsonResult<std::uint64_t> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonRead<std::int64_t> {
    static JsonResult<std::int64_t> read(const JsonNode& node, const JsonReadContext& context) {
        return read_json_integer_as<std::int64_t>(node, context, "i64");
    }
};

template <class T>
struct JsonRead<std::optional<T>> {
    static JsonResult<std::optional<T>> read(const JsonNode& node, const JsonReadContext& context) {
        if (node.kind == JsonKind::null) return std::optional<T>{};
        auto value = JsonRead<T>::read(node, context);
        if (!value) return std::unexpected(std::move(value.error()));
        return std::optional<T>(std::move(*value));
    }
};

std::unexpected<JsonError> json_type_error(const JsonNode& node, const JsonReadContext& context,
                                           std::string_view expected);

template <class T>
struct JsonRead<std::vector<T>> {
    static JsonResult<std::vector<T>> read(const JsonNode& node, const JsonReadContext& context) {
        if (node.kind != JsonKind::array) return json_type_error(node, context, "a sequence");
        std::vector<T> values;
        values.reserve(node.elements.size());
        for (const JsonNode& element : node.elements) {
            auto value = JsonRead<T>::read(element, context);
            if (!value) return std::unexpected(std::move(value.error()));
            values.push_back(std::move(*value));
        }
        return values;
    }
};

template <JsonEnumeration E>
struct JsonRead<E> {
    static JsonResult<E> read(const JsonNode& node, const JsonReadContext& context) {
        auto ordinal = read_json_enum(node, context, json_enum_names<E>());
        if (!ordinal) return std::unexpected(std::move(ordinal.error()));
        return static_cast<E>(*ordinal);
    }
};

}  // namespace ombrelin::core
