#pragma once
// A large, realistic store for the benchmarks: two accounts, about 25 folders, an inbox of 100,000
// messages, reply chains, 30 % unread, 5 % flagged, tags, 20,000 address-book rows, bodies for a
// quarter of the messages, German and English words with diacritics. Deterministic: the same
// seed gives the same file.

#include "mail_store/connection.hpp"

#include "mail_core/uuid.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrelin::store::bench {

struct GeneratedStore {
    std::filesystem::path path;
    std::vector<core::AccountId> accounts;
    std::int64_t big_inbox = 0;    // the folder of 100,000 messages
    std::int64_t big_tag = 0;      // the tag on about 10,000 messages
    std::int64_t small_tag = 0;    // a tag on about 600 messages
};

// Words the generator writes and the benchmarks search for.
inline constexpr const char* rare_word = "Quittungsbeleg";   // in about 40 messages
inline constexpr const char* common_word = "bitte";          // in about half of them

// Creates the file when it does not exist yet (or was made by another generator version) and
// returns its description; `messages` is the total number of messages.
GeneratedStore generated_store(const std::filesystem::path& folder, std::uint32_t messages = 200000);

}  // namespace ombrelin::store::bench
