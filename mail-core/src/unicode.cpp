/*
 * UTF-8 helpers: decoding and encoding code points, checking and repairing text, trimming white
 * space, lowering case and removing bidi controls. sequence_length is the one checker that
 * next_code_point, is_valid_utf8 and to_valid_utf8 share. It accepts only shortest forms, no
 * surrogates and nothing above U+10FFFF. For an ill-formed sequence it reports the maximal
 * subpart, so each bad run becomes a single U+FFFD. Properties of non-ASCII characters and full
 * lowering come from ICU, and the trimming functions return views into their input.
 */
#include "mail_core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <cstdint>
#include <cstring>

namespace ombrelin::core {

namespace {

constexpr char32_t replacement = 0xFFFD;

unsigned char byte_at(std::string_view text, std::size_t pos) {
    return static_cast<unsigned char>(text[pos]);
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence at pos, or 0 when ill-formed; `subpart` receives the length
// of the maximal subpart to skip in that case (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t pos, std::size_t& subpart) {
    // Precondition: pos < text.size(). Every caller checks this before calling.
    const unsigned char lead = byte_at(text, pos);
    subpart = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms. 0x80-0xBF
    // and 0xF5-0xFF fall to the else branch and are never lead bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // E0 needs a second byte of at least A0, which refuses overlong three-byte forms. ED
        // allows at most 9F, which refuses the surrogates U+D800-U+DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        // F0 needs at least 90, which refuses overlong four-byte forms. F4 allows at most 8F,
        // which keeps the value at or below U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end of the text is ill-formed, and subpart keeps the length of
        // its valid beginning.
        if (pos + i >= text.size()) return 0;
        const unsigned char byte = byte_at(text, pos + i);
        const unsigned char lo = (i == 1) ? low : static_cast<unsigned char>(0x80);
        const unsigned char hi = (i == 1) ? high : static_cast<unsigned char>(0xBF);
        if (byte < lo || byte > hi) return 0;
        // Example: E2 82 41 stops at the third byte with subpart 2. E2 82 becomes one U+FFFD, and
        // 41 is read next as its own character.
        subpart = i + 1;
    }
    return need + 1;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    std::size_t subpart = 1;
    const std::size_t length = sequence_length(text, pos, subpart);
    if (length == 0) {
        pos += subpart;
        return replacement;
    }
    const unsigned char lead = byte_at(text, pos);
    char32_t code_point = 0;
    if (length == 1) {
        code_point = lead;
    } else {
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. Example: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        code_point = lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code_point = (code_point << 6) | (byte_at(text, pos + i) & 0x3Fu);
        }
    }
    pos += length;
    return code_point;
}

void append_utf8(std::string& out, char32_t cp) {
    // Values past U+10FFFF and surrogates are written as U+FFFD, so the output is always valid
    // UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII, most of most texts, go eight bytes at a time.
        while (text.size() - pos >= sizeof(std::uint64_t)) {
            std::uint64_t block = 0;
            // memcpy reads the eight bytes without needing aligned memory. The mask finds any byte
            // with its high bit set, and such a byte ends the fast path at that block.
            std::memcpy(&block, text.data() + pos, sizeof block);
            if ((block & 0x8080808080808080ULL) != 0) break;
            pos += sizeof block;
        }
        if (pos == text.size()) break;
        std::size_t subpart = 1;
        const std::size_t length = sequence_length(text, pos, subpart);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    // Valid text is copied unchanged, and only invalid text pays for the byte-by-byte rebuild.
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // The extra 8 bytes leave room for a few replacements, since each U+FFFD takes three bytes
    // where a bad run may have been one.
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t subpart = 1;
        const std::size_t length = sequence_length(text, pos, subpart);
        if (length == 0) {
            append_utf8(out, replacement);
            // The whole maximal subpart is skipped, which gives one replacement per bad run, not
            // one per byte.
            pos += subpart;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

bool is_white_space(char32_t code_point) {
    // ASCII answered here: most text is ASCII, and the property lookup is the costly part.
    if (code_point < 0x80) return code_point == ' ' || (code_point >= '\t' && code_point <= '\r');
    // Outside ASCII, the answer is ICU's White_Space property, which includes U+00A0, U+3000 and
    // U+2029.
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphanumeric(char32_t code_point) {
    const auto cp = static_cast<UChar32>(code_point);
    const auto category = u_charType(cp);
    // Alphabetic characters count, and so do digits, letter numbers (such as Roman numerals) and
    // other numbers (such as superscripts).
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) != 0 || category == U_DECIMAL_DIGIT_NUMBER ||
           category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

namespace {

// Whether the code point at `pos` is white space; advances `pos` past it. ASCII is decided
// without the property lookup.
bool white_space_at(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        // An ASCII byte is always a whole character, so one step is enough. This matches
        // is_white_space for space and tab through carriage return.
        ++pos;
        return byte == ' ' || (byte >= '\t' && byte <= '\r');
    }
    return is_white_space(next_code_point(text, pos));
}

}  // namespace

std::string_view trim_white_space_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        // The step uses a copy of pos, so pos stays at the start of the first character that is
        // not white space.
        if (!white_space_at(text, next)) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_white_space(std::string_view text) {
    text = trim_white_space_start(text);
    // Trailing ASCII is looked at from the end, since an ASCII byte is always a character of its
    // own; long texts then need no walk through all of their characters.
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
        if (!is_white_space(static_cast<unsigned char>(text.back()))) return text;
        text.remove_suffix(1);
    }
    // Else walk forward remembering where the last non-space character ended.
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // end is moved just past each character that is not white space, so trailing white space
        // of any kind is left out. Example: "ab" followed by U+3000 gives end 2.
        if (!white_space_at(text, pos)) end = pos;
    }
    return text.substr(0, end);
}

std::string to_lower_full(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only A-Z change. Bytes at 0x80 and above are left alone, so UTF-8 sequences stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Each byte that is not a continuation starts a character, so valid UTF-8 gives its code
        // point count.
        if (!is_continuation(static_cast<unsigned char>(c))) ++count;
    }
    return count;
}

bool is_bidi_control(char32_t code_point) {
    // U+202A-U+202E are the embedding and override controls, and U+2066-U+2069 are the isolates.
    return (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string without_bidi_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // The original bytes are copied. An ill-formed byte decodes to U+FFFD, which is not a bidi
        // control, so it is kept as it was.
        if (!is_bidi_control(next_code_point(text, pos))) out.append(text.substr(start, pos - start));
    }
    return out;
}

}  // namespace ombrelin::core
