#pragma once
// Declarative readers of records and internally tagged enumerations.
//
// A record is read from an object (members in any order, unknown members skipped, a member given
// twice refused at once, required fields checked in field order after the closing brace) or from
// an array of its fields in field order. Declare the fields once:
//
//   JsonResult<ServerConfig> JsonRead<ServerConfig>::read(const JsonNode& node, const JsonReadContext& context) {
//       static const auto reader = RecordReader<ServerConfig>("struct ServerConfig")
//                                      .field("host", &ServerConfig::host)
//                                      .field("port", &ServerConfig::port)
//                                      .field("security", &ServerConfig::security);
//       return reader.read(node, context);
//   }
//
// Each field is read by JsonRead of its member's type. A std::optional member may be left out of
// the object (none); a field declared with field_with_default may be left out of the object and
// off the end of the array and keeps the value the record was constructed with.

#include "mail_core/json_messages.hpp"
#include "mail_core/json_reader.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ombrelin::core {

template <class T>
inline constexpr bool is_std_optional = false;
template <class T>
inline constexpr bool is_std_optional<std::optional<T>> = true;

// What elements beyond the last field of an array form mean.
enum class JsonSurplus {
    record,    // a record: "trailing characters" in text, "fewer elements in array" in a document
    sequence,  // the fields behind a tag: "invalid length N, expected K elements in sequence"
};

template <class T>
class RecordReader {
public:
    // `expected` names the record in messages, e.g. "struct ServerConfig".
    explicit RecordReader(std::string_view expected) : expected_(expected) {}

    // `Owner` is T or a base of it, for records that extend another one.
    template <class M, class Owner>
        requires std::is_base_of_v<Owner, T>
    RecordReader& field(std::string_view key, M Owner::*member) {
        fields_.push_back(Field{key, is_std_optional<M> ? Presence::optional : Presence::required, reader_of(member)});
        return *this;
    }

    template <class M, class Owner>
        requires std::is_base_of_v<Owner, T>
    RecordReader& field_with_default(std::string_view key, M Owner::*member) {
        fields_.push_back(Field{key, Presence::defaulted, reader_of(member)});
        return *this;
    }

    JsonResult<T> read(const JsonNode& node, const JsonReadContext& context) const {
        if (node.kind == JsonKind::object) return read_members(node.members, {}, node.end, context);
        if (node.kind == JsonKind::array) return read_elements(node.elements, node.end, JsonSurplus::record, context);
        return json_type_error(node, context, expected_);
    }

    // The fields from object members; a member named `skipped` (a tag) is passed over.
    // `end` is the place of the closing brace.
    JsonResult<T> read_members(std::span<const JsonMember> members, std::string_view skipped, std::size_t end,
                               const JsonReadContext& context) const {
        T record{};
        std::vector<bool> seen(fields_.size(), false);
        for (const JsonMember& member : members) {
            if (!skipped.empty() && member.name == skipped) continue;
            const auto index = index_of(member.name);
            if (!index) continue;
            if (seen[*index]) return context.fail_at(member.name_end, duplicate_field_message(member.name));
            seen[*index] = true;
            if (auto read = fields_[*index].read(member.value, context, record); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (!seen[i] && fields_[i].presence == Presence::required) {
                return context.fail_at(end, missing_field_message(fields_[i].key));
            }
        }
        return record;
    }

    // The fields from array elements in field order; `end` is the place of the closing bracket.
    JsonResult<T> read_elements(std::span<const JsonNode> elements, std::size_t end, JsonSurplus surplus,
                                const JsonReadContext& context) const {
        T record{};
        std::size_t next = 0;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (next == elements.size()) {
                if (fields_[i].presence == Presence::defaulted) continue;
                return context.fail_at(end, invalid_length_message(i, expected_ + " with " + element_count(fields_.size())));
            }
            if (auto read = fields_[i].read(elements[next++], context, record); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        if (next == elements.size()) return record;
        if (surplus == JsonSurplus::sequence) {
            return context.fail_at(end, invalid_length_message(elements.size(), element_count(fields_.size()) + " in sequence"));
        }
        if (context.reads_text()) return context.fail_at(elements[next].begin + 1, "trailing characters");
        return context.fail_at(end, invalid_length_message(elements.size(), "fewer elements in array"));
    }

private:
    enum class Presence { required, optional, defaulted };
    using FieldReader = std::function<std::expected<void, JsonError>(const JsonNode&, const JsonReadContext&, T&)>;

    struct Field {
        std::string_view key;
        Presence presence;
        FieldReader read;
    };

    template <class M, class Owner>
    static FieldReader reader_of(M Owner::*member) {
        return [member](const JsonNode& node, const JsonReadContext& context, T& record) -> std::expected<void, JsonError> {
            auto value = JsonRead<M>::read(node, context);
            if (!value) return std::unexpected(std::move(value.error()));
            record.*member = std::move(*value);
            return {};
        };
    }

    std::optional<std::size_t> index_of(std::string_view key) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key == key) return i;
        }
        return std::nullopt;
    }

    std::string expected_;
    std::vector<Field> fields_;
};

