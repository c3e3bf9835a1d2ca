#include "html_text.hpp"

#include "mail_core/unicode.hpp"

#include <array>
#include <cstdint>

namespace ombrelin::render {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Written raw, the next parse would give these back changed: a CR becomes a line feed, the other
// controls and the noncharacters become U+FFFD. A numeric reference gives each back unchanged,
// except the C1 codes that name a Windows-1252 character (U+0085 reads back as U+2026); the
// parser maps those references the same way and replaces raw C1 characters, so no parsed text
// holds one of them.
constexpr bool needs_reference(char32_t c) {
    return (c > 0 && c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// What a byte can ask of a writer; each form of writing handles some of these kinds.
enum ByteKind : unsigned {
    markup = 1,      // '&', '<', '>'
    quote = 2,       // '"'
    nul = 4,
    control = 8,     // an ASCII character that needs a reference
    non_ascii = 16,  // starts a character that may need a reference, or an ill-formed sequence
};

constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (char32_t b = 1; b < 0x80; ++b) {
        if (needs_reference(b)) kinds[b] = control;
    }
    kinds['&'] = kinds['<'] = kinds['>'] = markup;
    kinds['"'] = quote;
    kinds[0] = nul;
    for (std::size_t b = 0x80; b < kinds.size(); ++b) kinds[b] = non_ascii;
    return kinds;
}();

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

// Writes `text` with the bytes of the given kinds replaced: markup characters and quotes as
// references, NUL as U+FFFD, characters that need it as numeric references (only when `control`
// is among the kinds), and always an ill-formed UTF-8 sequence as U+FFFD (the parser can leave
// one behind: it wraps a numeric reference with very many digits around to a bogus byte).
void append_replacing(std::string& out, std::string_view text, unsigned kinds) {
    const bool references = (kinds & control) != 0;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t here = pos;
        const char byte = text[pos];
        const unsigned kind = byte_kinds[static_cast<unsigned char>(byte)] & kinds;
        if (kind == 0) {
            ++pos;
            continue;
        }
        if (kind == non_ascii) {
            const char32_t c = core::next_code_point(text, pos);
            const bool ill_formed = c == 0xFFFD && text.substr(here, pos - here) != replacement_character;
            if (!ill_formed && !(references && needs_reference(c))) continue;
            out.append(text.substr(start, here - start));
            if (ill_formed) {
                out.append(replacement_character);
            } else {
                append_reference(out, c);
            }
        } else {
            ++pos;
            out.append(text.substr(start, here - start));
            if (kind == control) {
                append_reference(out, static_cast<unsigned char>(byte));
            } else {
                append_escape(out, byte);
            }
        }
        start = pos;
    }
    out.append(text.substr(start));
}

constexpr unsigned text_kinds = markup | nul | non_ascii;
constexpr unsigned attribute_kinds = markup | quote | nul | non_ascii;

}  // namespace

void append_escaped_text(std::string& out, std::string_view text) { append_replacing(out, text, text_kinds); }

void append_escaped_attribute(std::string& out, std::string_view value) {
    append_replacing(out, value, attribute_kinds);
}

void append_serialised_text(std::string& out, std::string_view text) {
    append_replacing(out, text, text_kinds | control);
}

void append_serialised_attribute(std::string& out, std::string_view value) {
    append_replacing(out, value, attribute_kinds | control);
}

void append_raw_text(std::string& out, std::string_view text) { append_replacing(out, text, nul | non_ascii); }

}  // namespace ombrelin::render
