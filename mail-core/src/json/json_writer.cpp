/*
 * Writes compact JSON text. append_json_string escapes quotes, backslashes and control bytes and
 * replaces ill-formed UTF-8 with U+FFFD. JsonWriter appends to out_ and uses after_value_ to place
 * commas between siblings, so callers must pair each begin with an end and put a key before each
 * object value. JsonWrite<JsonNode> walks a node tree through the writer, and write_json_sorted
 * writes an nlohmann value with its members in the order that items() yields.
 */
#include "mail_core/json_writer.hpp"

#include "mail_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>

namespace ombrelin::core {

namespace {

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    out += "\\u00";
    out += hex[byte >> 4];
    out += hex[byte & 0x0F];
}

template <class Number>
void append_number(std::string& out, Number value) {
    std::array<char, 32> buffer{};
    // Without a format argument, to_chars gives the shortest text that reads back as the same
    // double, and the 32-byte buffer holds any 64-bit integer or double in that form.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void append_sorted(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, name);
                out += ':';
                append_sorted(out, member);
            }
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_sorted(out, element);
            }
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
        case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case nlohmann::json::value_t::number_integer: append_number(out, value.get<std::int64_t>()); return;
        case nlohmann::json::value_t::number_unsigned: append_number(out, value.get<std::uint64_t>()); return;
        case nlohmann::json::value_t::number_float: {
            const double number = value.get<double>();
            // Infinities and NaN have no JSON form and are written as null, as is any type not
            // listed.
            if (std::isfinite(number)) {
                append_number(out, number);
            } else {
                out += "null";
            }
            return;
        }
        default: out += "null"; return;
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    // Runs of bytes that need no change are copied in one piece: most text is plain.
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    out += '"';
    std::size_t pos = 0;
    std::size_t unchanged = 0;
    const auto copy_unchanged = [&] { out.append(text.data() + unchanged, pos - unchanged); };
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x20 || byte == '"' || byte == '\\') {
            copy_unchanged();
            append_escape(out, byte);
            // The unchanged run restarts just after the escaped byte.
            unchanged = ++pos;
        } else if (byte < 0x80) {
            ++pos;
        } else {
            // next_code_point advances next past one sequence; a 0xFFFD result counts as
            // ill-formed unless the bytes are U+FFFD itself, and each bad sequence becomes one
            // replacement.
            std::size_t next = pos;
            const bool well_formed =
                next_code_point(text, next) != 0xFFFD || text.substr(pos, replacement.size()) == replacement;
            if (!well_formed) {
                copy_unchanged();
                out += replacement;
                unchanged = next;
            }
            pos = next;
        }
    }
    copy_unchanged();
    out += '"';
}

void JsonWriter::separate() {
    // after_value_ is true only after a complete value, so a comma is written between siblings but
    // not after an opening bracket or a key.
    if (after_value_) out_ += ',';
}

JsonWriter& JsonWriter::begin_object() {
    separate();
    out_ += '{';
    after_value_ = false;
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_ += '}';
    after_value_ = true;
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    separate();
    out_ += '[';
    after_value_ = false;
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_ += ']';
    after_value_ = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += ':';
    // Clearing after_value_ keeps a comma from being written between the key and its value.
    after_value_ = false;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    append_json_string(out_, text);
    after_value_ = true;
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
    separate();
    append_number(out_, value);
    after_value_ = true;
    return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
    separate();
    append_number(out_, value);
    after_value_ = true;
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    after_value_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    after_value_ = true;
    return *this;
}

void JsonWrite<JsonNode>::write(JsonWriter& writer, const JsonNode& node) {
    switch (node.kind) {
        case JsonKind::null: writer.null(); return;
        case JsonKind::boolean: writer.boolean(node.boolean); return;
        // The sign and magnitude are written directly, so magnitude 2^63 prints as
        // -9223372036854775808 with no signed cast, and a zero never gets a minus sign.
        case JsonKind::integer:
            writer.separate();
            if (node.negative && node.magnitude != 0) writer.out_ += '-';
            append_number(writer.out_, node.magnitude);
            writer.after_value_ = true;
            return;
        case JsonKind::big_integer:
            writer.separate();
            // The digits are written exactly as they were parsed.
            writer.out_ += node.text;
            writer.after_value_ = true;
            return;
        case JsonKind::floating:
            // Non-finite values become null, as in append_sorted.
            if (!std::isfinite(node.floating)) {
                writer.null();
                return;
            }
            writer.separate();
            // A zero loses its sign, as an integer zero does: "-0" would read back as the integer
            // zero and be written as "0", so the text would not survive a second round trip.
            append_number(writer.out_, node.floating == 0 ? 0.0 : node.floating);
            writer.after_value_ = true;
            return;
        case JsonKind::string: writer.string(node.text); return;
        case JsonKind::array:
            writer.begin_array();
            for (const JsonNode& element : node.elements) write(writer, element);
            writer.end_array();
            return;
        case JsonKind::object:
            writer.begin_object();
            for (const JsonMember& member : node.members) {
                writer.key(member.name);
                write(writer, member.value);
            }
            writer.end_object();
            return;
    }
}

std::string write_json_sorted(const nlohmann::json& value) {
    std::string out;
    append_sorted(out, value);
    return out;
}

}  // namespace ombrelin::core
