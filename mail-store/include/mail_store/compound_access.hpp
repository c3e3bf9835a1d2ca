#pragma once
// Store steps that do more than forward one call: the sidebar, local changes with their queued
// server actions, the outbox entry with its address-book harvest, and lookups of a record in a
// list read under the lock. Each compound runs its operations under one lock hold but in no common
// transaction: a failing step leaves the earlier steps' effects in place.

#include "mail_store/access.hpp"

#include "mail_core/account.hpp"
#include "mail_core/fetched_header.hpp"
#include "mail_core/folder_role.hpp"
#include "mail_core/remote_event.hpp"
#include "mail_core/scope.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

struct SidebarAccount {
    Account account;
    std::vector<Folder> folders;
    std::uint32_t inbox_unread = 0;  // the unread counts of the account's inbox-role folders
    friend bool operator==(const SidebarAccount&, const SidebarAccount&) = default;
};

struct SidebarData {
    std::vector<SidebarAccount> accounts;
    std::uint32_t unified_unread = 0;
    std::uint32_t flagged = 0;
    std::uint32_t pending = 0;  // outbox entries of all accounts
    friend bool operator==(const SidebarData&, const SidebarData&) = default;
};

struct FolderPath {
    std::int64_t id = 0;
    std::string path;
    friend bool operator==(const FolderPath&, const FolderPath&) = default;
};

// NotFound "account <id>" when no account has the id.
Access<Account> find_account(const SharedStore& store, const core::AccountId& id);

// The account's first folder of the role; archive falls back to the folder of role all.
Access<FolderPath> with_cache_folder_by_role(const SharedStore& store, const core::AccountId& account,
                                             core::FolderRole role);

// Accounts with their folders and the three counts, all from one state of the store.
Access<SidebarData> with_cache_sidebar(const SharedStore& store);
// The same on a reader (with_reader), for the window: it never waits for a sync pass's writes.
Access<SidebarData> with_reader_sidebar(const SharedStore& store);

// Stores the fetched headers one by one, each followed by its address-book harvest (outside the
// sent folder the sender counts as seen; in the sent folder every To and Cc counts as sent), then,
// when the folder takes keywords, makes the messages' tags follow the server's keywords. The
// headers go in groups, one transaction and one lock hold each (about 10 ms of work at most),
// every header under a savepoint: a failing header is undone alone, the ones before it stay
// committed and the failure ends the batch. All headers are committed when this returns.
Access<void> with_cache_store_headers(const SharedStore& store, std::span<const core::FetchedHeader> headers,
                                      const Account& account, std::int64_t folder_id, bool folder_is_sent,
                                      bool folder_accepts_keywords);

// What became of a fetched body.
enum class FetchedBody {
    stored,
    // The message is no longer in the store (deleted or moved here meanwhile): nothing was written.
    message_gone,
    // No bytes for a message whose header fetch gave it a size: no body of that message, so
    // nothing was written and it stays without one.
    empty,
};

// The folder and UID a body was fetched from.
struct FetchedFrom {
    std::int64_t folder_id = 0;
    std::uint32_t uid = 0;
};

// Parses the raw message before taking the lock (any bytes read as a message: those without a
// header section are its plain-text body), then, in one hold, checks that the message is still
// there and that empty bytes may be its body, and stores its body text, the raw bytes, the
// preview with the attachment flag, and the attachment rows. Given where the body was fetched
// from, a row that no longer sits there counts as gone: the id of a message deleted meanwhile
// can be taken by the next message stored, which must not get this body.
Access<FetchedBody> store_fetched_body(const SharedStore& store, std::int64_t message_id,
                                       std::span<const std::uint8_t> raw,
                                       std::optional<FetchedFrom> from = std::nullopt);

// Sets or clears the one flag in the message's flags and queues one "flag" action for it, all in
// one hold: a flag change a sync pass stores meanwhile is never overwritten. Returns the action id.
Access<std::int64_t> with_cache_queue_flag(const SharedStore& store, std::int64_t message_id,
                                           const core::AccountId& account, std::string_view folder_path,
                                           std::uint32_t uid, core::FlagKind kind, bool on);

// Queues the "move" and removes the message from the local store at once.
Access<void> with_cache_queue_move(const SharedStore& store, const core::AccountId& account,
                                   std::string_view source_path, std::uint32_t uid, std::string_view target_path,
                                   std::int64_t message_id);

// Marks every message of the account read and queues a "seen_all" for each given folder except
// the flagged view.
Access<void> with_cache_queue_seen_all(const SharedStore& store, const core::AccountId& account,
                                       std::span<const Folder> folders);

// Sets or clears the tag locally; queues the "keyword" action only when the folder takes keywords.
Access<void> with_cache_queue_keyword(const SharedStore& store, std::int64_t message_id, std::int64_t tag_id, bool on,
                                      bool folder_accepts_keywords, const core::AccountId& account,
                                      std::string_view folder_path, std::uint32_t uid, std::string_view keyword);

// Records the display text of the protocol failure on the queued action or outbox entry.
Access<void> with_cache_record_action_failure(const SharedStore& store, std::int64_t action_id,
                                              std::string_view error_text);
Access<void> with_cache_record_outbox_failure(const SharedStore& store, std::int64_t entry_id,
                                              std::string_view error_text);

// Counts every recipient as sent (twice when listed twice), then queues the message.
Access<std::int64_t> with_cache_enqueue_outbox(const SharedStore& store, const core::AccountId& account,
                                               std::span<const core::Address> to, std::span<const core::Address> cc,
                                               std::span<const core::Address> bcc, std::string_view from,
                                               std::span<const std::string> envelope_to,
                                               std::span<const std::uint8_t> message);

// Up to 8 addresses from the harvested address book and up to 8 from the providers' contacts, in
// that order; merging them is the caller's work.
struct AddressSuggestions {
    std::vector<core::Address> address_book;
    std::vector<core::Address> contacts;
    friend bool operator==(const AddressSuggestions&, const AddressSuggestions&) = default;
};
Access<AddressSuggestions> with_cache_address_suggestions(const SharedStore& store, std::string_view text);

struct CalendarWithAccount {
    Calendar calendar;
    Account account;
};
// The calendar and its account, read under two lock holds.
Access<CalendarWithAccount> find_calendar(const SharedStore& store, std::int64_t calendar_id);

// Stores the provider's event in the calendar; returns its row id.
Access<std::int64_t> with_cache_save_event(const SharedStore& store, core::RemoteEvent event, std::int64_t calendar_id,
                                           const core::AccountId& account);

}  // namespace ombrelin::store
