#pragma once
// One complete run of the engine for one account: the queued changes, the outbox, the folder
// list, then every folder in a fixed order of roles, announced from sync_started to sync_finished
// or sync_failed.

#include "mail_sync/engine.hpp"

#include <mail_core/error.hpp>
#include <mail_core/folder_listing.hpp>
#include <mail_core/uuid.hpp>
#include <mail_store/accounts.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ombrelin::sync {

// One run: reads the account afresh (a missing one ends the run at once, silently), emits
// sync_started, runs the mail pass, then the calendar step (refresh_pim_if_due, whatever the pass
// gave; it never changes the outcome) and emits sync_finished; after a failed pass it empties the
// account's Sync slot (dropping the session without LOGOUT, so the next run logs in anew) and
// emits sync_failed with the error's text, auth set for the Auth kind only. Returns the read's or
// the pass's error.
boost::asio::awaitable<std::expected<void, core::CoreError>> sync_account(std::shared_ptr<SyncEngine> engine,
                                                                         core::AccountId account);

// The mail pass: replay of the queued actions, the outbox, then over the Sync slot (held until
// the last folder is done) LIST, the folder rows brought in line with it (folders that cannot be
// selected or that the account's provider files non-mail things in are left out and pruned), and
// every kept folder in role order, ties in LIST order. A failing folder is logged and the next one
// synchronised, except after a network failure, which ends the loop; the pass then fails with the
// first folder's failure, its detail led by that folder's path („INBOX“: ...).
boost::asio::awaitable<std::expected<void, core::CoreError>> sync_account_pass(std::shared_ptr<SyncEngine> engine,
                                                                              store::Account account);

// The paths of the listed folders that hold calendars, contacts, tasks, notes and the like
// rather than mail, in LIST order; only microsoft accounts have such folders, every other
// provider gets none. Their subfolders are left out by prefix ("<path>/...") too.
std::vector<std::string> skipped_folder_paths(const store::Account& account,
                                              std::span<const core::FolderListing> listings);

// A top-level folder (no "/" in its path) whose display name, lower-cased in full Unicode, is
// one of the non-mail folder names.
bool is_skipped_folder(const core::FolderListing& listing);

}  // namespace ombrelin::sync
