#pragma once
// The one long-lived secret of an account and the JSON text it is kept as.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace ombrelin::auth {

struct Secret {
    struct Password {
        std::string password;
        friend bool operator==(const Password&, const Password&) = default;
    };
    struct OAuth2 {
        std::string refresh_token;
        friend bool operator==(const OAuth2&, const OAuth2&) = default;
    };
    std::variant<Password, OAuth2> value;

    static Secret password(std::string text) { return {Password{std::move(text)}}; }
    static Secret oauth2(std::string refresh_token) { return {OAuth2{std::move(refresh_token)}}; }
    friend bool operator==(const Secret&, const Secret&) = default;
};

// Compact JSON, keys in order: {"kind":"password","password":...} or
// {"kind":"o_auth2","refresh_token":...}; non-ASCII text is written as UTF-8, not escaped.
std::string write_secret_json(const Secret& secret);

// Keys in any order, unknown keys skipped; "kind" must name a variant and its field must be
// there exactly once. The error is the reader's message.
std::expected<Secret, std::string> read_secret_json(std::string_view text);

// The main entry of a secret that was spread over part entries: {"parts":N}.
std::string write_parts_json(std::uint64_t parts);
std::expected<std::uint64_t, std::string> read_parts_json(std::string_view text);

}  // namespace ombrelin::auth
