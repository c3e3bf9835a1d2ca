#pragma once
// Answers the web view's requests for the embedded front end.

#include "app_shell/front_end_assets.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::app {

struct ServedAsset {
    int status = 404;
    std::string content_type;
    std::string body;
    // The Content-Security-Policy header: set on HTML pages only.
    std::optional<std::string> policy;
};

// The answer to a request for `path` (the request's path alone, no query): the decompressed file
// with its content type, and on HTML pages the effective policy of that page; 404 for any path
// the table does not hold exactly.
ServedAsset serve_asset(const FrontEndAssets& assets, std::string_view configured_policy, std::string_view path);

// Decompresses one Brotli stream that must give exactly `size` bytes.
std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size);

// The content type sent for a file name, by its extension.
std::string_view content_type_of(std::string_view path);

}  // namespace ombrelin::app
