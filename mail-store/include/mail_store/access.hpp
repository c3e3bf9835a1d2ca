#pragma once
// The store steps that the sync engine and the command handlers run through with_cache, one per
// store operation, each named after what it runs.

#include "mail_store/accounts.hpp"
#include "mail_store/folders.hpp"
#include "mail_store/message_list.hpp"
#include "mail_store/messages.hpp"
#include "mail_store/pim.hpp"
#include "mail_store/privacy.hpp"
#include "mail_store/shared_store.hpp"
#include "mail_store/sync_state.hpp"
#include "mail_store/tags.hpp"

#include "mail_core/error.hpp"
#include "mail_core/folder_listing.hpp"
#include "mail_core/scope.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ombrelin::store {

template <class T>
using Access = std::expected<T, core::CoreError>;

// The page size of the message list and the most hits a search returns.
inline constexpr std::uint32_t message_page_size = 100;
inline constexpr std::uint32_t search_result_limit = 200;

// A checkpoint that a commit under held-back checkpoints left due (Connection::
// hold_back_checkpoints), outside the store lock (SharedStore::run_due_checkpoint).
void run_due_checkpoint(const SharedStore& store);

// Merges the full-text index's segments that earlier writes left to merge (the index does not
// merge them inside the write that adds one), in transactions and lock holds of about 5 ms of work
// each, until none is left. A merge that fails is left for the next writer: an unmerged index
// answers the same, only more slowly. The first failure since the start or since a merge went
// through is logged as a warning.
void merge_full_text_segments(const SharedStore& store);

// Accounts and folders.
Access<std::vector<Account>> with_cache_list_accounts(const SharedStore& store);
Access<std::vector<Folder>> with_cache_list_folders(const SharedStore& store, const Account& account);
Access<std::vector<Folder>> with_cache_list_folders_2(const SharedStore& store, const core::AccountId& account);
Access<std::int64_t> with_cache_upsert_folder(const SharedStore& store, const Account& account,
                                              const core::FolderListing& listing);
Access<std::uint64_t> with_cache_prune_folders(const SharedStore& store, const Account& account,
                                               std::span<const std::int64_t> keep);
Access<void> with_cache_set_folder_sync_state(const SharedStore& store, std::int64_t folder_id,
                                              std::uint32_t uidvalidity, std::uint32_t uidnext,
                                              std::optional<std::int64_t> highest_modseq);
Access<void> with_cache_reset_folder(const SharedStore& store, std::int64_t folder_id);
Access<std::optional<FolderSyncState>> with_cache_load_folder_sync_state(const SharedStore& store,
                                                                         std::int64_t folder_id);

// Messages and bodies.
Access<std::vector<MessageSummary>> with_cache_list_messages(const SharedStore& store, const core::Scope& scope,
                                                             core::MessageFilter filter,
                                                             std::optional<std::chrono::sys_seconds> before);
Access<std::vector<MessageSummary>> with_cache_search_messages(const SharedStore& store, std::string_view query,
                                                               const std::optional<core::AccountId>& account);
// The same on a reader (with_reader), and a thread's messages, for the window's commands: they
// read the last committed state and never wait for a sync pass's writes.
Access<std::vector<MessageSummary>> with_reader_list_messages(const SharedStore& store, const core::Scope& scope,
                                                              core::MessageFilter filter,
                                                              std::optional<std::chrono::sys_seconds> before);
Access<std::vector<MessageSummary>> with_reader_search_messages(const SharedStore& store, std::string_view query,
                                                                const std::optional<core::AccountId>& account);
Access<std::vector<MessageSummary>> with_reader_thread_messages(const SharedStore& store, std::int64_t thread_id);
Access<MessageFlags> with_cache_load_message_flags(const SharedStore& store, std::int64_t message_id);
Access<MessageLocation> with_cache_load_message_location(const SharedStore& store, std::int64_t message_id);
// The flag refresh and the removal of vanished messages split a long list over transactions and
// lock holds of about 5 ms of work each; all of it is committed when they return. The flag
// refresh gives how many messages' flags changed.
Access<std::size_t> with_cache_update_flags_by_uid(const SharedStore& store, std::int64_t folder_id,
                                                   std::span<const UidFlags> updates);
