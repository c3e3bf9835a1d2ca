/*
 * Converts a Secret to and from a small JSON object tagged by "kind", and a part count to and from
 * {"parts":N}. The writers assemble the text by hand around json_string. The readers parse the
 * text, check that it is an object, then look up each field and report the first missing or
 * mistyped one.
 */
#include "mail_auth/secret.hpp"

#include "json_object_reader.hpp"
#include "mail_core/json_messages.hpp"

#include <array>

namespace ombrelin::auth {

namespace {

using json = nlohmann::json;

// Produces a compact JSON string literal with non-ASCII left unescaped. Bytes that are not valid
// UTF-8 are replaced rather than making dump throw.
std::string json_string(std::string_view text) {
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// An absent key gives a missing-field error and a present non-string value gives a type error.
std::expected<std::string, std::string> string_field(const json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!found->is_string()) return std::unexpected(invalid_type(*found, "a string"));
    return found->get<std::string>();
}

}  // namespace

std::string write_secret_json(const Secret& secret) {
    if (const auto* password = std::get_if<Secret::Password>(&secret.value)) {
        return R"({"kind":"password","password":)" + json_string(password->password) + "}";
    }
    const auto& oauth2 = std::get<Secret::OAuth2>(secret.value);
    return R"({"kind":"o_auth2","refresh_token":)" + json_string(oauth2.refresh_token) + "}";
}

std::expected<Secret, std::string> read_secret_json(std::string_view text) {
    static constexpr std::array<std::string_view, 3> names{"kind", "password", "refresh_token"};
    auto value = read_json_value(text, {}, names);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_object()) return std::unexpected(invalid_type(*value, "internally tagged enum Secret"));
    auto kind = string_field(*value, "kind");
    if (!kind) return std::unexpected(std::move(kind.error()));
    // The tag is read first, and only the field it names is required: a password object need not
    // carry refresh_token, nor an o_auth2 object a password.
    if (*kind == "password") {
        auto password = string_field(*value, "password");
        if (!password) return std::unexpected(std::move(password.error()));
        return Secret::password(std::move(*password));
    }
    if (*kind == "o_auth2") {
        auto token = string_field(*value, "refresh_token");
        if (!token) return std::unexpected(std::move(token.error()));
        return Secret::oauth2(std::move(*token));
    }
    constexpr std::array<std::string_view, 2> variants{"password", "o_auth2"};
    // Any other tag gets a message that lists the two known ones.
    return std::unexpected(core::unknown_variant_message(*kind, variants));
}

std::string write_parts_json(std::uint64_t parts) { return R"({"parts":)" + std::to_string(parts) + "}"; }

std::expected<std::uint64_t, std::string> read_parts_json(std::string_view text) {
    static constexpr std::array<std::string_view, 1> names{"parts"};
    auto value = read_json_value(text, {}, names);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_object()) return std::unexpected(invalid_type(*value, "struct Parts"));
    const auto parts = value->find("parts");
    if (parts == value->end()) return std::unexpected(std::string("missing field `parts`"));
    // Only an unsigned JSON number is accepted, so -1 or 2.5 fail here rather than being
    // converted.
    if (!parts->is_number_unsigned()) return std::unexpected(invalid_type(*parts, "an unsigned integer"));
    return parts->get<std::uint64_t>();
}

}  // namespace ombrelin::auth
