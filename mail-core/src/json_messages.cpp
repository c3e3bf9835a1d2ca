/*
 * Builds the error texts used by the JSON readers. Names are quoted in backticks, and user text
 * longer than the limit is cut at the start of a UTF-8 sequence and marked with an ellipsis.
 * Values are described by their kind: integers by sign and magnitude or their kept digits, floats
 * in shortest form, and strings as escaped JSON strings.
 */
#include "mail_core/json_messages.hpp"

#include "mail_core/json_writer.hpp"

#include <array>
#include <charconv>

namespace ombrelin::core {

namespace {

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// Shortest text that reads back as the same double, always with a fraction or exponent.
std::string floating_text(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // to_chars turns 1.0 into "1", which becomes "1.0"; "1e+20" already has an 'e', and "inf" and
    // "nan" contain an 'n' and are left as they are.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Text no longer than the limit is returned whole. Otherwise the cut moves back past continuation
// bytes, so with a limit of 3, "ab\xC3\xA9" is cut at byte 2 and gives "ab" followed by the
// ellipsis, which is not counted in the limit.
std::string quoted_excerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    // Back to the start of the sequence that the limit cuts.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    std::string excerpt(text.substr(0, end));
    excerpt += "\u2026";
    return excerpt;
}

std::string unknown_variant_message(std::string_view found, std::span<const std::string_view> expected) {
    std::string text = "unknown variant " + quoted(quoted_excerpt(found)) + ", ";
    // Zero, one and two expected names each get their own wording, and longer lists are joined
    // with commas.
    switch (expected.size()) {
        case 0: return text + "there are no variants";
        case 1: return text + "expected " + quoted(expected[0]);
        case 2: return text + "expected " + quoted(expected[0]) + " or " + quoted(expected[1]);
        default: break;
    }
    text += "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(expected[i]);
    }
    return text;
}

std::string describe_json_value(const JsonNode& node) {
    switch (node.kind) {
        case JsonKind::null: return "null";
        case JsonKind::boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
        case JsonKind::integer:
        case JsonKind::big_integer: return "integer " + quoted(json_integer_text(node));
        case JsonKind::floating: return "floating point " + quoted(floating_text(node.floating));
        case JsonKind::string: {
            std::string text = "string ";
            // The excerpt is written as an escaped JSON string, so control characters and quotes
            // show as escapes.
            append_json_string(text, quoted_excerpt(node.text));
            return text;
        }
        case JsonKind::array: return "sequence";
        case JsonKind::object: return "map";
    }
    // Reached only for a kind outside the listed cases.
    return "value";
}

std::string invalid_length_message(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string element_count(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string duplicate_field_message(std::string_view name) { return "duplicate field " + quoted(name); }

std::string missing_field_message(std::string_view name) { return "missing field " + quoted(name); }

std::string json_integer_text(const JsonNode& node) {
    // Digits beyond 64 bits are excerpted like any other long text.
    if (node.kind == JsonKind::big_integer) return quoted_excerpt(node.text);
    return (node.negative ? "-" : "") + std::to_string(node.magnitude);
}

}  // namespace ombrelin::core