Access<void> with_cache_delete_message_by_uid(const SharedStore& store, std::int64_t folder_id,
                                              std::span<const std::uint32_t> uids);
Access<std::unordered_set<std::uint32_t>> with_cache_folder_uids(const SharedStore& store, std::int64_t folder_id);
Access<std::vector<MessageUid>> with_cache_messages_without_body(const SharedStore& store, std::int64_t folder_id,
                                                                 std::uint32_t count);
Access<bool> with_cache_body_cached(const SharedStore& store, std::int64_t message_id);
Access<std::optional<Bytes>> with_cache_load_raw_source(const SharedStore& store, std::int64_t message_id);

// Queued actions and outbox.
Access<std::vector<PendingAction>> with_cache_pending_actions_for(const SharedStore& store,
                                                                  const core::AccountId& account);
Access<void> with_cache_delete_action(const SharedStore& store, std::int64_t action_id);
Access<std::vector<OutboxEntry>> with_cache_outbox_entries(const SharedStore& store, const core::AccountId& account);
Access<void> with_cache_delete_outbox_entry(const SharedStore& store, std::int64_t entry_id);
Access<void> with_cache_mark_outbox_delivered(const SharedStore& store, std::int64_t entry_id);

// Tags and the allow list.
Access<std::vector<Tag>> with_cache_tags_with_counts(const SharedStore& store);
Access<Tag> with_cache_tag_with_counts(const SharedStore& store, std::int64_t tag_id);
Access<Tag> with_cache_insert_tag(const SharedStore& store, std::string_view name,
                                  const std::optional<std::string>& color);
Access<Tag> with_cache_edit_tag(const SharedStore& store, std::int64_t tag_id, std::string_view name,
                                std::string_view color);
Access<void> with_cache_delete_tag_row(const SharedStore& store, std::int64_t tag_id);
Access<std::vector<std::int64_t>> with_cache_tag_message_ids(const SharedStore& store, std::int64_t tag_id);
Access<bool> with_cache_folder_keywords(const SharedStore& store, std::int64_t folder_id);
Access<void> with_cache_set_folder_keywords(const SharedStore& store, std::int64_t folder_id, bool accepts);
Access<bool> with_cache_apply_server_keywords(const SharedStore& store, std::int64_t folder_id,
                                              std::span<const UidKeywords> entries);
Access<void> with_cache_allow_remote_content(const SharedStore& store, AllowScope scope, std::string_view value);

// Calendars, events and contacts.
Access<std::vector<Calendar>> with_cache_list_calendars(const SharedStore& store, const core::AccountId& account);
Access<std::vector<Calendar>> cache_list_calendars(const SharedStore& store);
Access<std::vector<Calendar>> with_cache_sync_calendars(const SharedStore& store, const Account& account,
                                                        std::span<const Calendar> calendars);
Access<void> with_cache_update_calendar_hidden(const SharedStore& store, std::int64_t calendar_id, bool hidden);
Access<std::vector<core::Event>> with_cache_events_in_range(const SharedStore& store, const core::UtcTime& from,
                                                            const core::UtcTime& to);
Access<core::Event> with_cache_event_by_id(const SharedStore& store, std::int64_t event_id);
Access<void> with_cache_delete_event_by_id(const SharedStore& store, std::int64_t event_id);
Access<void> with_cache_delete_event_series(const SharedStore& store, std::int64_t calendar_id,
                                            std::string_view series_id);
Access<void> with_cache_replace_events_in_window(const SharedStore& store, const Calendar& calendar,
                                                 const core::UtcTime& from, const core::UtcTime& to,
                                                 std::span<const core::Event> events);
Access<void> with_cache_replace_pim_contacts(const SharedStore& store, const Account& account,
                                             std::span<const Contact> contacts);
Access<std::int64_t> with_cache_save_pim_contact(const SharedStore& store, const core::AccountId& account,
                                                 const Contact& contact);
Access<Contact> with_cache_pim_contact_by_id(const SharedStore& store, std::int64_t contact_id);
Access<void> with_cache_delete_pim_contact(const SharedStore& store, std::int64_t contact_id);
Access<std::vector<Contact>> cache_search_pim_contacts(const SharedStore& store,
                                                       const std::optional<core::AccountId>& account,
                                                       std::string_view query);

}  // namespace ombrelin::store
