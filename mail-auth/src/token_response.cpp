// Reading the token endpoint's answers and writing its form body.
#include "mail_auth/token_endpoint.hpp"

#include "json_object_reader.hpp"

#include <array>
#include <span>

namespace ombrelin::auth {

namespace {

using json = nlohmann::json;

// Accepts a JSON string only; any other type, null included, fails with the invalid_type message
// that names "a string".
std::expected<std::string, std::string> required_string(const json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

// Unlike required_string, a JSON null counts as a valid empty value, so a member sent as null
// leaves the field unset instead of failing.
std::expected<std::optional<std::string>, std::string> optional_string(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

// is_number_unsigned accepts non-negative integers only, so a negative number or a float such as
// 3600.0 is rejected as not u64.
std::expected<std::uint64_t, std::string> seconds(const json& value) {
    if (!value.is_number_unsigned()) return std::unexpected(invalid_type(value, "u64"));
    return value.get<std::uint64_t>();
}

// A record is a JSON object with named fields, or a JSON array of its field values in order.
struct Fields {
    // Entry i belongs to names[i] as passed to fields_of, so callers read fields by the index of
    // their name.
    std::vector<const json*> values;  // null where the field is absent
};

// An object is searched by name and members not in names are ignored; an array fills slots by
// position, so a short array leaves the tail null: ["tok", 3600] for Tokens sets only access_token
// and expires_in. Any other JSON type fails with invalid_type naming the record.
std::expected<Fields, std::string> fields_of(const json& value, std::span<const std::string_view> names,
                                             std::string_view record) {
    Fields fields{std::vector<const json*>(names.size(), nullptr)};
    if (value.is_object()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto found = value.find(names[i]);
            // The stored pointers point into value, so they stay usable only while the caller's
            // parsed value lives.
            if (found != value.end()) fields.values[i] = &*found;
        }
        return fields;
    }
    if (value.is_array()) {
        // Example: a 5-element array read as Tokens gives "invalid length 5, expected struct
        // Tokens with 4 elements".
        if (value.size() > names.size()) {
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + std::string(record) +
                                   " with " + std::to_string(names.size()) + " elements");
        }
        for (std::size_t i = 0; i < value.size(); ++i) fields.values[i] = &value[i];
        return fields;
    }
    return std::unexpected(invalid_type(value, record));
}

std::string missing(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

}  // namespace

// Parses the body, maps it onto the four names, then checks each field in turn. access_token must
// be a string, expires_in an unsigned integer if present, and the two optional tokens strings or
// null. The first failure is returned as text.
std::expected<Tokens, std::string> read_tokens(std::string_view body) {
    static constexpr std::array<std::string_view, 4> names{"access_token", "expires_in", "refresh_token", "id_token"};
    auto value = read_json_value(body, {}, names);
    if (!value) return std::unexpected(std::move(value.error()));
    auto fields = fields_of(*value, names, "struct Tokens");
    if (!fields) return std::unexpected(std::move(fields.error()));
    // These indices follow the order of names above; reordering that array would mix up the
    // fields.
    const json* access = fields->values[0];
    const json* expires = fields->values[1];
    const json* refresh = fields->values[2];
    const json* id = fields->values[3];
    Tokens tokens;
    // Presence is checked before type, so {} or [] yields "missing field `access_token`".
    if (access == nullptr) return std::unexpected(missing(names[0]));
    auto access_token = required_string(*access);
    if (!access_token) return std::unexpected(std::move(access_token.error()));
    tokens.access_token = std::move(*access_token);
    if (expires != nullptr) {
        auto lifetime = seconds(*expires);
        if (!lifetime) return std::unexpected(std::move(lifetime.error()));
        tokens.expires_in = *lifetime;
    }
    // Both optional tokens share one check. An absent member leaves the target as Tokens starts
    // it, and a null member sets it to nullopt.
    for (const auto& [field, target] : {std::pair{refresh, &tokens.refresh_token}, std::pair{id, &tokens.id_token}}) {
        if (field == nullptr) continue;
        auto text = optional_string(*field);
        if (!text) return std::unexpected(std::move(text.error()));
        *target = std::move(*text);
    }
    return tokens;
}

// Works like read_tokens with two fields: error must be a present string, and error_description
// may be absent, null or a string.
std::expected<TokenError, std::string> read_token_error(std::string_view body) {
    static constexpr std::array<std::string_view, 2> names{"error", "error_description"};
    auto value = read_json_value(body, {}, names);
    if (!value) return std::unexpected(std::move(value.error()));
    auto fields = fields_of(*value, names, "struct TokenError");
    if (!fields) return std::unexpected(std::move(fields.error()));
    if (fields->values[0] == nullptr) return std::unexpected(missing(names[0]));
    auto error = required_string(*fields->values[0]);
    if (!error) return std::unexpected(std::move(error.error()));
    TokenError result{std::move(*error), std::nullopt};
    if (fields->values[1] != nullptr) {
        auto description = optional_string(*fields->values[1]);
        if (!description) return std::unexpected(std::move(description.error()));
        result.error_description = std::move(*description);
    }
    return result;
}

// Builds a form body. Letters, digits and * - . _ pass through, a space becomes '+', and every
// other byte becomes %XX in uppercase hex, so "a b/c" becomes "a+b%2Fc" and "~" becomes "%7E".
// Pairs are joined with '&' in the form's iteration order.
std::string encode_form(const Form& form) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    const auto append_encoded = [&](std::string& out, std::string_view text) {
        for (const char c : text) {
            // Converting to unsigned char keeps bytes above 0x7F positive, so byte >> 4 stays
            // within the 16-entry hex table.
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                byte == '*' || byte == '-' || byte == '.' || byte == '_') {
                out += c;
            } else if (byte == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
        }
    };
    std::string body;
    for (const auto& [key, value] : form) {
        // The separator goes only between pairs, so an empty form gives an empty body.
        if (!body.empty()) body += '&';
        append_encoded(body, key);
        body += '=';
        append_encoded(body, value);
    }
    return body;
}

}  // namespace ombrelin::auth
