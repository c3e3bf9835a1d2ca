/*
 * Reads typed values out of a JsonNode tree and builds the messages for values that do not fit.
 * Integers arrive as a sign plus a magnitude, so in_range and signed_value can check and rebuild
 * an int64 without overflow. Each reader checks the node's kind first, then its range or format,
 * and reports a mismatch through the JsonReadContext. When the context reads text, error_at turns
 * a byte offset into a line and column; otherwise the message carries no place.
 */
#include "mail_core/json_reader.hpp"

#include "mail_core/json_messages.hpp"

#include <algorithm>

namespace ombrelin::core {

namespace {

// UTF-8 continuation bytes match 10xxxxxx and are not counted, so a multibyte character advances
// the column by one.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Decides whether the signed value lies within [min, max] without building it; for min = INT64_MIN
// the limit is -(INT64_MIN + 1) + 1 = 2^63 as unsigned, so a magnitude of 2^63 passes.
bool in_range(const JsonNode& node, std::int64_t min, std::int64_t max) {
    if (node.negative) {
        // magnitude of min as unsigned, without overflowing for INT64_MIN
        const std::uint64_t limit = (min < 0) ? static_cast<std::uint64_t>(-(min + 1)) + 1 : 0;
        return node.magnitude <= limit;
    }
    // A non-negative value fails outright when max is negative; otherwise the two are compared as
    // unsigned.
    return max >= 0 && node.magnitude <= static_cast<std::uint64_t>(max);
}

// Expects a node that in_range accepted; subtracting 1 before negating keeps magnitude 2^63
// representable: -(2^63 - 1) - 1 = INT64_MIN.
std::int64_t signed_value(const JsonNode& node) {
    if (!node.negative) return static_cast<std::int64_t>(node.magnitude);
    return -static_cast<std::int64_t>(node.magnitude - 1) - 1;
}

}  // namespace

JsonError JsonReadContext::error_at(std::size_t offset, std::string message) const {
    if (!reads_text_) return JsonError{std::move(message)};
    // Offsets past the end of the text are clamped to its length.
    offset = std::min(offset, text_.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const auto column = static_cast<std::size_t>(
        std::count_if(text_.begin() + static_cast<std::ptrdiff_t>(line_start),
                      text_.begin() + static_cast<std::ptrdiff_t>(offset), [](char c) { return !is_continuation(c); }));
    message += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return JsonError{std::move(message)};
}

std::unexpected<JsonError> json_type_error(const JsonNode& node, const JsonReadContext& context,
                                           std::string_view expected) {
    return context.fail(node, "invalid type: " + describe_json_value(node) + ", expected " + std::string(expected));
}

// An integer within range returns its value, an integer out of range or beyond 64 bits gives an
// "invalid value" message that quotes its digits, and any other kind gives an "invalid type"
// message.
JsonResult<std::int64_t> read_json_integer(const JsonNode& node, const JsonReadContext& context, std::int64_t min,
                                           std::int64_t max, std::string_view kind) {
    if (node.kind == JsonKind::integer && in_range(node, min, max)) return signed_value(node);
    if (node.kind == JsonKind::integer || node.kind == JsonKind::big_integer) {
        return context.fail(node, "invalid value: integer `" + json_integer_text(node) + "`, expected " + std::string(kind));
    }
    return json_type_error(node, context, kind);
}

JsonResult<std::uint64_t> JsonRead<std::uint64_t>::read(const JsonNode& node, const JsonReadContext& context) {
    // Every non-negative 64-bit integer is accepted; negative integers and big_integer nodes fail
    // as invalid values.
    if (node.kind == JsonKind::integer && !node.negative) return node.magnitude;
    if (node.kind == JsonKind::integer || node.kind == JsonKind::big_integer) {
        return context.fail(node, "invalid value: integer `" + json_integer_text(node) + "`, expected u64");
    }
    return json_type_error(node, context, "u64");
}

// Returns the index of the variant name in names, taken either from a string or from the first
// member name of a map whose value must be null; an unknown name is reported at the end of the
// string or of the member name.
JsonResult<std::size_t> read_json_enum(const JsonNode& node, const JsonReadContext& context,
                                       std::span<const std::string_view> names) {
    const auto ordinal_of = [&](std::string_view name, std::size_t offset) -> JsonResult<std::size_t> {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return context.fail_at(offset, unknown_variant_message(name, names));
        return static_cast<std::size_t>(found - names.begin());
    };
    if (node.kind == JsonKind::string) return ordinal_of(node.text, node.end);
    if (node.kind != JsonKind::object) {
        // Text reads report "expected value" for a wrong kind or an empty map, while document
        // reads give type or value messages.
        if (context.reads_text()) return context.fail(node, "expected value");
        return json_type_error(node, context, "string or map");
    }
    if (node.members.empty()) {
        if (context.reads_text()) return context.fail(node, "expected value");
        return context.fail(node, "invalid value: map, expected map with a single key");
    }
    // A document read refuses extra members before looking at names, whereas a text read checks
    // the first name and its value first and only then reports the second member at the end of its
    // name.
    if (!context.reads_text() && node.members.size() != 1) {
        return context.fail(node, "invalid value: map, expected map with a single key");
    }
    const JsonMember& variant = node.members.front();
    auto ordinal = ordinal_of(variant.name, variant.name_end);
    if (!ordinal) return ordinal;
    // Only a null value is accepted, as for a unit variant.
    if (variant.value.kind != JsonKind::null) return json_type_error(variant.value, context, "unit");
    if (node.members.size() > 1) return context.fail_at(node.members[1].name_end, "expected value");
    return ordinal;
}

JsonResult<std::string> JsonRead<std::string>::read(const JsonNode& node, const JsonReadContext& context) {
    if (node.kind != JsonKind::string) return json_type_error(node, context, "a string");
    return node.text;
}

JsonResult<bool> JsonRead<bool>::read(const JsonNode& node, const JsonReadContext& context) {
    if (node.kind != JsonKind::boolean) return json_type_error(node, context, "a boolean");
    return node.boolean;
}

JsonResult<Uuid> JsonRead<Uuid>::read(const JsonNode& node, const JsonReadContext& context) {
    if (node.kind != JsonKind::string) return json_type_error(node, context, "a formatted UUID string");
    auto id = parse_uuid(node.text);
    // The message wraps the error text from parse_uuid.
    if (!id) return context.fail(node, "UUID parsing failed: " + id.error());
    return *id;
}

}  // namespace ombrelin::core
