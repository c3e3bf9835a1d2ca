// Moving messages into any folder of any account. Within one account the move waits in the queue
// like every other change. Into another account each message is uploaded first (APPEND over the
// target account's Other session); only then is the deletion of the source queued and its row
// removed, so a failure never loses a message (at worst it is in both folders for a while).

#include "command_support.hpp"
#include "registration.hpp"

#include <mail_proto/imap_changes.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/messages.hpp>
#include <mail_store/sync_state.hpp>
#include <mail_sync/bodies.hpp>
#include <mail_sync/folder_sync.hpp>
#include <mail_sync/join_handle.hpp>
#include <mail_sync/queueing.hpp>
#include <mail_sync/sessions.hpp>
#include <mail_sync/tasks.hpp>

namespace ombrelin::app {

namespace {

namespace asio = boost::asio;
using Done = std::expected<void, core::CoreError>;

struct Target {
    std::int64_t id = 0;
    store::FolderRef folder;
};

// Runs on the slot's strand; owns what it sends.
asio::awaitable<std::expected<void, proto::ProtoError>> append_copy(proto::ImapSession& session, std::string mailbox,
                                                                   std::string message, std::string flags) {
    co_return co_await proto::append_message(session, mailbox, message, flags);
}

// The message's source is gone from the store once the upload is safe; its server copy goes with
// the replay of the queued "delete".
Done queue_source_deletion(const store::SharedStore& shared, const store::MessageLocation& source, std::int64_t id) {
    return store::with_cache(shared, [&](store::Connection& c) -> std::expected<void, store::StoreError> {
        auto queued = store::enqueue_action(c, source.account_id, "delete",
                                            store::delete_action_payload(source.path, source.uid));
        if (!queued) return std::unexpected(std::move(queued.error()));
        return store::delete_message(c, id);
    });
}

// Uploads one message into the target folder of another account with its seen, flagged and
// answered flags; the server stamps its own arrival date.
asio::awaitable<Done> upload(std::shared_ptr<sync::SyncEngine> engine, std::int64_t id, store::MessageLocation source,
                             Target target) {
    auto raw = co_await sync::load_raw_message(engine, id);
    if (!raw) co_return std::unexpected(std::move(raw.error()));
    auto flags = store::with_cache_load_message_flags(engine->store(), id);
    if (!flags) co_return std::unexpected(std::move(flags.error()));
    auto account = store::find_account(engine->store(), target.folder.account_id);
    if (!account) co_return std::unexpected(std::move(account.error()));
    auto held = co_await sync::session_for(engine, std::move(*account), sync::SessionKind::Other);
    if (!held) co_return std::unexpected(std::move(held.error()));
    std::string message(raw->begin(), raw->end());
    auto appended = co_await held->run(
        append_copy(held->session(), target.folder.path, std::move(message), sync::system_flag_list(*flags)));
    if (!appended) {
        // The next user of the slot connects anew; no LOGOUT on a connection in an unknown state.
        held->discard();
        held->release();
        co_return std::unexpected(proto::core_error_from_proto(std::move(appended.error())));
    }
    held->release();
    co_return queue_source_deletion(engine->store(), source, id);
}

Target target_of(std::int64_t id, store::FolderRef folder) { return Target{id, std::move(folder)}; }

sync::FolderEntry folder_entry(const Target& target) {
    return sync::FolderEntry{target.folder.path, target.id, target.folder.role};
}

asio::awaitable<Answer<void>> move_to_folder(std::shared_ptr<AppState> state, std::vector<std::int64_t> ids,
                                             std::int64_t folder) {
    const auto engine = state->engine;
    auto ref = store::with_cache(engine->store(), [&](store::Connection& c) { return store::load_folder_ref(c, folder); });
    if (!ref) co_return failure(ref.error());
    const Target target = target_of(folder, std::move(*ref));

    std::vector<core::AccountId> sources;
    bool from_other_account = false;
    for (const std::int64_t id : ids) {
        auto location = store::with_cache_load_message_location(engine->store(), id);
        if (!location) co_return failure(location.error());
        if (location->folder_id == folder) continue;
        if (location->account_id == target.folder.account_id) {
            auto queued = store::with_cache_queue_move(engine->store(), location->account_id, location->path,
                                                       location->uid, target.folder.path, id);
            if (!queued) co_return failure(queued.error());
        } else {
            if (auto moved = co_await upload(engine, id, *location, target); !moved) co_return failure(moved.error());
            from_other_account = true;
        }
        sources.push_back(location->account_id);
    }
    sync::kick_push(engine, std::move(sources));
    sync::spawn(engine->options().executor,
                sync::push_task(engine, target.folder.account_id, folder_entry(target), from_other_account));
    co_return Answer<void>();
}

}  // namespace

void register_move_command(CommandHandlers& handlers) { handlers.set<command::MoveToFolder>(move_to_folder); }

}  // namespace ombrelin::app
