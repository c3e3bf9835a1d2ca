/*
 * Keeps an account's folders in the folders table. It inserts or renames folders by path, deletes
 * folders outside a kept set, and records, reads and clears each folder's sync state (uidvalidity,
 * uidnext, highest modseq). It lists folders with unread and total counts, ordered by role and
 * then by case-folded path. Deleting a folder's messages or the folder itself first removes the
 * matching messages_fts rows, through a subquery on messages, so it must run while those message
 * rows still exist.
 */
#include "mail_store/folders.hpp"

#include "account_id.hpp"

#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include "mail_core/unicode.hpp"

#include <algorithm>
#include <array>

namespace ombrelin::store {

namespace {

constexpr std::string_view delete_folder_fts =
    "DELETE FROM messages_fts WHERE rowid IN (SELECT id FROM messages WHERE folder_id=?1)";

// The rank is the role's index in `order`, so inbox gives 0 and trash 7; a role missing from the
// array gives 9, the array's size, and sorts after other.
int role_rank(core::FolderRole role) {
    using enum core::FolderRole;
    constexpr std::array order{inbox, flagged, drafts, sent, archive, all, junk, trash, other};
    return static_cast<int>(std::find(order.begin(), order.end(), role) - order.begin());
}

struct SortKey {
    int rank;
    std::string path;
};

// Paths are compared case-folded, so "Archive/2" and "archive/1" of the same role order as
// "archive/1" < "archive/2".
SortKey sort_key(const Folder& folder) { return {role_rank(folder.role), core::to_lower_full(folder.path)}; }

bool key_order(const SortKey& left, const SortKey& right) {
    if (left.rank != right.rank) return left.rank < right.rank;
    return left.path < right.path;
}

// The column keeps the 64 bits of an unsigned value as a signed integer.
std::optional<std::uint64_t> stored_modseq(Row& row, int column) {
    // The cast keeps the bits, so a stored -1 reads back as 18446744073709551615.
    return row.optional_int64(column).transform([](std::int64_t bits) { return static_cast<std::uint64_t>(bits); });
}

}  // namespace

// Uses the same key as list_folders, so callers that sort folders themselves get the listed order.
bool folder_order(const Folder& left, const Folder& right) { return key_order(sort_key(left), sort_key(right)); }

std::expected<std::int64_t, StoreError> upsert_folder(Connection& connection, const core::AccountId& account,
                                                      std::string_view path, std::string_view name,
                                                      core::FolderRole role) {
    // On a conflict the existing row keeps its id and sync columns; only name and role change, and
    // RETURNING gives that same id.
    return query_int64(connection, Prepare::once,
                       "INSERT INTO folders (account_id, path, name, role) VALUES (?1, ?2, ?3, ?4) "
                       "ON CONFLICT(account_id, path) DO UPDATE SET name=excluded.name, role=excluded.role "
                       "RETURNING id",
                       core::to_string(account), path, name, core::to_string(role));
}

std::expected<std::uint64_t, StoreError> prune_folders(Connection& connection, const core::AccountId& account,
                                                       std::span<const std::int64_t> keep) {
    return in_transaction(connection, [&]() -> std::expected<std::uint64_t, StoreError> {
        // All ids are collected before any delete, so the select is not stepped while rows of its
        // own table are removed.
        auto select = bound_statement(connection, Prepare::once, "SELECT id FROM folders WHERE account_id = ?1",
                                      core::to_string(account));
        if (!select) return std::unexpected(std::move(select.error()));
        std::vector<std::int64_t> ids;
        auto listed = for_each_row(*select, [&](Row& row) -> std::expected<void, StoreError> {
            ids.push_back(row.int64(0));
            // The row's readers record a failure instead of returning it, so the error is checked
            // after the value is taken.
            if (row.error()) return std::unexpected(*row.error());
            return {};
        });
        if (!listed) return std::unexpected(std::move(listed.error()));

        std::uint64_t removed = 0;
        for (const std::int64_t id : ids) {
            // A linear search of `keep` per folder; an empty `keep` deletes every folder of the
            // account.
            if (std::find(keep.begin(), keep.end(), id) != keep.end()) continue;
            if (auto done = execute(connection, Prepare::once, delete_folder_fts, id); !done) {
                return std::unexpected(std::move(done.error()));
            }
            if (auto done = execute(connection, Prepare::once, "DELETE FROM folders WHERE id = ?1", id); !done) {
                return std::unexpected(std::move(done.error()));
            }
            // changes() covers only the last statement, the folders delete, so each folder adds 0
            // or 1 and the full-text deletes are not counted.
            removed += static_cast<std::uint64_t>(connection.changes());
        }
        return removed;
    });
}

std::expected<void, StoreError> set_folder_sync_state(Connection& connection, std::int64_t folder_id,
                                                      std::uint32_t uidvalidity, std::uint32_t uidnext,
                                                      std::optional<std::int64_t> highest_modseq) {
    // last_sync_at is taken from the database clock in UTC, and an empty highest_modseq stores
    // NULL.
    return execute(connection, Prepare::once,
                   "UPDATE folders SET uidvalidity=?2, uidnext=?3, highest_modseq=?4, "
                   "last_sync_at=strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id=?1",
                   folder_id, uidvalidity, uidnext, highest_modseq);
}

std::expected<std::vector<Folder>, StoreError> list_folders(Connection& connection, const core::AccountId& account) {
    auto statement = bound_statement(
        connection, Prepare::once,
        // One count per folder, each from a narrow index: grouping a join of every message would
        // sort all of the account's messages first.
        "SELECT f.id, f.path, f.name, f.role, f.uidvalidity, f.uidnext, f.highest_modseq, "
        "(SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id AND m.flags & 1 = 0), "
        "(SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id) "
        "FROM folders f WHERE f.account_id = ?1 ORDER BY f.id",
        core::to_string(account));
    if (!statement) return std::unexpected(std::move(statement.error()));

    std::vector<std::pair<SortKey, Folder>> keyed;
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        Folder folder{
            .id = row.int64(0),
            .account_id = account,
            .path = row.text(1),
            .name = row.text(2),
            .role = core::folder_role_from_name(row.text(3)),
            .uidvalidity = row.optional_uint32(4),
            .uidnext = row.optional_uint32(5),
            .highest_modseq = stored_modseq(row, 6),
            .unread = row.uint32(7),
            .total = row.uint32(8),
        };
        if (row.error()) return std::unexpected(*row.error());
        // Keys are built once per folder, so the case folding is not repeated for every
        // comparison.
        SortKey key = sort_key(folder);
        keyed.emplace_back(std::move(key), std::move(folder));
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));

    // Rows arrive by ascending id, and the stable sort keeps that order between equal keys, such
    // as "INBOX" and "Inbox" of the same role.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return key_order(left.first, right.first); });
    std::vector<Folder> folders;
    folders.reserve(keyed.size());
    for (auto& [key, folder] : keyed) folders.push_back(std::move(folder));
    return folders;
}

