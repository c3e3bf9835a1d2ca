#include "mail_core/account.hpp"

#include "mail_core/json_messages.hpp"
#include "mail_core/unicode.hpp"

#include <array>

namespace ombrelin::core {

namespace {

constexpr std::array<std::string_view, 7> provider_names{"gmail", "microsoft", "icloud", "fastmail",
                                                         "gmx",   "web_de",    "custom"};
constexpr std::array<std::string_view, 2> auth_kind_names{"password", "o_auth2"};
constexpr std::array<std::string_view, 2> security_names{"tls", "start_tls"};

}  // namespace

std::string_view to_string(Provider provider) { return provider_names[static_cast<std::size_t>(provider)]; }
std::string_view to_string(AuthKind kind) { return auth_kind_names[static_cast<std::size_t>(kind)]; }
std::string_view to_string(Security security) { return security_names[static_cast<std::size_t>(security)]; }

std::expected<Provider, JsonError> provider_from_name(std::string_view text) {
    for (std::size_t i = 0; i < provider_names.size(); ++i) {
        if (provider_names[i] == text) return static_cast<Provider>(i);
    }
    return std::unexpected(JsonError{unknown_variant_message(text, provider_names)});
}

std::expected<AuthKind, JsonError> parse_auth_kind(std::string_view text) {
    for (std::size_t i = 0; i < auth_kind_names.size(); ++i) {
        if (auth_kind_names[i] == text) return static_cast<AuthKind>(i);
    }
    return std::unexpected(JsonError{unknown_variant_message(text, auth_kind_names)});
}

Address address_new(std::optional<std::string_view> name, std::string_view email) {
    Address address;
    if (name) {
        const std::string_view trimmed = trim_white_space(*name);
        if (!trimmed.empty()) address.name = std::string(trimmed);
    }
    address.email = std::string(trim_white_space(email));
    return address;
}

std::string fmt_address(const Address& address) {
    if (!address.name) return address.email;
    std::string text = "\"";
    for (const char c : *address.name) {
        if (c == '"') text += '\\';
        text += c;
    }
    text += "\" <";
    text += address.email;
    text += '>';
    return text;
}

std::optional<std::string_view> email_domain(std::string_view email) {
    const auto at = email.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    return email.substr(at + 1);
}

}  // namespace ombrelin::core
