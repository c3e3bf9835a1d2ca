/*
 * Validates an email address for composition and formats refusals. check_address runs whole-input
 * tests first (valid UTF-8, balanced angle-bracket counts) and splits at the last '@'. It then
 * hands the local part to the dot-atom or quoted-string test and the domain to the
 * address-literal, ASCII host name or IDNA host name test. Each failure returns one fixed message,
 * and refused_address_text prefixes such a message with the refused address.
 */
#include "mail_proto/compose_address.hpp"

#include "mail_core/unicode.hpp"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace ombrelin::proto {

namespace {

constexpr std::string_view missing_part = "Missing domain or user";
constexpr std::string_view invalid_user = "Invalid email user";
constexpr std::string_view invalid_domain = "Invalid email domain";

// True for C0 controls, DEL and the C1 range 0x80 to 0x9F, judged on decoded code points rather
// than bytes.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool has_space_or_control(std::string_view text) {
    // The loop has no increment of its own: next_code_point moves pos past one whole character, so
    // a multibyte character is tested once.
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = core::next_code_point(text, pos);
        if (is_control(c) || core::is_white_space(c)) return true;
    }
    return false;
}

bool is_ascii_atext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// dot-atom-text: atext runs separated by single dots; non-ASCII characters count as atext.
bool is_dot_atom(std::string_view text) {
    bool after_dot = true;
    for (const char c : text) {
        if (c == '.') {
            if (after_dot) return false;
            after_dot = true;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_atext(c)) return false;
        after_dot = false;
    }
    return !after_dot;
}

bool is_quoted_string(std::string_view text) {
    // A backslash escapes the next byte, so an escaped quote may appear inside. An unescaped inner
    // quote rejects. A backslash as the last inner byte also rejects, since it would escape the
    // closing quote.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '"') return false;
        if (inner[i] == '\\' && ++i == inner.size()) return false;
    }
    return true;
}

bool is_label(std::string_view label) {
    // Only letters, digits and hyphen, 1 to 63 bytes, with no hyphen at either end; an underscore
    // is refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    return std::ranges::all_of(label, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool is_host_name(std::string_view host) {
    // Each dot-separated label must pass; an empty label from a leading, trailing or doubled dot
    // fails, so "example.com." is refused.
    while (true) {
        const std::size_t dot = host.find('.');
        if (!is_label(host.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        host.remove_prefix(dot + 1);
    }
}

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_idna_host_name(std::string_view host) {
    char* converted = nullptr;
    const std::string input(host);
    // libidn2 normalises the UTF-8 name to NFC and converts it to ASCII with nontransitional
    // processing; the ASCII result must then pass the plain host name test.
    const int rc = idn2_to_ascii_8z(input.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    const std::unique_ptr<char, decltype(&idn2_free)> owned(converted, &idn2_free);
    // The && keeps converted from being read when the conversion did not succeed; owned frees it
    // on every path.
    return rc == IDN2_OK && is_host_name(converted);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && core::to_lower_ascii(text.substr(0, prefix.size())) == prefix;
}

bool is_address_literal(std::string_view domain) {
    if (domain.size() < 2 || domain.front() != '[' || domain.back() != ']') return false;
    const std::string_view inner = domain.substr(1, domain.size() - 2);
    unsigned char buffer[16];
    if (starts_with_ignoring_case(inner, "ipv6:")) {
        return inet_pton(AF_INET6, std::string(inner.substr(5)).c_str(), buffer) == 1;
    }
    return inet_pton(AF_INET, std::string(inner).c_str(), buffer) == 1;
}

bool is_valid_domain(std::string_view domain) {
    // The domain is at most 254 bytes. check_address never passes an empty domain, which front()
    // below relies on.
    if (domain.size() >= 255 || has_space_or_control(domain)) return false;
    if (domain.front() == '[') return is_address_literal(domain);
    return is_ascii(domain) ? is_host_name(domain) : is_idna_host_name(domain);
}

bool is_valid_local_part(std::string_view local) {
    return !has_space_or_control(local) && (is_dot_atom(local) || is_quoted_string(local));
}

}  // namespace

std::expected<CheckedAddress, std::string> check_address(std::string_view address) {
    if (!core::is_valid_utf8(address)) return std::unexpected("Invalid input");
    // Only the counts are compared; the order and position of the brackets are not checked here.
    if (std::ranges::count(address, '<') != std::ranges::count(address, '>')) {
        return std::unexpected("Unbalanced angle bracket");
    }
    // Splitting at the last '@' keeps an '@' inside a quoted local part in the user part. An empty
    // user or domain is refused before any other test.
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) {
        return std::unexpected(std::string(missing_part));
    }
    CheckedAddress checked{std::string(address.substr(0, at)), std::string(address.substr(at + 1))};
    if (!is_valid_local_part(checked.local_part)) return std::unexpected(std::string(invalid_user));
    if (!is_valid_domain(checked.domain)) return std::unexpected(std::string(invalid_domain));
    return checked;
}

std::string refused_address_text(std::string_view address, std::string_view reason) {
    // Example: "bob@x" with reason "Invalid email domain" gives "bob@x: Invalid email domain".
    std::string text(address);
    text += ": ";
    text += reason;
    return text;
}

}  // namespace ombrelin::proto
