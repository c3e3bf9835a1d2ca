/*
 * Turns a request path into a response from the embedded front end: find_asset looks the path up,
 * brotli_decompress restores the body to the size recorded beside it, content_type_of picks the
 * type from the extension, and HTML pages alone get the policy that effective_policy builds. A
 * path with no entry returns the ServedAsset as default-constructed, while a body that fails to
 * decompress returns status 500 with no body.
 */
#include "app_shell/asset_serving.hpp"

#include "app_shell/content_policy.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace ombrelin::app {

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size) {
    // The buffer is sized to exactly the recorded size, so a stream that decodes to more is not a
    // success, and one that decodes to less is caught by the size comparison.
    std::string out(size, '\0');
    std::size_t out_size = size;
    const auto result = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                                &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != size) {
        return std::unexpected(std::string("embedded asset does not decompress to its recorded size"));
    }
    return out;
}

// Matches by suffix only and with case, first entry first: "assets/index.css" gives "text/css;
// charset=utf-8", while "app.JS" or a path with no known extension gives application/octet-stream.
std::string_view content_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    for (const auto& [extension, type] : types) {
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

ServedAsset serve_asset(const FrontEndAssets& assets, std::string_view configured_policy, std::string_view path) {
    ServedAsset served;
    const AssetEntry* entry = find_asset(assets, path);
    if (entry == nullptr) return served;
    auto body = brotli_decompress(entry->compressed, entry->size);
    if (!body) {
        served.status = 500;
        return served;
    }
    served.status = 200;
    served.content_type = content_type_of(path);
    served.body = std::move(*body);
    // The path goes to effective_policy as well, so that page's own inline script hashes join the
    // policy.
    if (path.ends_with(".html")) served.policy = effective_policy(configured_policy, assets, path);
    return served;
}

}  // namespace ombrelin::app
