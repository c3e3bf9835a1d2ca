#pragma once
// How an account is reached and who a mailbox is.

#include "mail_core/json_enum.hpp"
#include "mail_core/json_error.hpp"
#include "mail_core/json_reader.hpp"
#include "mail_core/json_writer.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::core {

enum class Provider { gmail, microsoft, icloud, fastmail, gmx, web_de, custom };
enum class AuthKind { password, o_auth2 };
enum class Security { tls, start_tls };

struct ServerConfig {
    std::string host;
    std::uint16_t port = 0;
    Security security = Security::tls;
    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

struct Address {
    std::optional<std::string> name;
    std::string email;
    friend bool operator==(const Address&, const Address&) = default;
};

template <>
struct JsonEnumNames<Provider> {
    static constexpr std::array<std::string_view, 7> names{"gmail", "microsoft", "icloud", "fastmail",
                                                           "gmx",   "web_de",    "custom"};
};
template <>
struct JsonEnumNames<AuthKind> {
    static constexpr std::array<std::string_view, 2> names{"password", "o_auth2"};
};
template <>
struct JsonEnumNames<Security> {
    static constexpr std::array<std::string_view, 2> names{"tls", "start_tls"};
};

// Text forms: "gmail" ... "web_de", "custom"; "password", "o_auth2"; "tls", "start_tls".
std::string_view to_string(Provider provider);
std::string_view to_string(AuthKind kind);
std::string_view to_string(Security security);

// Exact, case-sensitive matches of the text forms; the error is the unknown-variant message.
std::expected<Provider, JsonError> provider_from_name(std::string_view text);
std::expected<AuthKind, JsonError> parse_auth_kind(std::string_view text);

// The colours of new accounts: an account added without a colour of its own gets the entry
// (number of stored accounts) mod 6, whether it signs in with a password or in the browser.
inline constexpr std::array<std::string_view, 6> ACCOUNT_COLORS{"#8a5a3b", "#3f5f68", "#6d6a4a",
                                                                "#7a4e6b", "#4f6b4a", "#5b5f86"};
inline constexpr std::string_view account_color(std::size_t existing_accounts) {
    return ACCOUNT_COLORS[existing_accounts % ACCOUNT_COLORS.size()];
}

// Both texts trimmed of Unicode white space; a name that is empty after trimming becomes none.
Address address_new(std::optional<std::string_view> name, std::string_view email);

// The e-mail address alone, or "name" <email> with double quotes in the name escaped.
std::string fmt_address(const Address& address);

// The text after the last '@' (possibly empty); none without an '@'.
std::optional<std::string_view> email_domain(std::string_view email);

// JSON forms of database columns and the front end.
std::string write_server_config_json(const ServerConfig& config);
std::expected<ServerConfig, JsonError> parse_server_config_json(std::string_view text);
std::string write_address_list_json(const std::vector<Address>& addresses);
std::expected<std::vector<Address>, JsonError> parse_address_list_json(std::string_view text);
std::string write_string_list_json(const std::vector<std::string>& texts);

// A provider from a parsed JSON value: its name, or the object with that name as its one member
// holding null.
std::expected<Provider, JsonError> provider_from_json(const nlohmann::json& value);

template <>
struct JsonRead<ServerConfig> {
    static JsonResult<ServerConfig> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<ServerConfig> {
    static void write(JsonWriter& writer, const ServerConfig& config);
};
template <>
struct JsonRead<Address> {
    static JsonResult<Address> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<Address> {
    static void write(JsonWriter& writer, const Address& address);
};

}  // namespace ombrelin::core
