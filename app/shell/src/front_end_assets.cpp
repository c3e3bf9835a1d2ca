/*
 * Serves lookups into the front-end asset tables: a binary search for a file by its path, and a
 * linear scan for the inline script hashes listed for a page.
 */
#include "app_shell/front_end_assets.hpp"

#include <algorithm>

namespace ombrelin::app {

const AssetEntry* find_asset(const FrontEndAssets& assets, std::string_view path) {
    // The binary search needs the table sorted by path. An entry that is merely the first one not
    // below the path is turned into null unless it matches exactly.
    const auto found = std::lower_bound(assets.table.begin(), assets.table.end(), path,
                                        [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
    if (found == assets.table.end() || found->path != path) return nullptr;
    return &*found;
}

std::span<const std::string_view> inline_hashes_of(const FrontEndAssets& assets, std::string_view page) {
    for (const auto& entry : assets.inline_script_hashes) {
        if (entry.page == page) return entry.hashes;
    }
    return {};
}

}  // namespace ombrelin::app
