/*
 * Converts tag names to message keywords and back. A trimmed name that is not empty, not reserved
 * and made only of ASCII letters, digits, '-' and '_' is used as it is; any other name becomes
 * encoded_prefix followed by its bytes in lowercase hex. keyword_to_tag reverses this, and it
 * refuses reserved keywords and encodings that do not decode to valid UTF-8 that is not blank.
 */
#include "mail_core/keywords.hpp"

#include "mail_core/unicode.hpp"

#include <array>

namespace ombrelin::core {

namespace {

constexpr std::string_view encoded_prefix = "$ob_";
// These are compared after lowering ASCII case.
constexpr std::array<std::string_view, 6> reserved_names{"junk",     "notjunk",   "nonjunk",
                                                         "phishing", "forwarded", "notphishing"};

bool is_plain_keyword_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool is_reserved_keyword(std::string_view keyword) {
    if (keyword.empty()) return false;
    // Every keyword starting with '$' is reserved, and that includes every encoded keyword.
    if (keyword.front() == '$' || keyword.front() == '\\') return true;
    const std::string lowered = to_lower_ascii(keyword);
    for (const std::string_view name : reserved_names) {
        if (lowered == name) return true;
    }
    return false;
}

std::string tag_to_keyword(std::string_view tag_name) {
    const std::string_view name = trim_white_space(tag_name);
    // "Work" stays "Work", while "Junk" is reserved and becomes "$ob_4a756e6b"; an empty or blank
    // name becomes the prefix alone, which keyword_to_tag refuses.
    bool plain = !name.empty() && !is_reserved_keyword(name);
    for (const char c : name) plain = plain && is_plain_keyword_char(c);
    if (plain) return std::string(name);
    return std::string(encoded_prefix) + hex_encode(name);
}

std::optional<std::string> keyword_to_tag(std::string_view keyword) {
    // An encoded keyword that fails to decode yields no tag and is not read as a plain name.
    if (keyword.size() > 3 && keyword.starts_with(encoded_prefix)) {
        auto decoded = hex_decode(keyword.substr(encoded_prefix.size()));
        if (!decoded || !is_valid_utf8(*decoded) || trim_white_space(*decoded).empty()) return std::nullopt;
        return decoded;
    }
    // Other reserved keywords, such as those starting with '$' or '\\', map to no tag.
    if (is_reserved_keyword(keyword)) return std::nullopt;
    return std::string(keyword);
}

std::string hex_encode(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Odd lengths and non-hex characters fail; both letter cases are accepted, although hex_encode
// writes only lowercase.
std::optional<std::string> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        const int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>((high << 4) | low);
    }
    return bytes;
}

}  // namespace ombrelin::core
