/*
 * Encodes and decodes standard padded Base64 with OpenSSL's block functions. The decoder checks
 * the text itself first, then removes the padding bytes from the length OpenSSL reports.
 */
#include "base64.hpp"

#include <openssl/evp.h>

namespace ombrelin::proto::imap {

std::string base64_encode(std::string_view bytes) {
    // There are four characters for every started group of three bytes, padding included. Five
    // bytes need 4*((5+2)/3) = 8.
    std::string result(4 * ((bytes.size() + 2) / 3), '\0');
    auto written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(result.data()),
                                   reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    result.resize(static_cast<std::size_t>(written));
    return result;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        // "=" may stand only in the last two places, and one in the second-to-last place must be
        // followed by another. "QQ==" passes; "QQ=A" does not.
        bool padding = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!alphabet && !padding) return std::nullopt;
    }
    std::string result(3 * text.size() / 4, '\0');
    auto written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(result.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts three bytes for every four characters, padding included, so the
    // padding count is subtracted. For "QQ==", 3 - 2 = 1 byte.
    auto padding = text.ends_with("==") ? 2u : text.ends_with("=") ? 1u : 0u;
    result.resize(static_cast<std::size_t>(written) - padding);
    return result;
}

}  // namespace ombrelin::proto::imap
