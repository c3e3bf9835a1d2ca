/*
 * Encodes bytes as padded Base64, either as one line or wrapped into CR LF separated lines of a
 * fixed length for MIME.
 */
#include "compose_base64.hpp"

#include <cstdint>

namespace ombrelin::proto {

namespace {
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint32_t byte_at(std::string_view bytes, std::size_t i) {
    // Bytes past the end read as zero so the last group can be built whole; the padding below
    // replaces the characters they produce.
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0U;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group = byte_at(bytes, i) << 16 | byte_at(bytes, i + 1) << 8 | byte_at(bytes, i + 2);
        // Example: for 4 input bytes the second group has available 1, giving two alphabet
        // characters and "==".
        const std::size_t available = bytes.size() - i;
        out += alphabet[group >> 18 & 0x3F];
        out += alphabet[group >> 12 & 0x3F];
        out += available > 1 ? alphabet[group >> 6 & 0x3F] : '=';
        out += available > 2 ? alphabet[group & 0x3F] : '=';
    }
    return out;
}

std::string base64_encode_lines(std::string_view bytes, std::size_t line_length) {
    const std::string flat = base64_encode(bytes);
    std::string out;
    // The reserve covers the encoded text plus two bytes for each CR LF.
    out.reserve(flat.size() + flat.size() / line_length * 2);
    for (std::size_t pos = 0; pos < flat.size(); pos += line_length) {
        if (pos > 0) out += "\r\n";
        out.append(flat, pos, line_length);
    }
    return out;
}

}  // namespace ombrelin::proto
