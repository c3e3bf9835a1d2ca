#pragma once
// The compact JSON writer of every record the system stores or sends: no blanks, members in the
// order they are written, strings escaped as little as JSON allows. Writing never fails and the
// output is always valid UTF-8 (ill-formed input bytes become U+FFFD).

#include "mail_core/json_node.hpp"
#include "mail_core/uuid.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::core {

// Appends `text` as a JSON string: \" \\ \b \f \n \r \t, other characters below 0x20 as \u00xx
// (lower-case hexadecimal), everything else ("/", DEL and non-ASCII included) unescaped.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter;

// Specialise for every type that has a JSON form: static void write(JsonWriter&, const T&).
template <class T>
struct JsonWrite;

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& unsigned_integer(std::uint64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();

    template <class T>
    JsonWriter& value(const T& value) {
        JsonWrite<T>::write(*this, value);
        return *this;
    }

    template <class T>
    JsonWriter& member(std::string_view name, const T& member_value) {
        key(name);
        return value(member_value);
    }

    std::string take() { return std::move(out_); }

private:
    friend struct JsonWrite<JsonNode>;  // a read tree's numbers go out with the digits they came with

    void separate();

    std::string out_;
    bool after_value_ = false;
};

// The compact text of any value that has a JSON form.
template <class T>
std::string write_json(const T& value) {
    JsonWriter writer;
    writer.value(value);
    return writer.take();
}

// A generic JSON value, compact, object members in ascending byte order of their names.
// Numbers that are not finite are written as null.
std::string write_json_sorted(const nlohmann::json& value);

template <>
struct JsonWrite<std::string> {
    static void write(JsonWriter& writer, const std::string& text) { writer.string(text); }
};
template <>
struct JsonWrite<bool> {
    static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
};
template <>
struct JsonWrite<std::int64_t> {
    static void write(JsonWriter& writer, std::int64_t value) { writer.integer(value); }
};
template <>
struct JsonWrite<std::uint8_t> {
    static void write(JsonWriter& writer, std::uint8_t value) { writer.unsigned_integer(value); }
};
template <>
struct JsonWrite<std::uint16_t> {
    static void write(JsonWriter& writer, std::uint16_t value) { writer.unsigned_integer(value); }
};
template <>
struct JsonWrite<std::uint32_t> {
    static void write(JsonWriter& writer, std::uint32_t value) { writer.unsigned_integer(value); }
};

// A tree as it was read, written back: members in their order and number (duplicates kept),
// integers with their digits, fractions in the shortest form that reads back to the same double
// (a value that is not finite, which no reader produces, as null).
template <>
struct JsonWrite<JsonNode> {
    static void write(JsonWriter& writer, const JsonNode& node);
};

template <>
struct JsonWrite<Uuid> {
    static void write(JsonWriter& writer, const Uuid& id) { writer.string(to_string(id)); }
};

template <class T>
struct JsonWrite<std::optional<T>> {
    static void write(JsonWriter& writer, const std::optional<T>& value) {
        if (value) {
            writer.value(*value);
        } else {
            writer.null();
        }
    }
};

template <class T>
struct JsonWrite<std::vector<T>> {
    static void write(JsonWriter& writer, const std::vector<T>& values) {
        writer.begin_array();
        for (const T& value : values) writer.value(value);
        writer.end_array();
    }
};

}  // namespace ombrelin::core
