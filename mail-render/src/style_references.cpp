/*
 * Counts the remote references in a CSS text in two passes. decoded removes comments and resolves
 * backslash escapes. remote_style_references then scans the result once, matching url(, @import
 * and image-set( in any case and passing each argument to is_remote_url. quoted and url_argument
 * take the position by reference and leave it past what they read, so the scan resumes there.
 * image_set_depth is the only state kept across steps, and it makes bare quoted strings count only
 * inside an image-set().
 */
#include "style_references.hpp"

#include "mail_render/sanitize.hpp"

#include <mail_core/unicode.hpp>

#include <string>

namespace ombrelin::render {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char32_t hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<char32_t>(c - '0');
    // OR-ing 0x20 folds 'A'-'F' onto 'a'-'f', so one formula serves both cases: 'C' becomes 'c'
    // and gives 12.
    return static_cast<char32_t>((c | 0x20) - 'a' + 10);
}
bool is_css_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The sheet with its escapes decoded ("u\72l(" is "url(") and its comments removed, so that what
// is searched below is what the browser's tokenizer sees. A decoded quote or parenthesis would be
// text to the browser; reading it as syntax here only makes more references count, never fewer.
std::string decoded(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t at = 0; at < css.size();) {
        if (css.substr(at, 2) == "/*") {
            const auto end = css.find("*/", at + 2);
            // An unclosed comment hides the rest of the sheet, so decoding stops here and drops
            // everything after it.
            if (end == std::string_view::npos) break;
            at = end + 2;
            continue;
        }
        if (css[at] != '\\' || at + 1 == css.size()) {
            out.push_back(css[at++]);
            continue;
        }
        ++at;
        if (!is_hex(css[at])) {
            // A non-hex escape yields the character itself; an escaped line feed is a continuation
            // and yields nothing.
            if (css[at] != '\n') out.push_back(css[at]);
            ++at;
            continue;
        }
        char32_t code = 0;
        // At most six hex digits form one code point: in 'u\72l(' the digits 72 give 'r', and 'l'
        // stops the loop.
        for (int digits = 0; digits < 6 && at < css.size() && is_hex(css[at]); ++digits, ++at) {
            code = code * 16 + hex_value(css[at]);
        }
        // One white-space character after the digits belongs to the escape and is dropped, so '\72
        // l' also gives 'rl'.
        if (at < css.size() && is_css_white_space(css[at])) ++at;
        // Zero, surrogates and values past U+10FFFF become U+FFFD before encoding.
        core::append_utf8(out, code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ? U'\uFFFD' : code);
    }
    return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

std::size_t skip_white_space(std::string_view css, std::size_t at) {
    while (at < css.size() && is_css_white_space(css[at])) ++at;
    return at;
}

// The quoted text at `at` (which holds the quote), and where it ends.
std::string_view quoted(std::string_view css, std::size_t& at) {
    const char quote = css[at];
    const std::size_t start = ++at;
    while (at < css.size() && css[at] != quote && css[at] != '\n') ++at;
    const std::string_view text = css.substr(start, at - start);
    if (at < css.size()) ++at;
    return text;
}

// The argument of url( ... ), quoted or not.
std::string_view url_argument(std::string_view css, std::size_t& at) {
    at = skip_white_space(css, at);
    if (at < css.size() && (css[at] == '"' || css[at] == '\'')) return quoted(css, at);
    const std::size_t start = at;
    while (at < css.size() && css[at] != ')' && !is_css_white_space(css[at])) ++at;
    return css.substr(start, at - start);
}

}  // namespace

std::size_t remote_style_references(std::string_view sheet) {
    const std::string css = decoded(sheet);
    const std::string_view text = css;
    std::size_t count = 0;
    int image_set_depth = 0;  // parentheses open inside an image-set(), whose strings are addresses
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (starts_with_ignoring_case(text.substr(at), "url(")) {
            at += 4;
            count += is_remote_url(url_argument(text, at));
            at = skip_white_space(text, at);
            if (at < text.size() && text[at] == ')') ++at;
        } else if (starts_with_ignoring_case(text.substr(at), "@import")) {
            at = skip_white_space(text, at + 7);
            // An @import counts here only when a quoted string follows; the url() form is left for
            // the url( branch on a later step.
            if (at < text.size() && (text[at] == '"' || text[at] == '\'')) count += is_remote_url(quoted(text, at));
        } else if (starts_with_ignoring_case(text.substr(at), "image-set(")) {
            at += 10;
            ++image_set_depth;
        } else if (c == '"' || c == '\'') {
            const std::string_view string = quoted(text, at);
            // Outside an image-set() a quoted string is still skipped whole, so a url( written
            // inside it is never counted.
            count += image_set_depth > 0 && is_remote_url(string);
        } else {
            // Nested parentheses are tracked, so only the image-set()'s own closing parenthesis
            // brings the depth back to zero.
            if (image_set_depth > 0 && c == '(') ++image_set_depth;
            if (image_set_depth > 0 && c == ')') --image_set_depth;
            ++at;
        }
    }
    return count;
}

}  // namespace ombrelin::render
