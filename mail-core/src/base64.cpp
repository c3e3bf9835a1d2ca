/*
 * Base64 encoding and decoding in the standard and URL-safe alphabets, with or without '='
 * padding, plus a line-wrapped encoder. Decoding looks each character up in a 256-entry table
 * built at compile time from the alphabet string. Encoding indexes the alphabet string directly.
 */
#include "mail_core/base64.hpp"

#include <array>
#include <cstdint>

namespace ombrelin::core {

namespace {

constexpr std::string_view standard_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::string_view characters_of(Base64Alphabet alphabet) {
    return alphabet == Base64Alphabet::standard ? standard_characters : url_characters;
}

// Real digit values run from 0 to 63, so 0xFF cannot collide with one.
constexpr std::uint8_t not_a_digit = 0xFF;

constexpr std::array<std::uint8_t, 256> values_of(std::string_view characters) {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_digit);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        values[static_cast<unsigned char>(characters[i])] = static_cast<std::uint8_t>(i);
    }
    return values;
}

constexpr auto standard_values = values_of(standard_characters);
constexpr auto url_values = values_of(url_characters);

// Positions past the end read as zero, so a last group of one or two bytes encodes as if zero
// bytes filled it.
std::uint32_t byte_at(std::string_view bytes, std::size_t i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0U;
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
    const std::string_view digits = characters_of(alphabet);
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make 24 bits, read out as four 6-bit digits. For "M" (0x4D) the group is
        // 0x4D0000, giving digits 19 and 16 ("TQ"), then "==" when padded, since only one byte was
        // available.
        const std::uint32_t group = byte_at(bytes, i) << 16 | byte_at(bytes, i + 1) << 8 | byte_at(bytes, i + 2);
        const std::size_t available = bytes.size() - i;
        out += digits[group >> 18 & 0x3F];
        out += digits[group >> 12 & 0x3F];
        if (available > 1) {
            out += digits[group >> 6 & 0x3F];
        } else if (padding == Base64Padding::padded) {
            out += '=';
        }
        if (available > 2) {
            out += digits[group & 0x3F];
        } else if (padding == Base64Padding::padded) {
            out += '=';
        }
    }
    return out;
}

// Encodes with base64_encode's default alphabet and padding, then joins pieces of line_length
// characters with CRLF, with none after the last piece: 100 digits at length 76 give 76, CRLF, 24.
std::string base64_encode_lines(std::string_view bytes, std::size_t line_length) {
    const std::string flat = base64_encode(bytes);
    std::string out;
    out.reserve(flat.size() + flat.size() / line_length * 2);
    for (std::size_t pos = 0; pos < flat.size(); pos += line_length) {
        if (pos > 0) out += "\r\n";
        out.append(flat, pos, line_length);
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet, Base64Padding padding) {
    if (padding == Base64Padding::padded) {
        // With padding the length must be a multiple of four. Then up to two trailing '=' are
        // removed, and any '=' left elsewhere fails later as a non-digit.
        if (text.size() % 4 != 0) return std::nullopt;
        // At most two "=", and only at the very end.
        std::size_t pad = 0;
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
        text.remove_suffix(pad);
    }
    // A single leftover digit carries only 6 bits, less than a byte, so no encoding produces this
    // length.
    if (text.size() % 4 == 1) return std::nullopt;
    const auto& values = alphabet == Base64Alphabet::standard ? standard_values : url_values;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const std::uint8_t value = values[static_cast<unsigned char>(c)];
        if (value == not_a_digit) return std::nullopt;
        // Each digit adds 6 bits, and a byte is taken once 8 are held. For "TQ": 19, then 19<<6|16
        // = 1232 with 12 held, which emits 1232>>4 = 77 ('M'). Bits left below the last byte are
        // dropped unchecked.
        bits = (bits << 6) | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return out;
}

}  // namespace ombrelin::core
