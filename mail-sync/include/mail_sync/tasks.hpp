#pragma once
// What runs the account passes and pushes, and when: the periodic loop over every account, the
// passes of sync_now and of a new account, and the pushes of queued changes. Every task owns a
// handle of the engine; detached tasks (handles dropped) report only through events and logs.

#include "mail_sync/engine.hpp"
#include "mail_sync/folder_sync.hpp"
#include "mail_sync/join_handle.hpp"

#include <mail_core/error.hpp>
#include <mail_core/uuid.hpp>
#include <mail_store/accounts.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace ombrelin::sync {

using PassResult = std::expected<void, core::CoreError>;

// Starts periodic_sync_loop detached on the engine's executor and returns.
void start_periodic_sync(std::shared_ptr<SyncEngine> engine, std::chrono::steady_clock::duration interval);

// Endless: one cycle at once, then each next one `interval` after the previous cycle has ended,
// so cycles never overlap.
boost::asio::awaitable<void> periodic_sync_loop(std::shared_ptr<SyncEngine> engine,
                                                std::chrono::steady_clock::duration interval);

// One cycle: every stored account's pass at once, all waited for, their results dropped. Accounts
// that cannot be read are logged at ERROR ("cannot read accounts: ...") and end the cycle.
boost::asio::awaitable<void> sync_all_accounts(std::shared_ptr<SyncEngine> engine);

// One account_sync_task per account, started in list order; their handles in that order.
std::vector<JoinHandle<PassResult>> spawn_account_tasks(const std::vector<store::Account>& accounts,
                                                        std::shared_ptr<SyncEngine> engine);

// sync_account for the account, as a cycle's task.
boost::asio::awaitable<PassResult> account_sync_task(std::shared_ptr<SyncEngine> engine, core::AccountId account);

// The sync_now command's task: the account's pass, or a cycle over every account; result dropped.
boost::asio::awaitable<void> sync_now_task(std::shared_ptr<SyncEngine> engine, std::optional<core::AccountId> account);

// The first pass of an account that was just added or signed in; result dropped.
boost::asio::awaitable<void> new_account_sync_task(std::shared_ptr<SyncEngine> engine, core::AccountId account);

// Announces the accounts' local changes and replays their queues in the background: ascending by
// id, each account once, messages_changed (no folder) then a detached replay_task. Never waits.
void kick_push(const std::shared_ptr<SyncEngine>& engine, std::vector<core::AccountId> accounts);

// Replays the account's queue; a failure is logged at INFO ("queued actions stay pending: ...").
// queue_changed follows in every case.
boost::asio::awaitable<void> replay_task(std::shared_ptr<SyncEngine> engine, core::AccountId account);

// After a move: the account's queue (unless skip_replay, when the moved messages came from other
// accounts, which kick_push replays), then the target folder refreshed over the Other slot; a
// failed refresh is logged at INFO ("target folder refresh failed: ...").
boost::asio::awaitable<void> push_task(std::shared_ptr<SyncEngine> engine, core::AccountId account, FolderEntry target,
                                       bool skip_replay);

}  // namespace ombrelin::sync
