#include "html_text.hpp"

#include "mail_core/unicode.hpp"

namespace ombrelin::render {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The character at `pos` as the serialiser sees it: its length in bytes, and whether it would not
// come back unchanged from parsing the output: a carriage return (read as a line feed), a control
// character other than tab, line feed and form feed, or a noncharacter (both read as U+FFFD),
// which a character reference in the source can put into the tree; or bytes that are no valid
// UTF-8 (the parser writes some references it cannot decode that way).
struct TreeCharacter {
    std::size_t length = 1;
    bool unreadable = false;
};

TreeCharacter tree_character(std::string_view text, std::size_t pos) {
    const auto first = static_cast<unsigned char>(text[pos]);
    if (first < 0x80) {
        return {.length = 1,
                .unreadable = (first < 0x20 && first != '\t' && first != '\n' && first != '\f') || first == 0x7f};
    }
    std::size_t end = pos;
    const char32_t code_point = core::next_code_point(text, end);
    const bool ill_formed = code_point == 0xFFFD && text.substr(pos, end - pos) != replacement_character;
    const bool noncharacter = (code_point >= 0xFDD0 && code_point <= 0xFDEF) || (code_point & 0xFFFE) == 0xFFFE;
    const bool control = code_point >= 0x80 && code_point < 0xa0;
    return {.length = end - pos, .unreadable = ill_formed || noncharacter || control};
}

// Escapes the ASCII characters in `special` ('\0' as U+FFFD); with `from_tree`, also the
// unreadable characters of tree_character, so that parsing the output gives the same text back.
void append_replacing(std::string& out, std::string_view text, std::string_view special, bool from_tree) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        TreeCharacter character;
        if (special.find(static_cast<char>(c)) != std::string_view::npos) {
            character.unreadable = true;
        } else if (from_tree && (c < 0x20 || c >= 0x7f)) {
            character = tree_character(text, pos);
        }
        if (!character.unreadable) {
            pos += character.length;
            continue;
        }
        out.append(text.substr(start, pos - start));
        switch (c) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&quot;"); break;
            case '\r': out.append("&#13;"); break;
            default: out.append(replacement_character); break;
        }
        pos += character.length;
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

void append_tree_text(std::string& out, std::string_view text) { append_replacing(out, text, text_special, true); }

void append_tree_attribute(std::string& out, std::string_view value) {
    append_replacing(out, value, attribute_special, true);
}

void append_raw_text(std::string& out, std::string_view text) {
    append_replacing(out, text, std::string_view("\0", 1), false);
}

}  // namespace ombrelin::render