// An enumeration whose variants carry fields, tagged by one member ("kind", "type") that may
// stand anywhere in the object, or by the first element of the array form. The variant's own
// fields are read with a RecordReader of a payload type and turned into T.
template <class T>
class TaggedReader {
public:
    // `expected` names the enumeration in messages, e.g. "internally tagged enum Scope".
    TaggedReader(std::string_view tag, std::string_view expected) : tag_(tag), expected_(expected) {}

    template <class Payload, class Make>
    TaggedReader& variant(std::string_view name, RecordReader<Payload> payload, Make make) {
        names_.push_back(name);
        variants_.push_back(
            [payload = std::move(payload), make = std::move(make)](const JsonNode& node, std::size_t first,
                                                                   std::string_view tag,
                                                                   const JsonReadContext& context) -> JsonResult<T> {
                auto fields =
                    node.kind == JsonKind::object
                        ? payload.read_members(node.members, tag, node.end, context)
                        : payload.read_elements(std::span(node.elements).subspan(first), node.end,
                                                JsonSurplus::sequence, context);
                if (!fields) return std::unexpected(std::move(fields.error()));
                return make(std::move(*fields));
            });
        return *this;
    }

    JsonResult<T> read(const JsonNode& node, const JsonReadContext& context) const {
        if (node.kind == JsonKind::object) {
            std::optional<std::size_t> chosen;
            for (const JsonMember& member : node.members) {
                if (member.name != tag_) continue;
                if (chosen) return context.fail_at(member.name_end, duplicate_field_message(tag_));
                auto variant = variant_of(member.value, context);
                if (!variant) return std::unexpected(std::move(variant.error()));
                chosen = *variant;
            }
            if (!chosen) return context.fail_at(node.end, missing_field_message(tag_));
            return variants_[*chosen](node, 0, tag_, context);
        }
        if (node.kind == JsonKind::array) {
            if (node.elements.empty()) return context.fail_at(node.end, missing_field_message(tag_));
            auto variant = variant_of(node.elements.front(), context);
            if (!variant) return std::unexpected(std::move(variant.error()));
            return variants_[*variant](node, 1, tag_, context);
        }
        return json_type_error(node, context, expected_);
    }

private:
    using VariantReader =
        std::function<JsonResult<T>(const JsonNode&, std::size_t, std::string_view, const JsonReadContext&)>;

    JsonResult<std::size_t> variant_of(const JsonNode& tag, const JsonReadContext& context) const {
        if (tag.kind != JsonKind::string) return json_type_error(tag, context, "variant identifier");
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == tag.text) return i;
        }
        return context.fail(tag, unknown_variant_message(tag.text, names_));
    }

    std::string tag_;
    std::string expected_;
    std::vector<std::string_view> names_;
    std::vector<VariantReader> variants_;
};

}  // namespace ombrelin::core
