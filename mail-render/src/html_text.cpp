#include "html_text.hpp"

namespace ombrelin::render {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// How many bytes at `pos` form a character that the parser, reading it as it stands in markup,
// would not give back unchanged: a carriage return (read as a line feed), a control character
// other than tab, line feed and form feed, or a noncharacter (both read as U+FFFD). A character
// reference in the source puts such characters into the tree, so the serialiser meets them.
// 0 for any other character. The text is valid UTF-8.
std::size_t unreadable_length(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) -> unsigned char {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0xff;
    };
    const unsigned char first = byte(0);
    if (first < 0x20) return first == '\t' || first == '\n' || first == '\f' ? 0 : 1;
    if (first == 0x7f) return 1;
    if (first == 0xc2) return byte(1) >= 0x80 && byte(1) < 0xa0 ? 2 : 0;  // U+0080..U+009F
    if (first == 0xef && byte(1) == 0xb7) return byte(2) >= 0x90 && byte(2) <= 0xaf ? 3 : 0;  // U+FDD0..U+FDEF
    if (first == 0xef && byte(1) == 0xbf) return byte(2) == 0xbe || byte(2) == 0xbf ? 3 : 0;  // U+FFFE, U+FFFF
    if (first >= 0xf0 && first <= 0xf4) {  // U+xFFFE, U+xFFFF of the planes above
        return (byte(1) & 0x0f) == 0x0f && byte(2) == 0xbf && (byte(3) == 0xbe || byte(3) == 0xbf) ? 4 : 0;
    }
    return 0;
}

bool may_be_unreadable(unsigned char c) { return c < 0x20 || c == 0x7f || c == 0xc2 || c == 0xef || c >= 0xf0; }

// Escapes the ASCII characters in `special` ('\0' as U+FFFD); with `readable`, also the
// characters of unreadable_length, so that parsing the output gives the same text back.
void append_replacing(std::string& out, std::string_view text, std::string_view special, bool readable) {
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        std::size_t length = 0;
        if (special.find(static_cast<char>(c)) != std::string_view::npos) {
            length = 1;
        } else if (readable && may_be_unreadable(c)) {
            length = unreadable_length(text, pos);
        }
        if (length == 0) {
            ++pos;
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
        pos += length;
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