std::expected<void, StoreError> reset_folder(Connection& connection, std::int64_t folder_id) {
    // The full-text rows go first: their subquery finds them through the messages that the next
    // statement deletes.
    if (auto done = execute(connection, Prepare::once, delete_folder_fts, folder_id); !done) return done;
    if (auto done = execute(connection, Prepare::once, "DELETE FROM messages WHERE folder_id=?1", folder_id); !done) {
        return done;
    }
    // Clearing the sync state along with the messages leaves the folder as if it had never been
    // synced.
    return execute(connection, Prepare::once,
                   "UPDATE folders SET uidvalidity=NULL, uidnext=NULL, highest_modseq=NULL WHERE id=?1", folder_id);
}

std::expected<std::optional<FolderSyncState>, StoreError> load_folder_sync_state(Connection& connection,
                                                                                 std::int64_t folder_id) {
    auto statement = bound_statement(connection, Prepare::once,
                                     "SELECT uidvalidity, uidnext, highest_modseq FROM folders WHERE id=?1", folder_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    // The optional result stays empty when no folder has this id.
    return first_row(*statement, [](Row& row) {
        return FolderSyncState{.uidvalidity = row.optional_uint32(0),
                               .uidnext = row.optional_uint32(1),
                               .highest_modseq = stored_modseq(row, 2)};
    });
}

std::expected<FolderRef, StoreError> load_folder_ref(Connection& connection, std::int64_t folder_id) {
    auto statement =
        bound_statement(connection, Prepare::once, "SELECT account_id, path, role FROM folders WHERE id=?1", folder_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_one<FolderRef>(*statement, [](Row& row) -> std::expected<FolderRef, StoreError> {
        auto account = read_account_id(row, 0);
        // A stored account id that cannot be read fails the whole lookup.
        if (!account) return std::unexpected(std::move(account.error()));
        FolderRef ref{.account_id = *account, .path = row.text(1), .role = core::folder_role_from_name(row.text(2))};
        if (row.error()) return std::unexpected(*row.error());
        return ref;
    });
}

}  // namespace ombrelin::store
