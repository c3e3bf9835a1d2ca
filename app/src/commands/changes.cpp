// Flags, archive, trash and read-all: the store changes at once, one action per change waits in
// the queue for the server, and the accounts concerned are pushed. None of them waits for a
// server.

#include "command_support.hpp"
#include "registration.hpp"

#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/queueing.hpp>
#include <mail_sync/tasks.hpp>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;

// Each message gets its own action; the first failing id ends the command without a push.
std::expected<void, core::CoreError> queue_flags(const std::shared_ptr<sync::SyncEngine>& engine,
                                                 const std::vector<std::int64_t>& ids, core::FlagKind flag, bool on) {
    std::vector<core::AccountId> accounts;
    for (const std::int64_t id : ids) {
        auto location = store::with_cache_load_message_location(engine->store(), id);
        if (!location) return std::unexpected(std::move(location.error()));
        auto queued = store::with_cache_queue_flag(engine->store(), id, location->account_id, location->path,
                                                   location->uid, flag, on);
        if (!queued) return std::unexpected(std::move(queued.error()));
        accounts.push_back(location->account_id);
    }
    sync::kick_push(engine, std::move(accounts));
    return {};
}

asio::awaitable<Answer<void>> set_flag(std::shared_ptr<AppState> state, std::vector<std::int64_t> ids,
                                       core::FlagKind flag, bool on) {
    if (auto done = queue_flags(state->engine, ids, flag, on); !done) co_return failure(done.error());
    co_return Answer<void>();
}

asio::awaitable<Answer<void>> move_to_role(std::shared_ptr<AppState> state, std::vector<std::int64_t> ids,
                                           core::FolderRole role) {
    if (auto done = sync::queue_move_to_role(state->engine, ids, role); !done) co_return failure(done.error());
    co_return Answer<void>();
}

asio::awaitable<Answer<void>> archive(std::shared_ptr<AppState> state, std::vector<std::int64_t> ids) {
    return move_to_role(std::move(state), std::move(ids), core::FolderRole::archive);
}

asio::awaitable<Answer<void>> trash(std::shared_ptr<AppState> state, std::vector<std::int64_t> ids) {
    return move_to_role(std::move(state), std::move(ids), core::FolderRole::trash);
}

// An unknown account changes nothing and is still announced and pushed.
std::expected<void, core::CoreError> queue_seen_all(const std::shared_ptr<sync::SyncEngine>& engine,
                                                    const core::AccountId& account) {
    auto folders = store::with_cache_list_folders_2(engine->store(), account);
    if (!folders) return std::unexpected(std::move(folders.error()));
    if (auto queued = store::with_cache_queue_seen_all(engine->store(), account, *folders); !queued) return queued;
    sync::kick_push(engine, std::vector<core::AccountId>(1, account));
    return {};
}

asio::awaitable<Answer<void>> mark_all_read(std::shared_ptr<AppState> state, core::AccountId account) {
    if (auto done = queue_seen_all(state->engine, account); !done) co_return failure(done.error());
    co_return Answer<void>();
}

}  // namespace

void register_change_commands(CommandHandlers& handlers) {
    handlers.set<command::SetFlag>(set_flag);
    handlers.set<command::Archive>(archive);
    handlers.set<command::Trash>(trash);
    handlers.set<command::MarkAllRead>(mark_all_read);
}

}  // namespace ombrelin::app
