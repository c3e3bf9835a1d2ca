#pragma once
// Realistic stores for the benchmarks, the same for every run of a seed: accounts with their
// folders, messages in reply chains with their threads and full-text rows, and batches of new
// headers as a folder synchronisation brings them.

#include "mail_store/connection.hpp"
#include "mail_store/messages.hpp"

#include "mail_core/uuid.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrelin::store::bench {

struct StoreShape {
    std::uint64_t seed = 20240501;
    std::uint32_t accounts = 2;
    std::uint32_t folders = 25;          // over all accounts; the first of each account is its inbox
    std::uint32_t messages = 200'000;
    std::uint32_t largest_folder = 100'000;  // the first account's inbox; the rest spread over the others
};

struct GeneratedFolder {
    core::AccountId account;
    std::int64_t id = 0;
    std::uint32_t next_uid = 1;
};

struct GeneratedStore {
    std::vector<core::AccountId> accounts;
    std::vector<GeneratedFolder> folders;
    // Message-IDs of stored messages per account, for replies of new headers.
    std::vector<std::vector<std::string>> message_ids;
};

// Writes the shape into a store that open_store has just created.
GeneratedStore generate_store(Connection& connection, const StoreShape& shape);

// A batch of new headers for one folder: replies to stored messages, reply chains inside the
// batch (some replies before the message they answer) and new conversations.
std::vector<HeaderRecord> new_headers(const GeneratedStore& store, std::size_t folder, std::uint32_t count,
                                      std::uint64_t seed);

// A database file of the shape, generated once and kept at `cache`; returns what it holds.
GeneratedStore cached_store(const std::filesystem::path& cache, const StoreShape& shape);

}  // namespace ombrelin::store::bench
