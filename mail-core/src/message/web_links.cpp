#include "web_links.hpp"

#include "mail_core/unicode.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace ombrelin::core {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The converter writes a character reference for '<', '>', '&', '"', control characters and every
// character beyond ASCII. Its length at `at`, or 0 when none starts there; `code` is what it stands
// for (0 for the named ones other than "&amp;").
std::size_t reference_at(std::string_view html, std::size_t at, char32_t& code) {
    const std::string_view rest = html.substr(at);
    if (rest.starts_with("&amp;")) {
        code = U'&';
        return 5;
    }
    if (!rest.starts_with("&#")) {
        code = 0;
        const auto end = rest.find(';');
        return rest.starts_with("&") && end != std::string_view::npos && end <= 8 ? end + 1 : 0;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(rest.data() + 2, rest.data() + rest.size(), value);
    if (error != std::errc() || end == rest.data() + rest.size() || *end != ';') return 0;
    code = static_cast<char32_t>(value);
    return static_cast<std::size_t>(end - rest.data()) + 1;
}

// Where the address that starts at `start` ends: at white space, a control character, a quote,
// an angle bracket or the line break's tag.
std::size_t address_end(std::string_view html, std::size_t start) {
    std::size_t at = start;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '<' || c == '>' || c == '"' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) break;
        if (c != '&') {
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = reference_at(html, at, code);
        if (length == 0 || (code != U'&' && (code < 0xa0 || is_white_space(code)))) break;
        at += length;
    }
    return at;
}

// Whether the text ends in a character reference; none is longer than "&#1114111;".
bool ends_in_reference(std::string_view text) {
    const std::size_t from = text.size() > 12 ? text.size() - 12 : 0;
    const auto amp = text.substr(from).rfind('&');
    char32_t code = 0;
    return amp != std::string_view::npos && reference_at(text, from + amp, code) == text.size() - from - amp;
}

// Punctuation that ends a sentence is not part of the address before it; a closing parenthesis
// stays when the address opened one.
std::size_t without_trailing_punctuation(std::string_view address) {
    std::size_t opened = 0, closed = 0;
    for (const char c : address) {
        opened += c == '(';
        closed += c == ')';
    }
    std::size_t end = address.size();
    while (end > 0) {
        const char c = address[end - 1];
        if (c == ')') {
            if (closed <= opened) break;
            --closed;
        } else if (c == ';' && ends_in_reference(address.substr(0, end))) {
            break;
        } else if (std::string_view(".,?;:!'").find(c) == std::string_view::npos) {
            break;
        }
        --end;
    }
    return end;
}

struct Start {
    std::size_t prefix;  // length of the scheme or "www."
    bool needs_scheme;   // "www." addresses get "http://" in front
};

// An address starts at the beginning of a word only, so that "xhttp://" or "awww." are no links.
Start address_start(std::string_view html, std::size_t at) {
    if (at > 0 && (is_ascii_alnum(html[at - 1]) || html[at - 1] == '.' || html[at - 1] == '/' || html[at - 1] == '@')) {
        return {0, false};
    }
    static constexpr std::array<std::string_view, 3> schemes{"https://", "http://", "mailto:"};
    const std::string_view rest = html.substr(at);
    for (const std::string_view scheme : schemes) {
        if (starts_with_ignoring_case(rest, scheme)) return {scheme.size(), false};
    }
    if (starts_with_ignoring_case(rest, "www.")) return {4, true};
    return {0, false};
}

}  // namespace

std::string link_web_addresses(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < html.size()) {
        const Start start = address_start(html, at);
        if (start.prefix == 0) {
            ++at;
            continue;
        }
        const std::size_t end = at + without_trailing_punctuation(html.substr(at, address_end(html, at) - at));
        // Nothing after the scheme, or "www." without a name after it, is no address.
        if (end - at <= start.prefix || (start.needs_scheme && !is_ascii_alnum(html[at + start.prefix]))) {
            at += start.prefix;
            continue;
        }
        const std::string_view address = html.substr(at, end - at);
        out.append(html.substr(copied, at - copied));
        // The text is escaped already, and it holds no quote: it serves as the attribute as well.
        out.append("<a href=\"").append(start.needs_scheme ? "http://" : "").append(address).append("\">");
        out.append(address).append("</a>");
        copied = at = end;
    }
    out.append(html.substr(copied));
    return out;
}

}  // namespace ombrelin::core
