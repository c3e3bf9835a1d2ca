/*
 * Decodes Windows-1252 bytes to UTF-8 one byte at a time. ASCII is copied as it is, 0x80-0x9F is
 * looked up in a 32-entry table, and 0xA0-0xFF becomes the code point of the same value. The same
 * table tells which bytes are undefined, because those entries hold their own byte value. Charset
 * names are compared with ASCII case ignored.
 */
#include "windows_1252.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>

#include <glib.h>

namespace ombrelin::core {
namespace {

// 0x80-0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> code_points_80_to_9f = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_undefined(unsigned char byte) {
    // An entry that equals its own byte marks an undefined byte. For example, 0x81 maps to 0x0081.
    // Bytes outside 0x80-0x9F are never undefined, and the range test also keeps the index inside
    // the table.
    return byte >= 0x80 && byte < 0xA0 && code_points_80_to_9f[byte - 0x80] == byte;
}

}  // namespace

std::string windows_1252_to_utf8(std::string_view bytes) {
    std::string text;
    // Each byte above 0x7F grows to two or three UTF-8 bytes, so 1.5 times the input size is only
    // an estimate; the string still grows past it when needed.
    text.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else if (byte < 0xA0) {
            append_utf8(text, code_points_80_to_9f[byte - 0x80]);
        } else {
            // 0xA0-0xFF map to the Latin-1 code point of the same value. For example, 0xE9 becomes
            // U+00E9, written as the UTF-8 bytes C3 A9.
            append_utf8(text, byte);
        }
    }
    return text;
}

bool has_undefined_windows_1252_byte(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return is_undefined(static_cast<unsigned char>(c)); });
}

bool is_windows_1252(const char* charset) {
    for (const char* name : {"windows-1252", "cp1252", "ms-ansi"}) {
        if (g_ascii_strcasecmp(charset, name) == 0) return true;
    }
    return false;
}

}  // namespace ombrelin::core
