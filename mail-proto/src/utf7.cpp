/*
 * Decodes IMAP mailbox names from modified UTF-7 into UTF-8. utf7_decode copies text outside
 * "&...-" runs unchanged, turns "&-" into "&", and passes every other run to decode_run.
 * decode_run maps characters through the modified base64 alphabet, where "," stands for "/", reads
 * the resulting bytes as big-endian UTF-16 and appends their UTF-8 form. A run that does not
 * decode, or an "&" with no closing "-", is kept exactly as written.
 */
#include <mail_proto/utf7.hpp>

#include <mail_core/unicode.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace ombrelin::proto {
namespace {

std::optional<unsigned> modified_base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    if (c == '+') return 62u;
    if (c == ',') return 63u;
    return std::nullopt;
}

// The UTF-8 text of one run (the characters between "&" and "-"), or none when undecodable.
std::optional<std::string> decode_run(std::string_view run) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int bit_count = 0;
    for (char c : run) {
        auto value = modified_base64_value(c);
        if (!value) return std::nullopt;
        // Six bits come in per character, and once eight are present the top eight leave as one
        // byte; only the remainder stays in bits, so it never holds more than 13 bits.
        bits = (bits << 6) | *value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            bits &= (1u << bit_count) - 1;
        }
    }
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Bytes pair up into UTF-16 units with the high byte first, so 0x00 then 0xE9 gives
        // U+00E9.
        char32_t unit = static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            char32_t low = static_cast<char32_t>(bytes[i + 2] << 8 | bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // A high surrogate needs a low one right after it: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            core::append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate with no high one before it makes the whole run undecodable.
            return std::nullopt;
        } else {
            core::append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace

std::string utf7_decode(std::string_view name) {
    std::string result;
    result.reserve(name.size());
    while (true) {
        auto ampersand = name.find('&');
        if (ampersand == std::string_view::npos) {
            result.append(name);
            return result;
        }
        result.append(name.substr(0, ampersand));
        auto dash = name.find('-', ampersand + 1);
        if (dash == std::string_view::npos) {
            result.append(name.substr(ampersand));
            return result;
        }
        auto run = name.substr(ampersand + 1, dash - ampersand - 1);
        // An empty run, "&-", stands for a literal ampersand.
        if (run.empty()) {
            result += '&';
        } else if (auto decoded = decode_run(run)) {
            result += *decoded;
        } else {
            // An undecodable run is copied back with its "&" and "-", so the name loses nothing.
            result.append(name.substr(ampersand, dash - ampersand + 1));
        }
        name.remove_prefix(dash + 1);
    }
}

}  // namespace ombrelin::proto
