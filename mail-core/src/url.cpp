/*
 * Percent-encodes values so that only unreserved characters stay literal, and splits a URL into
 * scheme, host, port and path through libcurl's URL API. split_url asks curl for the scheme's
 * default port when none is written, and an empty path becomes "/". If any of the four parts is
 * missing, or the port does not parse as a number, there is no result. The curl handle is released
 * on every path after it has been created.
 */
#include "mail_core/url.hpp"

#include <curl/curl.h>

#include <charconv>

namespace ombrelin::core {

std::string percent_encode_value(std::string_view value) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            // Each other byte becomes '%' and two uppercase hex digits. Example: a space gives
            // "%20", and UTF-8 "é" (C3 A9) gives "%C3%A9".
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::optional<UrlParts> split_url(std::string_view url) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return std::nullopt;
    // curl_url_set takes a NUL-terminated string, and a string_view carries no terminator.
    const std::string text(url);
    std::optional<UrlParts> parts;
    if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        const auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
            char* value = nullptr;
            if (curl_url_get(handle, which, &value, flags) != CURLUE_OK) return std::nullopt;
            std::string copy(value);
            // The value is owned by curl, so it is copied first and then freed with curl_free.
            curl_free(value);
            return copy;
        };
        auto scheme = part(CURLUPART_SCHEME, 0);
        auto host = part(CURLUPART_HOST, 0);
        auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        auto path = part(CURLUPART_PATH, 0);
        unsigned number = 0;
        if (scheme && host && port && path &&
            std::from_chars(port->data(), port->data() + port->size(), number).ec == std::errc()) {
            parts = UrlParts{std::move(*scheme), std::move(*host), number, path->empty() ? "/" : std::move(*path)};
        }
    }
    // This runs whether or not parsing succeeded, so the handle never leaks after creation.
    curl_url_cleanup(handle);
    return parts;
}

}  // namespace ombrelin::core
