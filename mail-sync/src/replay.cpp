#include "mail_sync/replay.hpp"

#include "mail_sync/sessions.hpp"

#include <mail_core/log.hpp>
#include <mail_proto/imap_changes.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/sync_state.hpp>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;
using Performed = std::expected<void, proto::ProtoError>;

// The server (NO, BAD) or the client before sending (a keyword that is no valid atom) said no:
// asking again would get the same answer. Everything else, a lost connection among it, may
// succeed on a later try.
bool refused(const proto::ProtoError& error) {
    if (!error.is<proto::ProtoError::Imap>()) return false;
    using Kind = proto::ImapError::Kind;
    const Kind kind = error.as<proto::ProtoError::Imap>().error.kind;
    return kind == Kind::No || kind == Kind::Bad || kind == Kind::Validate;
}

asio::awaitable<Performed> mark_all_seen(proto::ImapSession& session) {
    auto unseen = co_await proto::uid_search_unseen(session);
    if (!unseen) co_return std::unexpected(std::move(unseen.error()));
    std::vector<std::uint32_t> uids = std::move(*unseen);
    std::sort(uids.begin(), uids.end());
    const std::span<const std::uint32_t> all(uids);
    for (std::size_t at = 0; at < all.size(); at += seen_all_chunk) {
        auto stored = co_await proto::store_flags(session, all.subspan(at, std::min(seen_all_chunk, all.size() - at)),
                                                  "\\Seen", true);
        if (!stored) co_return stored;
    }
    co_return Performed();
}

// A keyword the server will not take is given up with a warning: the tag stays local.
asio::awaitable<Performed> store_keyword(proto::ImapSession& session, store::ActionPayload payload) {
    auto stored = co_await proto::store_flags(session, payload.uids, payload.keyword, payload.on);
    if (stored || !refused(stored.error())) co_return stored;
    core::log_warn(log_target,
                   "tag " + payload.keyword + " not stored on the server: " + proto::fmt_proto_error(stored.error()));
    co_return Performed();
}

// One action on the server, on the slot's strand. Success means the action is done (or dropped).
asio::awaitable<Performed> perform(proto::ImapSession& session, store::PendingAction action) {
    store::ActionPayload payload = store::read_action_payload(action.payload);
    if (auto selected = co_await proto::ensure_selected(session, payload.folder); !selected) co_return selected;
    if (action.kind == "flag") co_return co_await proto::store_flags(session, payload.uids, payload.flag, payload.on);
    if (action.kind == "move") co_return co_await proto::uid_move_messages(session, payload.uids, payload.target);
    if (action.kind == "delete") co_return co_await proto::uid_delete_messages(session, payload.uids);
    if (action.kind == "keyword") co_return co_await store_keyword(session, std::move(payload));
    if (action.kind == "seen_all") co_return co_await mark_all_seen(session);
    core::log_warn(log_target, "unknown queued action " + action.kind + ", dropping");
    co_return Performed();
}

}  // namespace

asio::awaitable<Done> replay_pending_actions(std::shared_ptr<SyncEngine> engine, core::AccountId account_id) {
    const store::SharedStore& store = engine->store();
    auto queued = store::with_cache_pending_actions_for(store, account_id);
    if (!queued) co_return std::unexpected(std::move(queued.error()));
    if (queued->empty()) co_return Done();
    auto account = store::find_account(store, account_id);
    if (!account) co_return std::unexpected(std::move(account.error()));

    // Bounded: behind a long folder refresh or upload the actions wait for the next push or pass
    // rather than for as long as that takes, and the log says why.
    auto held = co_await session_within(engine, std::move(*account), SessionKind::Other,
                                        engine->options().replay_slot_wait);
    if (!held) co_return std::unexpected(std::move(held.error()));
    // Read again with the slot held: a replay that waited behind another must not repeat actions
    // the other one did, which could put an older change back on top of a newer one.
    queued = store::with_cache_pending_actions_for(store, account_id);
    if (!queued) co_return std::unexpected(std::move(queued.error()));

    for (store::PendingAction& action : *queued) {
        const std::int64_t id = action.id;
        auto performed = co_await held->run(perform(held->session(), std::move(action)));
        if (performed) {
            if (auto deleted = store::with_cache_delete_action(store, id); !deleted) co_return deleted;
            continue;
        }
        auto recorded = store::with_cache_record_action_failure(store, id, proto::fmt_proto_error(performed.error()));
        if (!recorded) co_return recorded;
        held->discard();
        co_return std::unexpected(proto::core_error_from_proto(std::move(performed.error())));
    }
    co_return Done();
}

}  // namespace ombrelin::sync
