#include "json_object_reader.hpp"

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
    DuplicateCheckingReader(json& result, std::span<const std::string_view> watched)
        : builder_(result, false), watched_(watched) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) { return builder_.number_float(value, text); }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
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
    bool key(json::string_t& name) {
        if (open_.size() == 1 && is_watched(name)) {
            for (const auto& seen : top_level_keys_) {
                if (seen == name) {
                    message_ = "duplicate field `" + name + "`";
                    return false;
                }
            }
            top_level_keys_.push_back(name);
        }
        return builder_.key(name);
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        message_ = error.what();
        return builder_.parse_error(position, token, error);
    }

    const std::optional<std::string>& message() const { return message_; }

private:
    bool is_watched(std::string_view name) const {
        return watched_.empty() || std::find(watched_.begin(), watched_.end(), name) != watched_.end();
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::span<const std::string_view> watched_;
    std::vector<bool> open_;
    std::vector<std::string> top_level_keys_;
    std::optional<std::string> message_;
};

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

std::expected<json, std::string> read_json_value(std::string_view text, std::span<const std::string_view> watched) {
    json result;
    DuplicateCheckingReader reader(result, watched);
    const bool ok = json::sax_parse(text, &reader, json::input_format_t::json, true);
    if (!ok || reader.message()) return std::unexpected(reader.message().value_or("unreadable JSON"));
    return result;
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + json_kind(value) + ", expected " + std::string(expected);
}

}  // namespace ombrelin::auth
