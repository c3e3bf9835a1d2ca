#pragma once
// Account ids: random version-4 UUIDs, written as 36 lower-case hyphenated characters.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::core {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const Uuid&, const Uuid&) = default;
    // Byte by byte, spelled out because not every C++ library orders std::array with <=>.
    friend std::strong_ordering operator<=>(const Uuid& a, const Uuid& b) noexcept {
        for (std::size_t i = 0; i < a.bytes.size(); ++i) {
            if (const auto order = a.bytes[i] <=> b.bytes[i]; order != 0) return order;
        }
        return std::strong_ordering::equal;
    }
};

using AccountId = Uuid;

// A new random version-4 UUID (RFC 4122 variant) from the system's cryptographic random source.
Uuid new_id();

// The 36-character hyphenated form with lower-case hexadecimal digits.
std::string to_string(const Uuid& id);

// Accepts the hyphenated form, 32 bare hexadecimal digits, the form in braces and the
// "urn:uuid:" form, with hexadecimal letters in either case. The error is the parser's message.
std::expected<Uuid, std::string> parse_uuid(std::string_view text);

}  // namespace ombrelin::core
