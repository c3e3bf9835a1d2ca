/*
 * Normalises URL text with browser_url_form and judges only that form. url_scheme reads the scheme
 * from it, is_allowed_url checks that scheme against a fixed list, and is_remote_url checks for an
 * http, https or protocol-relative prefix. Both checks normalise the value themselves, so they
 * take raw attribute or CSS values.
 */
#include "url_form.hpp"

#include "mail_render/sanitize.hpp"

#include <array>

namespace ombrelin::render {
namespace {

// Every byte up to 0x20 counts, so NUL and all C0 controls are trimmed along with space; bytes
// from 0x80 up are kept.
bool is_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_ascii_alpha(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string browser_url_form(std::string_view value) {
    while (!value.empty() && is_control_or_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_control_or_space(value.back())) value.remove_suffix(1);
    std::string form;
    form.reserve(value.size());
    for (const char c : value) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        form.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return form;
}

std::optional<std::string_view> url_scheme(std::string_view browser_form) {
    if (browser_form.empty() || !is_ascii_alpha(browser_form.front())) return std::nullopt;
    for (std::size_t i = 1; i < browser_form.size(); ++i) {
        const char c = browser_form[i];
        if (c == ':') return browser_form.substr(0, i);
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    // Text with no colon, such as 'page.html', has no scheme and is read as a relative reference.
    return std::nullopt;
}

bool is_allowed_url(std::string_view value) {
    static constexpr std::array<std::string_view, 6> allowed = {"http", "https", "mailto", "tel", "cid", "data"};
    const std::string form = browser_url_form(value);
    const auto scheme = url_scheme(form);
    // A relative reference has no scheme to refuse, so it is allowed.
    if (!scheme) return true;
    for (const auto name : allowed) {
        if (*scheme == name) return true;
    }
    return false;
}

bool is_remote_url(std::string_view value) {
    const std::string form = browser_url_form(value);
    // '//' is tested after trimming, so ' //host/x' also counts as remote.
    return form.starts_with("http:") || form.starts_with("https:") || form.starts_with("//");
}

}  // namespace ombrelin::render
