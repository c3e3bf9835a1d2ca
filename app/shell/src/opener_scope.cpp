/*
 * Checks what the page may hand to the desktop. A URL to open must use mailto: or tel:, or use
 * http or https with a non-empty host. A path to reveal must be an absolute path to an existing
 * regular file. Each refusal is an error message, and the path errors quote the offending text.
 */
#include "app_shell/opener_scope.hpp"

#include <mail_core/json_messages.hpp>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace ombrelin::app {
namespace {

constexpr std::string_view refused_url =
    "the link opener only opens mailto:, tel:, http:// and https:// addresses";

// Follows the URL scheme syntax: a letter first, then letters, digits, '+', '-' or '.'.
bool is_scheme_char(char c, bool first) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) return true;
    return !first && (std::isdigit(byte) != 0 || c == '+' || c == '-' || c == '.');
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

// The host part of "//authority/…", without user information and port.
std::string_view host_of(std::string_view after_scheme) {
    if (!after_scheme.starts_with("//")) return {};
    auto authority = after_scheme.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.starts_with('[')) authority = authority.substr(0, authority.find(':'));
    return authority;
}

}  // namespace

std::expected<void, std::string> check_opener_url(std::string_view url) {
    // Any space, control byte or DEL anywhere in the URL refuses it, as does a missing colon or a
    // colon in the first position.
    const bool has_blank_or_control = std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
    const auto colon = url.find(':');
    if (has_blank_or_control || colon == std::string_view::npos || colon == 0) {
        return std::unexpected(std::string(refused_url));
    }
    const auto scheme_text = url.substr(0, colon);
    for (std::size_t i = 0; i < scheme_text.size(); ++i) {
        if (!is_scheme_char(scheme_text[i], i == 0)) return std::unexpected(std::string(refused_url));
    }
    const auto scheme = lower(scheme_text);
    if (scheme == "mailto" || scheme == "tel") return {};
    if ((scheme == "http" || scheme == "https") && !host_of(url.substr(colon + 1)).empty()) return {};
    return std::unexpected(std::string(refused_url));
}

std::expected<std::filesystem::path, std::string> check_reveal_path(std::string_view text) {
    const std::filesystem::path path(text);
    if (text.empty() || !path.is_absolute()) {
        return std::unexpected("cannot reveal \"" + core::quoted_excerpt(text) + "\": not an absolute path");
    }
    std::error_code error;
    // A failed status reads as "no such file". status follows symbolic links, so a link to a
    // regular file passes.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return std::unexpected("cannot reveal \"" + core::quoted_excerpt(text) + "\": no such file");
    }
    if (!std::filesystem::is_regular_file(status)) {
        return std::unexpected("cannot reveal \"" + core::quoted_excerpt(text) + "\": not a regular file");
    }
    return path;
}

}  // namespace ombrelin::app
