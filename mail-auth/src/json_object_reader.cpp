/*
 * Parses one JSON value through the library's SAX interface and hands every event on to the
 * library's own DOM builder, so the resulting tree is the one a plain parse would give. Along the
 * way it keeps a stack of open containers, which lets it spot a key repeated in the outermost
 * object and stop the parse there. It also swaps the library's error text for one built only from
 * the fault's kind and position. read_json_value runs the parse in strict mode, so anything but
 * white space after the value fails. invalid_type words type mismatches using the same kind names
 * as json_kind.
 */
#include "json_object_reader.hpp"

#include "mail_core/json_reader.hpp"
#include "mail_core/json_syntax.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace ombrelin::auth {

namespace {

using json = nlohmann::json;

// Builds the value with the library's own DOM builder and watches the keys of the outermost
// object on the way.
class DuplicateCheckingReader {
public:
    // The builder's second argument turns off exceptions, so a failure reaches sax_parse as a
    // false return and never as a throw.
    DuplicateCheckingReader(json& result, std::string_view text, std::span<const std::string_view> watched,
                            std::span<const std::string_view> named)
        : builder_(result, false), text_(text), watched_(watched), named_(named) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) { return builder_.number_float(value, text); }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
    // open_ holds true for an object and false for an array, so its size is the current nesting
    // depth.
    bool start_object(std::size_t size) {
        open_.push_back(true);
        return builder_.start_object(size);
    }
    bool end_object() {
        open_.pop_back();
        return builder_.end_object();
    }
    bool start_array(std::size_t size) {
        open_.push_back(false);
        return builder_.start_array(size);
    }
    bool end_array() {
        open_.pop_back();
        return builder_.end_array();
    }
    // A size of 1 means the key belongs to the outermost container, which must be an object
    // because keys only occur inside objects. An object nested in a top-level array sits at depth
    // 2 and is never checked. Returning false ends the parse at once. Example: {"a":1,"a":2} with
    // no watched or named keys gives "duplicate field", with no name in it.
    bool key(json::string_t& name) {
        if (open_.size() == 1 && is_watched(name)) {
            // This is a linear search over the watched keys seen so far in this object.
            for (const auto& seen : top_level_keys_) {
                if (seen == name) {
                    // Only names the caller knows are repeated in the message: the rest of the
                    // text may hold secrets.
                    message_ = is_named(name) ? "duplicate field `" + name + "`" : std::string("duplicate field");
                    return false;
                }
            }
            // Only watched keys are recorded. A repeated unwatched key goes to the builder like
            // any other.
            top_level_keys_.push_back(name);
        }
        return builder_.key(name);
    }
    // The library's message quotes the last token read, which may be a fragment of a secret (an answer
    // cut inside its refresh token): only the kind of fault and its place are kept.
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        // The position is kept, and the message is derived from error.what(). The token argument
        // is never used in the text.
        message_ = core::JsonReadContext::for_text(text_).error_at(position, core::json_syntax_message(error.what())).message;
        // The error is still passed on, so the builder's state matches a failed parse.
        return builder_.parse_error(position, token, error);
    }

    // Set only when key() or parse_error() stopped the parse.
    const std::optional<std::string>& message() const { return message_; }

private:
    bool is_watched(std::string_view name) const {
        // An empty watched list means every top-level key is checked for repeats.
        return watched_.empty() || std::find(watched_.begin(), watched_.end(), name) != watched_.end();
    }
    // A key may be repeated in a message when it is watched or when it is in the named list.
    bool is_named(std::string_view name) const {
        return std::find(watched_.begin(), watched_.end(), name) != watched_.end() ||
               std::find(named_.begin(), named_.end(), name) != named_.end();
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::string_view text_;
    std::span<const std::string_view> watched_;
    std::span<const std::string_view> named_;
    std::vector<bool> open_;
    std::vector<std::string> top_level_keys_;
    std::optional<std::string> message_;
};

// Both integer kinds map to "integer". discarded, and any type not listed, falls through to
// "value".
std::string json_kind(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "map";
        case json::value_t::array: return "sequence";
        case json::value_t::string: return "string";
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer: return "integer";
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "floating point";
        case json::value_t::binary: return "bytes";
        case json::value_t::discarded: break;
    }
    return "value";
}

}  // namespace

// Example: read_json_value("{\"x\":1} z") fails, because strict mode rejects the trailing "z".
std::expected<json, std::string> read_json_value(std::string_view text, std::span<const std::string_view> watched,
                                                 std::span<const std::string_view> named) {
    json result;
    DuplicateCheckingReader reader(result, text, watched, named);
    const bool ok = json::sax_parse(text, &reader, json::input_format_t::json, true);
    // Either signal counts as failure. "unreadable JSON" covers a parse that returned false
    // without setting a message.
    if (!ok || reader.message()) return std::unexpected(reader.message().value_or("unreadable JSON"));
    return result;
}

// Example: an object checked against "u64" gives "invalid type: map, expected u64".
std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + json_kind(value) + ", expected " + std::string(expected);
}

}  // namespace ombrelin::auth
