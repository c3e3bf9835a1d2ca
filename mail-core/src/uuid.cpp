/*
 * Creates random version-4 UUIDs and reads and writes their text forms. parse_uuid picks the form
 * by length: 32 bare hex digits, 36 hyphenated, 38 in braces, 45 with "urn:uuid:" in front. The
 * last two pass the inner 36 characters to from_hyphenated along with an offset, so error
 * positions count from the start of the whole input. from_hyphenated checks the 8-4-4-4-12
 * grouping, then joins the digits for from_bare_hex, which packs two digits into each byte.
 * to_string always writes the lowercase hyphenated form.
 */
#include "mail_core/uuid.hpp"

#include "mail_core/unicode.hpp"

#include <openssl/rand.h>

#include <cstdlib>
#include <cstdio>

namespace ombrelin::core {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
// Digits per hyphenated group; they add up to 32.
constexpr std::array<std::size_t, 5> group_lengths{8, 4, 4, 4, 12};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Names the whole character at `pos` (a byte that begins no valid UTF-8 sequence as U+FFFD), so
// that the message stays valid UTF-8.
std::string describe_char(std::string_view text, std::size_t pos) {
    std::string found;
    std::size_t end = pos;
    append_utf8(found, next_code_point(text, end));
    // The reported position is 1-based and counts bytes of the original text.
    return "invalid character: expected a hexadecimal digit or `-`, found `" + found + "` at " +
           std::to_string(pos + 1);
}

std::expected<Uuid, std::string> from_bare_hex(std::string_view digits, std::string_view original,
                                               std::size_t offset) {
    Uuid id;
    for (std::size_t i = 0; i < 32; ++i) {
        // Precondition: digits holds at least 32 characters. The length checks in parse_uuid and
        // from_hyphenated ensure this.
        const int value = hex_value(digits[i]);
        if (value < 0) return std::unexpected(describe_char(original, offset + i));
        // Example: "4f" gives 0x4 and then (0x4 << 4) | 0xF = 0x4F. After two digits, the 8-bit
        // cast has shifted out whatever the byte held before.
        id.bytes[i / 2] = static_cast<std::uint8_t>((id.bytes[i / 2] << 4) | value);
    }
    return id;
}

std::expected<Uuid, std::string> from_hyphenated(std::string_view text, std::string_view original,
                                                 std::size_t offset) {
    std::string digits;
    std::size_t group = 0;
    std::size_t group_length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            // group >= 4 means a fifth hyphen. std::min keeps the index inside group_lengths when
            // the error message is built.
            if (group >= 4 || group_length != group_lengths[group]) {
                return std::unexpected("invalid group length in group " + std::to_string(group + 1) +
                                       ": expected " + std::to_string(group_lengths[std::min<std::size_t>(group, 4)]) +
                                       ", found " + std::to_string(group_length));
            }
            ++group;
            group_length = 0;
            continue;
        }
        // offset + i points at the same character in the original input, for example past the '{'
        // of the braced form.
        if (hex_value(c) < 0) return std::unexpected(describe_char(original, offset + i));
        digits += c;
        ++group_length;
    }
    if (group != 4) {
        return std::unexpected("invalid group count: expected 5, found " + std::to_string(group + 1));
    }
    if (group_length != group_lengths[4]) {
        return std::unexpected("invalid group length in group 5: expected 12, found " +
                               std::to_string(group_length));
    }
    // Every character here was already checked to be a hex digit, so this call does not fail on a
    // digit. The offset it gets only matters for that error.
    return from_bare_hex(digits, original, offset);
}

}  // namespace

Uuid new_id() {
    Uuid id;
    // RAND_bytes returns 1 only on success, so any other value is treated as a failure.
    if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
        std::fputs("the system's random source failed\n", stderr);
        // Ends the program instead of returning an id that is not random.
        std::abort();
    }
    // Sets the version nibble to 4 in byte 6 and the variant bits to 10 in byte 8, as a random
    // UUID requires.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::string to_string(const Uuid& id) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex_digits[id.bytes[i] >> 4];
        text += hex_digits[id.bytes[i] & 0x0F];
    }
    return text;
}

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
    constexpr std::string_view urn = "urn:uuid:";
    switch (text.size()) {
        case 32: return from_bare_hex(text, text, 0);
        case 36: return from_hyphenated(text, text, 0);
        case 38:
            if (text.front() == '{' && text.back() == '}') {
                return from_hyphenated(text.substr(1, 36), text, 1);
            }
            break;
        case 45:
            // The prefix (9 characters) plus 36 makes 45. The prefix is compared case-sensitively.
            if (text.substr(0, urn.size()) == urn) return from_hyphenated(text.substr(urn.size()), text, urn.size());
            break;
        default: break;
    }
    // Other lengths, and 38 or 45 characters without the right frame, all get this length message.
    return std::unexpected("invalid length: expected length 32 for simple format, found " +
                           std::to_string(text.size()));
}

}  // namespace ombrelin::core
