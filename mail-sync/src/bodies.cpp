#include "mail_sync/bodies.hpp"

#include "mail_sync/sessions.hpp"
#include "engine_events.hpp"

#include <mail_core/log.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>

#include <span>
#include <string>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;
using RawBody = std::optional<std::string>;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

core::CoreError gone_from_server() { return core::CoreError::not_found("Nachricht nicht mehr auf dem Server"); }
core::CoreError no_raw_source() { return core::CoreError::not_found("Quelltext"); }

// SELECT when needed, then the message's body; on the slot's strand.
asio::awaitable<std::expected<RawBody, proto::ProtoError>> fetch_located(proto::ImapSession& session,
                                                                        store::MessageLocation location) {
    auto selected = co_await proto::ensure_selected(session, location.path);
    if (!selected) co_return std::unexpected(std::move(selected.error()));
    co_return co_await proto::uid_fetch_body(session, location.uid);
}

// A tagged NO to one message's FETCH is the server's answer about that message; every other IMAP
// failure leaves the connection in doubt.
bool refused_for_the_message(const proto::ProtoError& error) {
    return error.is<proto::ProtoError::Imap>() &&
           error.as<proto::ProtoError::Imap>().error.kind == proto::ImapError::Kind::No;
}

// The store's own failures (a full disk, a poisoned lock) would fail every later message too.
bool concerns_every_message(const core::CoreError& error) {
    return error.kind == core::CoreErrorKind::Storage || error.kind == core::CoreErrorKind::Network ||
           error.kind == core::CoreErrorKind::Auth;
}

void log_skipped_body(const core::AccountId& account, const FolderEntry& folder, std::uint32_t uid,
                      const core::CoreError& error) {
    core::log_warn(log_target, "message body skipped: " + core::fmt_core_error(error),
                   {{"account", core::to_string(account)}, {"folder", folder.path}, {"uid", std::to_string(uid)}});
}

}  // namespace

std::uint32_t prefetch_limit(core::FolderRole role) { return role == core::FolderRole::inbox ? 40 : 10; }

asio::awaitable<Done> prefetch_bodies(std::shared_ptr<SyncEngine> engine, proto::ImapSession& session,
                                      core::AccountId account, FolderEntry folder) {
    auto pending = store::with_cache_messages_without_body(engine->store(), folder.id, prefetch_limit(folder.role));
    if (!pending) co_return std::unexpected(std::move(pending.error()));
    bool stored_any = false;
    // A message skipped here stays body-less: the next pass tries it again, and opening it fetches
    // it on demand.
    for (const store::MessageUid& message : *pending) {
        auto body = co_await proto::uid_fetch_body(session, message.uid);
        if (!body) {
            const bool refused = refused_for_the_message(body.error());
            core::CoreError error = proto::core_error_from_proto(std::move(body.error()));
            if (!refused) co_return std::unexpected(std::move(error));
            log_skipped_body(account, folder, message.uid, error);
            continue;
        }
        // Gone from the server since the folder was read: it stays body-less.
        if (!*body) continue;
        auto stored = store::store_fetched_body(engine->store(), message.id, bytes_of(**body));
        if (!stored) {
            if (concerns_every_message(stored.error())) co_return stored;
            log_skipped_body(account, folder, message.uid, stored.error());
            continue;
        }
        stored_any = true;
    }
    if (stored_any) engine->emit_event(messages_changed(account, folder.id));
    co_return Done();
}

asio::awaitable<Done> fetch_body(std::shared_ptr<SyncEngine> engine, std::int64_t message_id) {
    const store::SharedStore& store = engine->store();
    auto cached = store::with_cache_body_cached(store, message_id);
    if (!cached) co_return std::unexpected(std::move(cached.error()));
    if (*cached) co_return Done();

    auto location = store::with_cache_load_message_location(store, message_id);
    if (!location) co_return std::unexpected(std::move(location.error()));
    auto account = store::find_account(store, location->account_id);
    if (!account) co_return std::unexpected(std::move(account.error()));

    auto held = co_await session_for(engine, std::move(*account), SessionKind::Other);
    if (!held) co_return std::unexpected(std::move(held.error()));
    auto body = co_await held->run(fetch_located(held->session(), std::move(*location)));
    if (!body) {
        held->discard();
        co_return std::unexpected(proto::core_error_from_proto(std::move(body.error())));
    }
    // The store is written after the slot is free again.
    held->release();
    if (!*body) co_return std::unexpected(gone_from_server());
    co_return store::store_fetched_body(store, message_id, bytes_of(**body));
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, core::CoreError>> load_raw_message(
    std::shared_ptr<SyncEngine> engine, std::int64_t message_id) {
    if (auto fetched = co_await fetch_body(engine, message_id); !fetched) co_return std::unexpected(fetched.error());
    auto raw = store::with_cache_load_raw_source(engine->store(), message_id);
    if (!raw) co_return std::unexpected(std::move(raw.error()));
    if (!*raw) co_return std::unexpected(no_raw_source());
    co_return std::move(**raw);
}

}  // namespace ombrelin::sync
