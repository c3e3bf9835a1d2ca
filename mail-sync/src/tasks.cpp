/*
 * Schedules sync work on the engine's executor: a periodic loop syncs all accounts and then
 * pauses, and a sync of all accounts spawns one pass per account, so passes run concurrently, and
 * waits for each. After local changes kick_push announces the change and spawns one replay per
 * distinct account; replay_task logs a failure and announces the queue change in every case.
 * push_task replays unless told to skip it and then refreshes one folder.
 */
#include "mail_sync/tasks.hpp"

#include "mail_sync/account_pass.hpp"
#include "mail_sync/replay.hpp"
#include "engine_events.hpp"
#include "pause.hpp"

#include <mail_core/log.hpp>
#include <mail_store/access.hpp>

#include <algorithm>

namespace ombrelin::sync {

namespace asio = boost::asio;

void start_periodic_sync(std::shared_ptr<SyncEngine> engine, std::chrono::steady_clock::duration interval) {
    const asio::any_io_executor executor = engine->options().executor;
    // The loop holds a copy of engine and never returns, so the engine lives at least as long as
    // the loop.
    spawn(executor, periodic_sync_loop(std::move(engine), interval));
}

asio::awaitable<void> periodic_sync_loop(std::shared_ptr<SyncEngine> engine,
                                         std::chrono::steady_clock::duration interval) {
    for (;;) {
        // Any error inside the cycle is handled there, and the loop goes on to the pause either
        // way.
        co_await sync_all_accounts(engine);
        // Counted from the end of the cycle: a slow cycle delays the next, cycles never pile up.
        co_await pause_for(interval);
    }
}

asio::awaitable<void> sync_all_accounts(std::shared_ptr<SyncEngine> engine) {
    auto accounts = store::with_cache_list_accounts(engine->store());
    if (!accounts) {
        // The cycle ends with no pass started, and the next one runs after the interval.
        core::log_error(log_target, "cannot read accounts: " + core::fmt_core_error(accounts.error()));
        co_return;
    }
    // Every pass reports its own outcome through events; the results are only waited for.
    std::vector<JoinHandle<PassResult>> passes = spawn_account_tasks(*accounts, engine);
    // All passes are already running, so joining them in order takes as long as the slowest pass.
    for (JoinHandle<PassResult>& pass : passes) co_await pass.join();
}

std::vector<JoinHandle<PassResult>> spawn_account_tasks(const std::vector<store::Account>& accounts,
                                                        std::shared_ptr<SyncEngine> engine) {
    std::vector<JoinHandle<PassResult>> passes;
    passes.reserve(accounts.size());
    for (const store::Account& account : accounts) {
        // Each task gets its own copy of engine and only the account's id, and reads the rest
        // itself.
        passes.push_back(spawn(engine->options().executor, account_sync_task(engine, account.id)));
    }
    return passes;
}

asio::awaitable<PassResult> account_sync_task(std::shared_ptr<SyncEngine> engine, core::AccountId account) {
    co_return co_await sync_account(std::move(engine), account);
}

asio::awaitable<void> sync_now_task(std::shared_ptr<SyncEngine> engine, std::optional<core::AccountId> account) {
    // With no account given, every account is synced; the results are not examined here.
    if (account) {
        co_await sync_account(std::move(engine), *account);
    } else {
        co_await sync_all_accounts(std::move(engine));
    }
}

asio::awaitable<void> new_account_sync_task(std::shared_ptr<SyncEngine> engine, core::AccountId account) {
    co_await sync_account(std::move(engine), account);
}

void kick_push(const std::shared_ptr<SyncEngine>& engine, std::vector<core::AccountId> accounts) {
    std::sort(accounts.begin(), accounts.end());
    // Sorting and unique drop repeated accounts: {B, A, B} becomes {A, B}, giving one event and
    // one replay per account.
    accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
    for (const core::AccountId& account : accounts) {
        engine->emit_event(messages_changed(account, std::nullopt));
        spawn(engine->options().executor, replay_task(engine, account));
    }
}

asio::awaitable<void> replay_task(std::shared_ptr<SyncEngine> engine, core::AccountId account) {
    auto replayed = co_await replay_pending_actions(engine, account);
    if (!replayed) core::log_info(log_target, "queued actions stay pending: " + core::fmt_core_error(replayed.error()));
    // Emitted whether or not the replay succeeded.
    engine->emit_event(queue_changed());
}

asio::awaitable<void> push_task(std::shared_ptr<SyncEngine> engine, core::AccountId account, FolderEntry target,
                                bool skip_replay) {
    // A failed replay is reported by the next one; the refresh goes ahead regardless.
    if (!skip_replay) co_await replay_pending_actions(engine, account);
    auto refreshed = co_await refresh_folder(engine, account, std::move(target));
    // A failed refresh is only logged.
    if (!refreshed) core::log_warn(log_target, "target folder refresh failed: " + core::fmt_core_error(refreshed.error()));
}

}  // namespace ombrelin::sync
