/*
 * Turns a folder's UID set into an ascending vector, then compares such vectors by linear merges.
 * Difference and intersection expect both inputs ascending, and newest_first reads an ascending
 * vector from its end to take the highest UIDs.
 */
#include "uid_sets.hpp"

#include <algorithm>
#include <iterator>

namespace ombrelin::sync {

std::vector<std::uint32_t> sorted_uids(const std::unordered_set<std::uint32_t>& uids) {
    std::vector<std::uint32_t> sorted(uids.begin(), uids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::vector<std::uint32_t> uids_missing_from(const std::vector<std::uint32_t>& uids,
                                             const std::vector<std::uint32_t>& other) {
    std::vector<std::uint32_t> missing;
    // std::set_difference walks both ranges once and expects each ascending; for example, {1,3,5}
    // minus {3,4} gives {1,5}.
    std::set_difference(uids.begin(), uids.end(), other.begin(), other.end(), std::back_inserter(missing));
    return missing;
}

std::vector<std::uint32_t> uids_in_both(const std::vector<std::uint32_t>& left, const std::vector<std::uint32_t>& right) {
    std::vector<std::uint32_t> both;
    std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(both));
    return both;
}

std::vector<std::uint32_t> newest_first(const std::vector<std::uint32_t>& ascending, std::size_t limit) {
    const std::size_t count = std::min(limit, ascending.size());
    // count clamps limit to the size, so the reverse range never runs past the front. For example,
    // {4,7,9} with limit 2 gives {9,7}, and limit 0 gives an empty vector.
    return std::vector<std::uint32_t>(ascending.rbegin(), ascending.rbegin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace ombrelin::sync
