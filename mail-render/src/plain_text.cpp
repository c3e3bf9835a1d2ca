/*
 * Turns plain mail text into HTML inside one pre-wrap div: each line's leading '>' marks become
 * nested blockquotes, and each http or https address becomes a link, with all other text escaped.
 * plain_text_to_html drives the line loop, quotation_level strips the markers and
 * append_linked_text splits the rest of each line around addresses.
 */
#include "mail_render/document.hpp"

#include "html_text.hpp"
#include "mail_core/unicode.hpp"

#include <algorithm>

namespace ombrelin::render {
namespace {

// Where a web address ends: white space, '"', '<', '>' or the end of the line.
std::size_t address_end(std::string_view line, std::size_t start) {
    std::size_t pos = start;
    while (pos < line.size()) {
        const std::size_t here = pos;
        // next_code_point advances pos, so here keeps where the ending code point starts.
        const char32_t code_point = core::next_code_point(line, pos);
        if (core::is_white_space(code_point) || code_point == '"' || code_point == '<' || code_point == '>') {
            return here;
        }
    }
    return line.size();
}

std::string_view without_trailing_punctuation(std::string_view address) {
    while (!address.empty() && std::string_view(".,?;:)!").find(address.back()) != std::string_view::npos) {
        address.remove_suffix(1);
    }
    return address;
}

void append_link(std::string& out, std::string_view address) {
    out.append("<a href=\"");
    append_escaped_attribute(out, address);
    out.append("\" rel=\"noopener noreferrer\">");
    append_escaped_text(out, address);
    out.append("</a>");
}

void append_linked_text(std::string& out, std::string_view rest) {
    while (true) {
        const auto secure = rest.find("https://");
        const auto plain = rest.find("http://");
        // npos is the largest value, so min picks whichever scheme appears first and gives npos
        // only when neither does.
        const auto start = std::min(secure, plain);
        if (start == std::string_view::npos) break;
        append_escaped_text(out, rest.substr(0, start));
        const auto address = without_trailing_punctuation(rest.substr(start, address_end(rest, start) - start));
        append_link(out, address);
        rest.remove_prefix(start + address.size());
    }
    append_escaped_text(out, rest);
}

// The number of leading '>' characters, each with at most one space after it, and the rest.
std::size_t quotation_level(std::string_view& line) {
    std::size_t level = 0;
    while (line.starts_with('>')) {
        ++level;
        // ">> x" and "> > x" both give level 2 and leave "x".
        line.remove_prefix(line.starts_with("> ") ? 2 : 1);
    }
    return level;
}

}  // namespace

std::string plain_text_to_html(std::string_view text) {
    // remaining views this copy, so it must outlive the loop.
    const std::string valid = core::to_valid_utf8(text);
    std::string_view remaining = valid;
    std::string out = "<div style=\"white-space:pre-wrap;font-family:inherit\">";
    std::size_t depth = 0;
    while (!remaining.empty()) {
        const auto end = remaining.find('\n');
        auto line = remaining.substr(0, end);
        // A carriage return is dropped only before a line feed; a final line without one keeps it.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        remaining.remove_prefix(end == std::string_view::npos ? remaining.size() : end + 1);
        const std::size_t level = quotation_level(line);
        // depth follows the quote level: going from level 1 to 3 opens two blockquotes, from 3 to
        // 0 closes three.
        for (; depth < level; ++depth) out.append("<blockquote>");
        for (; depth > level; --depth) out.append("</blockquote>");
        append_linked_text(out, line);
        // Every line, the last one too, ends in a line feed, which pre-wrap shows as a break.
        out.push_back('\n');
    }
    for (; depth > 0; --depth) out.append("</blockquote>");
    out.append("</div>");
    return out;
}

}  // namespace ombrelin::render
