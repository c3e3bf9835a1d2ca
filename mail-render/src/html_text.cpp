#include "html_text.hpp"

#include "mail_core/unicode.hpp"

namespace ombrelin::render {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Written raw, the next parse would give these back changed: a CR becomes a line feed, the other
// controls and the noncharacters become U+FFFD. A numeric reference gives each back unchanged,
// except the C1 codes that name a Windows-1252 character (U+0085 reads back as U+2026); the
// parser maps those references the same way and replaces raw C1 characters, so no parsed text
// holds one of them.
bool needs_reference(char32_t c) {
    return (c > 0 && c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

void append_reference(std::string& out, char32_t c) {
    out.append("&#");
    out.append(std::to_string(static_cast<unsigned long>(c)));
    out.push_back(';');
}

void append_escape(std::string& out, char c) {
    switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        default: out.append(replacement_character); break;  // NUL
    }
}

// Writes `text` with the ASCII characters in `special` escaped, an ill-formed UTF-8 sequence as
// U+FFFD (the parser can leave one behind: it wraps a numeric reference with very many digits
// around to a bogus byte) and, when `references` is set, the characters above as numeric
// references.
void append_replacing(std::string& out, std::string_view text, std::string_view special, bool references) {
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t here = pos;
        char32_t c = static_cast<unsigned char>(text[pos]);
        bool ill_formed = false;
        if (c < 0x80) {
            ++pos;
        } else {
            c = core::next_code_point(text, pos);
            ill_formed = c == 0xFFFD && text.substr(here, pos - here) != replacement_character;
        }
        const bool escaped = c < 0x80 && special.find(static_cast<char>(c)) != std::string_view::npos;
        if (!escaped && !ill_formed && !(references && needs_reference(c))) continue;
        out.append(text.substr(start, here - start));
        if (escaped) {
            append_escape(out, static_cast<char>(c));
        } else if (ill_formed) {
            out.append(replacement_character);
        } else {
            append_reference(out, c);
        }
        start = pos;
    }
    out.append(text.substr(start));
}

constexpr std::string_view text_special("&<>\0", 4);
constexpr std::string_view attribute_special("&\"<>\0", 5);

}  // namespace

void append_escaped_text(std::string& out, std::string_view text) {
    append_replacing(out, text, text_special, false);
}

void append_escaped_attribute(std::string& out, std::string_view value) {
    append_replacing(out, value, attribute_special, false);
}

void append_serialised_text(std::string& out, std::string_view text) {
    append_replacing(out, text, text_special, true);
}

void append_serialised_attribute(std::string& out, std::string_view value) {
    append_replacing(out, value, attribute_special, true);
}

void append_raw_text(std::string& out, std::string_view text) {
    append_replacing(out, text, std::string_view("\0", 1), false);
}

}  // namespace ombrelin::render
