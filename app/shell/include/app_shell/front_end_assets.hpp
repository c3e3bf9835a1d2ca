#pragma once
// The front end carried inside the program: every file Brotli-compressed under its request path,
// with the content-security-policy sources that admit its scripts. The tables are generated at
// build time (embed_assets.mjs) and live for the whole run.

#include <cstddef>
#include <span>
#include <string_view>

namespace ombrelin::app {

struct AssetEntry {
    std::string_view path;        // "/index.html": absolute, forward slashes, no scheme or host
    std::string_view compressed;  // Brotli stream, window of 22 bits
    std::size_t size = 0;         // bytes after decompression
};

// The CSP sources ("'sha256-…'") of the inline scripts of one HTML page.
struct PageScriptHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

struct FrontEndAssets {
    std::span<const AssetEntry> table;  // sorted by path (byte order)
    std::span<const std::string_view> script_hashes;
    std::span<const PageScriptHashes> inline_script_hashes;
};

// The entry of exactly this path, or null.
const AssetEntry* find_asset(const FrontEndAssets& assets, std::string_view path);

// The inline-script hashes of one page; empty for a page without any.
std::span<const std::string_view> inline_hashes_of(const FrontEndAssets& assets, std::string_view page);

// The embedded front end of this program (generated; one per executable).
FrontEndAssets front_end_assets();

}  // namespace ombrelin::app
