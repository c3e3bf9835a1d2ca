/*
 * Maps account enums to and from their JSON names, builds trimmed addresses, formats an address
 * for display and takes the domain out of an email address. Name lookups go by position in the
 * JSON name table, so each table must list names in its enum's declaration order.
 */
#include "mail_core/account.hpp"

#include "mail_core/json_messages.hpp"
#include "mail_core/unicode.hpp"


namespace ombrelin::core {

namespace {

// Exact, case-sensitive match, and the matching index becomes the enum value: "b" in the names
// {"a","b"} gives value 1.
template <class E>
std::expected<E, JsonError> enum_from_name(std::string_view text) {
    const auto names = json_enum_names<E>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    return std::unexpected(JsonError{unknown_variant_message(text, names)});
}

}  // namespace

std::string_view to_string(Provider provider) { return json_enum_name(provider); }
std::string_view to_string(AuthKind kind) { return json_enum_name(kind); }
std::string_view to_string(Security security) { return json_enum_name(security); }

std::expected<Provider, JsonError> provider_from_name(std::string_view text) { return enum_from_name<Provider>(text); }

std::expected<AuthKind, JsonError> parse_auth_kind(std::string_view text) { return enum_from_name<AuthKind>(text); }

// A name that is empty after trimming becomes no name at all; the email is trimmed but not
// otherwise checked.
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
