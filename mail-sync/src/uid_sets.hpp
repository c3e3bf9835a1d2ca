#pragma once
// UID sets of a folder pass as sorted vectors, combined by merging.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace ombrelin::sync {

// Ascending, each UID once.
std::vector<std::uint32_t> sorted_uids(const std::unordered_set<std::uint32_t>& uids);

// The UIDs of `uids` that `other` lacks; both ascending, the result too.
std::vector<std::uint32_t> uids_missing_from(const std::vector<std::uint32_t>& uids,
                                             const std::vector<std::uint32_t>& other);

// The UIDs in both; both ascending, the result too.
std::vector<std::uint32_t> uids_in_both(const std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right);

// The `limit` highest of the ascending UIDs, highest first.
std::vector<std::uint32_t> newest_first(const std::vector<std::uint32_t>& ascending, std::size_t limit);

}  // namespace ombrelin::sync
