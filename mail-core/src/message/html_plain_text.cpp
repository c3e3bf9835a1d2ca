/*
 * Turns an HTML string into readable plain text in one left-to-right scan. The scan skips comments
 * and tags, drops the content of script, style and title elements, and decodes numeric and named
 * character references. Runs of white space collapse to one space. Each start or end tag of a
 * listed block element becomes a line break, with at most one blank line in a row. The result is
 * trimmed and made valid UTF-8.
 */
#include "part_text.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace ombrelin::core {
namespace {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

constexpr std::array<std::pair<std::string_view, char32_t>, 32> named_references = {{
    {"amp", U'&'},       {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},      {"apos", U'\''},
    {"nbsp", 0xA0},      {"shy", 0xAD},       {"copy", 0xA9},      {"reg", 0xAE},       {"trade", 0x2122},
    {"euro", 0x20AC},    {"ndash", 0x2013},   {"mdash", 0x2014},   {"hellip", 0x2026},  {"laquo", 0xAB},
    {"raquo", 0xBB},     {"bdquo", 0x201E},   {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"lsquo", 0x2018},
    {"rsquo", 0x2019},   {"bull", 0x2022},    {"middot", 0xB7},    {"auml", 0xE4},      {"ouml", 0xF6},
    {"uuml", 0xFC},      {"Auml", 0xC4},      {"Ouml", 0xD6},      {"Uuml", 0xDC},      {"szlig", 0xDF},
    {"eacute", 0xE9},    {"zwnj", 0x200C},
}};

const std::array<std::string_view, 25> line_break_elements = {
    "br", "p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "table", "blockquote",
    "pre", "hr", "ul", "ol", "dl", "dt", "dd", "section", "article", "header", "footer", "address"};

const std::array<std::string_view, 3> dropped_elements = {"script", "style", "title"};

// A character reference at `pos` (which holds '&'): its text and the length it spans, or none.
std::optional<std::pair<std::string, std::size_t>> character_reference(std::string_view html, std::size_t pos) {
    // The reference name runs over ASCII letters, digits and '#' and stops before 40 characters.
    // For "&amp;x" it stops at ';', giving the name "amp" and a length of 5.
    std::size_t end = pos + 1;
    while (end < html.size() && end - pos < 40 && (is_ascii_alnum(html[end]) || html[end] == '#')) ++end;
    const auto name = html.substr(pos + 1, end - pos - 1);
    // The ';' is counted only when it is there, so "&amp x" still decodes, with a length of 4.
    const std::size_t length = end - pos + (end < html.size() && html[end] == ';' ? 1 : 0);
    std::string text;
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const auto digits = name.substr(hex ? 2 : 1);
        // Numbers of more than 8 digits, or with no digits ("&#;", "&#x;"), are not references,
        // and the '&' is kept as text.
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        char32_t value = 0;
        for (const char c : digits) {
            // OR-ing with 0x20 lowercases a letter. A letter past 'f' gives 16 or more, which the
            // next line rejects. For "&#x4A;" the value is 4*16+10 = 74, which is 'J'.
            const int digit = (c >= '0' && c <= '9') ? c - '0' : (hex && is_ascii_alpha(c) ? (c | 0x20) - 'a' + 10 : -1);
            if (digit < 0 || digit >= (hex ? 16 : 10)) return std::nullopt;
            value = value * (hex ? 16u : 10u) + static_cast<char32_t>(digit);
        }
        // A reference to zero is written as U+FFFD instead of a NUL character.
        append_utf8(text, value == 0 ? char32_t{0xFFFD} : value);
        return std::pair{text, length};
    }
    // Names are matched with case kept, so "&AMP;" is not decoded and stays as literal text.
    // "Auml" and "auml" are separate entries.
    const auto known = std::find_if(named_references.begin(), named_references.end(),
                                    [name](const auto& entry) { return entry.first == name; });
    if (known == named_references.end()) return std::nullopt;
    append_utf8(text, known->second);
    return std::pair{text, length};
}

// A '>' inside a single- or double-quoted attribute value does not end the tag. An unclosed tag or
// quote takes the rest of the input.
std::size_t tag_end(std::string_view html, std::size_t pos) {
    char quote = 0;
    for (; pos < html.size(); ++pos) {
        const char c = html[pos];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return pos + 1;
        }
    }
    return html.size();
}

// After the end tag of a dropped element, or the end of the input.
std::size_t skip_element_content(std::string_view html, std::size_t pos, std::string_view name) {
    // Only the characters right after "</" are compared with the name, ignoring ASCII case. With
    // no matching end tag, everything after the start tag is dropped.
    for (auto found = html.find("</", pos); found != std::string_view::npos; found = html.find("</", found + 2)) {
        if (to_lower_ascii(html.substr(found + 2, name.size())) == name) return tag_end(html, found);
    }
    return html.size();
}

// Trailing spaces go first so that lines do not end in a space. Nothing is added once the output
// ends in "\n\n". Three <p> tags in a row after "a" give "a\n\n", not three breaks.
void append_line_break(std::string& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.ends_with("\n\n")) out.push_back('\n');
}

}  // namespace

std::string html_as_plain_text(std::string_view html) {
    std::string out;
    std::size_t pos = 0;
    while (pos < html.size()) {
        const char c = html[pos];
        // An unclosed comment swallows the rest of the input.
        if (c == '<' && html.substr(pos).starts_with("<!--")) {
            const auto close = html.find("-->", pos + 4);
            pos = close == std::string_view::npos ? html.size() : close + 3;
        } else if (c == '<' && pos + 1 < html.size() &&
                   (is_ascii_alpha(html[pos + 1]) || html[pos + 1] == '/' || html[pos + 1] == '!' || html[pos + 1] == '?')) {
            // A '<' not followed by a letter, '/', '!' or '?' is plain text, so "a < b" is kept.
            // For "<!DOCTYPE" or "<?xml" the name is empty, and only the tag is skipped.
            const bool end_tag = html[pos + 1] == '/';
            std::size_t name_end = pos + (end_tag ? 2 : 1);
            while (name_end < html.size() && is_ascii_alnum(html[name_end])) ++name_end;
            const std::string name = to_lower_ascii(html.substr(pos + (end_tag ? 2 : 1), name_end - pos - (end_tag ? 2 : 1)));
            pos = tag_end(html, name_end);
            // Only a start tag drops its element's content. A stray "</script>" is skipped like
            // any other tag.
            if (!end_tag && std::find(dropped_elements.begin(), dropped_elements.end(), name) != dropped_elements.end()) {
                pos = skip_element_content(html, pos, name);
            }
            // Both the start and the end tag of a block element add a break.
            if (std::find(line_break_elements.begin(), line_break_elements.end(), name) != line_break_elements.end()) {
                append_line_break(out);
            }
        } else if (c == '&') {
            if (auto reference = character_reference(html, pos)) {
                out.append(reference->first);
                pos += reference->second;
            } else {
                out.push_back(c);
                ++pos;
            }
        } else if (is_html_space(c)) {
            // No space is added at the start of the output or right after a line break.
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out.push_back(' ');
            ++pos;
        } else {
            out.push_back(c);
            ++pos;
        }
    }
    return to_valid_utf8(trim_white_space(out));
}

}  // namespace ombrelin::core
