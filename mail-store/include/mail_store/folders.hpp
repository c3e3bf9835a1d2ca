#pragma once
// The folder rows of the store, with their synchronisation state and counts.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include "mail_core/folder_role.hpp"
#include "mail_core/uuid.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

struct Folder {
    std::int64_t id = 0;
    core::AccountId account_id;
    std::string path;
    std::string name;
    core::FolderRole role = core::FolderRole::other;
    std::optional<std::uint32_t> uidvalidity;
    std::optional<std::uint32_t> uidnext;
    std::optional<std::uint64_t> highest_modseq;
    std::uint32_t unread = 0;  // messages whose seen bit is clear, deleted ones included
    std::uint32_t total = 0;
    friend bool operator==(const Folder&, const Folder&) = default;
};

// What the last synchronisation of a folder left: the server's UIDVALIDITY, UIDNEXT and
// HIGHESTMODSEQ.
struct FolderSyncState {
    std::optional<std::uint32_t> uidvalidity;
    std::optional<std::uint32_t> uidnext;
    std::optional<std::uint64_t> highest_modseq;
    friend bool operator==(const FolderSyncState&, const FolderSyncState&) = default;
};

struct FolderRef {
    core::AccountId account_id;
    std::string path;
    core::FolderRole role = core::FolderRole::other;
    friend bool operator==(const FolderRef&, const FolderRef&) = default;
};

// Display order: inbox, flagged, drafts, sent, archive, all, junk, trash, other; within a role by
// the path lower-cased with full Unicode rules, compared byte by byte.
bool folder_order(const Folder& left, const Folder& right);

// Inserts the folder or renames the one at the same path of the account; returns its id. An
// existing folder keeps its id, synchronisation state, keyword flag and messages.
std::expected<std::int64_t, StoreError> upsert_folder(Connection& connection, const core::AccountId& account,
                                                      std::string_view path, std::string_view name,
                                                      core::FolderRole role);

// Removes every folder of the account whose id is not kept, with its messages and their full-text
// rows, all or nothing; returns how many folders went.
std::expected<std::uint64_t, StoreError> prune_folders(Connection& connection, const core::AccountId& account,
                                                       std::span<const std::int64_t> keep);

// Records the state of a synchronisation and its time (the database's clock).
std::expected<void, StoreError> set_folder_sync_state(Connection& connection, std::int64_t folder_id,
                                                      std::uint32_t uidvalidity, std::uint32_t uidnext,
                                                      std::optional<std::int64_t> highest_modseq);

// The account's folders with their counts, in display order.
std::expected<std::vector<Folder>, StoreError> list_folders(Connection& connection, const core::AccountId& account);

// Empties a folder whose UIDVALIDITY changed: its messages and their full-text rows go and its
// synchronisation state is cleared (last, so a reset that stops early keeps the old state).
std::expected<void, StoreError> reset_folder(Connection& connection, std::int64_t folder_id);

// The folder's stored synchronisation state; none when there is no such folder.
std::expected<std::optional<FolderSyncState>, StoreError> load_folder_sync_state(Connection& connection,
                                                                                 std::int64_t folder_id);

// Where a folder lives; NotFound when there is no such folder.
std::expected<FolderRef, StoreError> load_folder_ref(Connection& connection, std::int64_t folder_id);

}  // namespace ombrelin::store
