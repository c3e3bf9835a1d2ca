/*
 * Gives callers a SharedStore-level entry to the connection-level store functions. Most functions
 * here hand one call to with_cache; the message listing, search and thread reads also come in a
 * with_reader form. Bulk writes by uid go through in_bounded_holds. It cuts the list into parts
 * and the parts into short transactions, and between transactions it runs any due checkpoint and
 * then merge_full_text_segments. That merge also works in short holds of its own, so neither a
 * long list nor a large index keeps the store busy for long. A failure inside a hold rolls back
 * that hold only; holds already committed stay.
 */
#include "mail_store/access.hpp"

#include "full_text.hpp"
#include "store_log.hpp"

#include "mail_store/attachments.hpp"
#include "mail_store/transaction.hpp"

#include <mail_core/log.hpp>

#include <algorithm>
#include <chrono>

namespace ombrelin::store {

namespace {

// Runs rows(connection, part) over the list in parts of `part_size` items, as many parts in one
// transaction and lock hold as fit in about 5 ms of work and `hold_size` items, so that a long list
// never keeps other callers out for long; each hold commits before the next begins. The commit
// costs about as much again as the work (it writes every page the work changed), and a loaded
// machine stretches both, so the bound is well under the 50 ms a hold may take. An empty list runs
// one empty transaction.
template <class Item, class Rows>
Access<void> in_bounded_holds(const SharedStore& store, std::span<const Item> items, std::size_t part_size,
                              std::size_t hold_size, Rows rows) {
    // The budget is checked only after a whole part is written, so a hold can run past 5 ms by up
    // to one part's work.
    constexpr auto hold_work = std::chrono::milliseconds(5);
    // next is shared by every hold through the captured reference, so each transaction starts at
    // the first item the previous one committed past; no item is written twice or skipped.
    std::size_t next = 0;
    do {
        // Each hold is one with_cache call spanning one transaction; the next hold makes a fresh
        // call.
        auto done = with_cache(store, [&](Connection& c) {
            // held_back is built before the transaction begins and is destroyed only after
            // in_transaction has committed or rolled back, so whatever it holds back spans the
            // commit as well as the work.
            const CheckpointsHeldBack held_back(c);
            return in_transaction(c, [&]() -> std::expected<void, StoreError> {
                // first marks where this hold began, so hold_size limits the items of one hold,
                // not the running total.
                const std::size_t first = next;
                const auto deadline = std::chrono::steady_clock::now() + hold_work;
                // The hold goes on while items remain, fewer than hold_size have gone into it and
                // the deadline has not passed. With parts of 256 and a hold_size of 8192, at most
                // 32 parts share one transaction.
                do {
                    // Each part is part_size items or whatever is left: 600 items in parts of 256
                    // give 256, 256, then 88. An empty list gives one empty part, so rows is still
                    // called once, with no items.
                    const auto part = items.subspan(next, std::min(part_size, items.size() - next));
                    // A failing part returns its error from the body, so in_transaction rolls back
                    // every part of this hold; the outer loop then stops at that error.
                    if (auto written = rows(c, part); !written) return written;
                    next += part.size();
                } while (next < items.size() && next - first < hold_size && std::chrono::steady_clock::now() < deadline);
                return {};
            });
        });
        // The error is returned at once. Holds that committed before it are not undone, so the
        // caller may see an error after part of the list has been written.
        if (!done) return done;
        // Runs after this hold's commit and before the next hold begins, outside any transaction
        // of this loop.
        run_due_checkpoint(store);
        // merge_full_text_segments loops its own holds until no merge work is left or a step
        // fails, so one bulk hold here can be followed by several merge holds.
        merge_full_text_segments(store);
    } while (next < items.size());
    return {};
}

}  // namespace

void run_due_checkpoint(const SharedStore& store) { store.run_due_checkpoint(); }

// Works in holds like in_bounded_holds: each transaction calls merge_full_text_step until the step
// reports nothing left or 5 ms have passed, then commits and runs a due checkpoint; the next hold
// starts while work remains.
void merge_full_text_segments(const SharedStore& store) {
    // A step of this many pages takes well under a millisecond on a large index, so a hold ends
    // close to its 5 ms; one term's whole list of rows is merged in one step, however long.
    constexpr int step_pages = 16;
    constexpr auto hold_work = std::chrono::milliseconds(5);
    // more starts true so at least one hold runs. It is set inside the body, so a hold that ends
    // on its deadline leaves it true and another hold follows.
    bool more = true;
    while (more) {
        auto merged = with_cache(store, [&](Connection& c) {
            const CheckpointsHeldBack held_back(c);
            return in_transaction(c, [&]() -> std::expected<void, StoreError> {
                const auto deadline = std::chrono::steady_clock::now() + hold_work;
                do {
                    // Each step merges up to step_pages pages; its bool result becomes more.
                    auto worked = merge_full_text_step(c, step_pages);
                    if (!worked) return std::unexpected(std::move(worked.error()));
                    more = *worked;
                } while (more && std::chrono::steady_clock::now() < deadline);
                return {};
            });
        });
        // The checkpoint runs after every hold, even a failed one, before the result is looked at.
        run_due_checkpoint(store);
        if (!merged) {
            // Nothing lost: the segments wait for the next writer's merge. A store that cannot
            // merge at all would say so after every write: once is enough until a merge succeeds.
            if (store.full_text_merges().failed()) {
                core::log_warn(store_log_target,
                               "merging the full-text index failed; the next write tries again: " +
                                   merged.error().detail);
            }
            // The error ends the merge and goes no further because the function returns nothing,
            // so a caller such as in_bounded_holds never sees a merge failure.
            return;
        }
    }
    // Reached only once a step has reported no work left, not after each hold; the early return on
    // failure skips it.
    store.full_text_merges().succeeded();
}

Access<std::vector<Account>> with_cache_list_accounts(const SharedStore& store) {
    return with_cache(store, [](Connection& c) { return list_accounts(c); });
}

// Only account.id is used; the rest of the Account plays no part.
Access<std::vector<Folder>> with_cache_list_folders(const SharedStore& store, const Account& account) {
    return with_cache_list_folders_2(store, account.id);
}

Access<std::vector<Folder>> with_cache_list_folders_2(const SharedStore& store, const core::AccountId& account) {
    return with_cache(store, [&](Connection& c) { return list_folders(c, account); });
}

Access<std::int64_t> with_cache_upsert_folder(const SharedStore& store, const Account& account,
                                              const core::FolderListing& listing) {
    // Passes the account id with the listing's path, name and role; the returned number is
    // whatever upsert_folder gives back.
    return with_cache(store,
                      [&](Connection& c) { return upsert_folder(c, account.id, listing.path, listing.name, listing.role); });
}

Access<std::uint64_t> with_cache_prune_folders(const SharedStore& store, const Account& account,
                                               std::span<const std::int64_t> keep) {
    return with_cache(store, [&](Connection& c) { return prune_folders(c, account.id, keep); });
}

Access<void> with_cache_set_folder_sync_state(const SharedStore& store, std::int64_t folder_id,
                                              std::uint32_t uidvalidity, std::uint32_t uidnext,
                                              std::optional<std::int64_t> highest_modseq) {
    return with_cache(store, [&](Connection& c) {
        return set_folder_sync_state(c, folder_id, uidvalidity, uidnext, highest_modseq);
    });
}

Access<void> with_cache_reset_folder(const SharedStore& store, std::int64_t folder_id) {
    return with_cache(store, [&](Connection& c) { return reset_folder(c, folder_id); });
}

Access<std::optional<FolderSyncState>> with_cache_load_folder_sync_state(const SharedStore& store,
                                                                         std::int64_t folder_id) {
    return with_cache(store, [&](Connection& c) { return load_folder_sync_state(c, folder_id); });
}

Access<std::vector<MessageSummary>> with_cache_list_messages(const SharedStore& store, const core::Scope& scope,
                                                             core::MessageFilter filter,
                                                             std::optional<std::chrono::sys_seconds> before) {
    // The page size is always message_page_size; callers choose only the scope, the filter and the
    // before bound.
    return with_cache(store,
                      [&](Connection& c) { return list_messages(c, scope, filter, before, message_page_size); });
}

Access<std::vector<MessageSummary>> with_cache_search_messages(const SharedStore& store, std::string_view query,
                                                               const std::optional<core::AccountId>& account) {
    // At most search_result_limit results are asked for.
    return with_cache(store, [&](Connection& c) { return search_messages(c, query, account, search_result_limit); });
}

Access<std::vector<MessageSummary>> with_reader_list_messages(const SharedStore& store, const core::Scope& scope,
                                                              core::MessageFilter filter,
                                                              std::optional<std::chrono::sys_seconds> before) {
    // Same query as with_cache_list_messages, run through with_reader instead of with_cache.
    return with_reader(store,
                       [&](Connection& c) { return list_messages(c, scope, filter, before, message_page_size); });
}

Access<std::vector<MessageSummary>> with_reader_search_messages(const SharedStore& store, std::string_view query,
                                                                const std::optional<core::AccountId>& account) {
    return with_reader(store, [&](Connection& c) { return search_messages(c, query, account, search_result_limit); });
}

Access<std::vector<MessageSummary>> with_reader_thread_messages(const SharedStore& store, std::int64_t thread_id) {
    return with_reader(store, [&](Connection& c) { return thread_messages(c, thread_id); });
}

Access<MessageFlags> with_cache_load_message_flags(const SharedStore& store, std::int64_t message_id) {
    return with_cache(store, [&](Connection& c) { return load_message_flags(c, message_id); });
}

Access<MessageLocation> with_cache_load_message_location(const SharedStore& store, std::int64_t message_id) {
    return with_cache(store, [&](Connection& c) { return load_message_location(c, message_id); });
}

Access<std::size_t> with_cache_update_flags_by_uid(const SharedStore& store, std::int64_t folder_id,
                                                   std::span<const UidFlags> updates) {
    // changed adds up the counts from every part of every hold. When any hold fails, the count is
    // dropped and only the error is returned.
    std::size_t changed = 0;
    // An unchanged flag costs a lookup; a removed message, its full-text row and its cascades.
    auto done = in_bounded_holds(store, updates, 256, 8192,
                                 [&](Connection& c, std::span<const UidFlags> part) -> std::expected<void, StoreError> {
                                     // This part's count from update_flag_rows is added to changed
                                     // only when the part succeeds.
                                     auto written = update_flag_rows(c, folder_id, part);
                                     if (!written) return std::unexpected(std::move(written.error()));
                                     changed += *written;
                                     return {};
                                 });
    if (!done) return std::unexpected(std::move(done.error()));
    return changed;
}

Access<void> with_cache_delete_message_by_uid(const SharedStore& store, std::int64_t folder_id,
                                              std::span<const std::uint32_t> uids) {
    // A removed message changes about eight pages (its row, its index entries, its full-text
    // tombstone, its cascades): 64 of them make about one held-back checkpoint's worth.
    return in_bounded_holds(store, uids, 8, 64, [&](Connection& c, std::span<const std::uint32_t> part) {
        return delete_message_rows_by_uid(c, folder_id, part);
    });
}

Access<std::unordered_set<std::uint32_t>> with_cache_folder_uids(const SharedStore& store, std::int64_t folder_id) {
    return with_cache(store, [&](Connection& c) { return folder_uids(c, folder_id); });
}

Access<std::vector<MessageUid>> with_cache_messages_without_body(const SharedStore& store, std::int64_t folder_id,
                                                                 std::uint32_t count) {
    return with_cache(store, [&](Connection& c) { return messages_without_body(c, folder_id, count); });
}

Access<bool> with_cache_body_cached(const SharedStore& store, std::int64_t message_id) {
    return with_cache(store, [&](Connection& c) { return body_cached(c, message_id); });
}

Access<std::optional<Bytes>> with_cache_load_raw_source(const SharedStore& store, std::int64_t message_id) {
    return with_cache(store, [&](Connection& c) { return load_raw_source(c, message_id); });
}

Access<std::vector<PendingAction>> with_cache_pending_actions_for(const SharedStore& store,
                                                                  const core::AccountId& account) {
    return with_cache(store, [&](Connection& c) { return pending_actions_for(c, account); });
}

Access<void> with_cache_delete_action(const SharedStore& store, std::int64_t action_id) {
    return with_cache(store, [&](Connection& c) { return delete_action(c, action_id); });
}

Access<std::vector<OutboxEntry>> with_cache_outbox_entries(const SharedStore& store, const core::AccountId& account) {
    return with_cache(store, [&](Connection& c) { return outbox_entries(c, account); });
}

Access<void> with_cache_delete_outbox_entry(const SharedStore& store, std::int64_t entry_id) {
    return with_cache(store, [&](Connection& c) { return delete_outbox_entry(c, entry_id); });
}

Access<void> with_cache_mark_outbox_delivered(const SharedStore& store, std::int64_t entry_id) {
    return with_cache(store, [&](Connection& c) { return mark_outbox_delivered(c, entry_id); });
}

Access<std::vector<Tag>> with_cache_tags_with_counts(const SharedStore& store) {
    return with_cache(store, [](Connection& c) { return tags_with_counts(c); });
}

Access<Tag> with_cache_tag_with_counts(const SharedStore& store, std::int64_t tag_id) {
    return with_cache(store, [&](Connection& c) { return tag_with_counts(c, tag_id); });
}

Access<Tag> with_cache_insert_tag(const SharedStore& store, std::string_view name,
                                  const std::optional<std::string>& color) {
    return with_cache(store, [&](Connection& c) { return insert_tag(c, name, color); });
}

Access<Tag> with_cache_edit_tag(const SharedStore& store, std::int64_t tag_id, std::string_view name,
                                std::string_view color) {
    return with_cache(store, [&](Connection& c) { return edit_tag(c, tag_id, name, color); });
}

Access<void> with_cache_delete_tag_row(const SharedStore& store, std::int64_t tag_id) {
    return with_cache(store, [&](Connection& c) { return delete_tag_row(c, tag_id); });
}

Access<std::vector<std::int64_t>> with_cache_tag_message_ids(const SharedStore& store, std::int64_t tag_id) {
    return with_cache(store, [&](Connection& c) { return tag_message_ids(c, tag_id); });
}

Access<bool> with_cache_folder_keywords(const SharedStore& store, std::int64_t folder_id) {
    return with_cache(store, [&](Connection& c) { return folder_keywords(c, folder_id); });
}

Access<void> with_cache_set_folder_keywords(const SharedStore& store, std::int64_t folder_id, bool accepts) {
    return with_cache(store, [&](Connection& c) { return set_folder_keywords(c, folder_id, accepts); });
}

Access<bool> with_cache_apply_server_keywords(const SharedStore& store, std::int64_t folder_id,
                                              std::span<const UidKeywords> entries) {
    return with_cache(store, [&](Connection& c) { return apply_server_keywords(c, folder_id, entries); });
}

Access<void> with_cache_allow_remote_content(const SharedStore& store, AllowScope scope, std::string_view value) {
    return with_cache(store, [&](Connection& c) { return allow_remote_content(c, scope, value); });
}

Access<std::vector<Calendar>> with_cache_list_calendars(const SharedStore& store, const core::AccountId& account) {
    return with_cache(store, [&](Connection& c) { return list_calendars(c, account); });
}

// Differs from with_cache_list_calendars only in passing no account to list_calendars.
Access<std::vector<Calendar>> cache_list_calendars(const SharedStore& store) {
    return with_cache(store, [](Connection& c) { return list_calendars(c, std::nullopt); });
}

Access<std::vector<Calendar>> with_cache_sync_calendars(const SharedStore& store, const Account& account,
                                                        std::span<const Calendar> calendars) {
    // Only account.id goes to sync_calendars; the calendars it returns are the result.
    return with_cache(store, [&](Connection& c) { return sync_calendars(c, account.id, calendars); });
}

Access<void> with_cache_update_calendar_hidden(const SharedStore& store, std::int64_t calendar_id, bool hidden) {
    return with_cache(store, [&](Connection& c) { return update_calendar_hidden(c, calendar_id, hidden); });
}

Access<std::vector<core::Event>> with_cache_events_in_range(const SharedStore& store, const core::UtcTime& from,
                                                            const core::UtcTime& to) {
    // std::nullopt is passed as the last argument of events_in_range.
    return with_cache(store, [&](Connection& c) { return events_in_range(c, from, to, std::nullopt); });
}

Access<core::Event> with_cache_event_by_id(const SharedStore& store, std::int64_t event_id) {
    return with_cache(store, [&](Connection& c) { return event_by_id(c, event_id); });
}

Access<void> with_cache_delete_event_by_id(const SharedStore& store, std::int64_t event_id) {
    return with_cache(store, [&](Connection& c) { return delete_event_by_id(c, event_id); });
}

Access<void> with_cache_delete_event_series(const SharedStore& store, std::int64_t calendar_id,
                                            std::string_view series_id) {
    return with_cache(store, [&](Connection& c) { return delete_event_series(c, calendar_id, series_id); });
}

Access<void> with_cache_replace_events_in_window(const SharedStore& store, const Calendar& calendar,
                                                 const core::UtcTime& from, const core::UtcTime& to,
                                                 std::span<const core::Event> events) {
    // Only calendar.id is taken from the Calendar.
    return with_cache(store, [&](Connection& c) { return replace_events_in_window(c, calendar.id, from, to, events); });
}

Access<void> with_cache_replace_pim_contacts(const SharedStore& store, const Account& account,
                                             std::span<const Contact> contacts) {
    return with_cache(store, [&](Connection& c) { return replace_pim_contacts(c, account.id, contacts); });
}

Access<std::int64_t> with_cache_save_pim_contact(const SharedStore& store, const core::AccountId& account,
                                                 const Contact& contact) {
    return with_cache(store, [&](Connection& c) { return save_pim_contact(c, account, contact); });
}

Access<Contact> with_cache_pim_contact_by_id(const SharedStore& store, std::int64_t contact_id) {
    return with_cache(store, [&](Connection& c) { return pim_contact_by_id(c, contact_id); });
}

Access<void> with_cache_delete_pim_contact(const SharedStore& store, std::int64_t contact_id) {
    return with_cache(store, [&](Connection& c) { return delete_pim_contact(c, contact_id); });
}

Access<std::vector<Contact>> cache_search_pim_contacts(const SharedStore& store,
                                                       const std::optional<core::AccountId>& account,
                                                       std::string_view query) {
    return with_cache(store, [&](Connection& c) { return search_pim_contacts(c, account, query); });
}

}  // namespace ombrelin::store
