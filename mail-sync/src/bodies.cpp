#include "mail_sync/bodies.hpp"

#include "mail_sync/sessions.hpp"
#include "engine_events.hpp"

#include <mail_core/log.hpp>
#include <mail_core/unicode.hpp>
#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/error.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;
using RawBody = std::optional<std::string>;
using Stored = std::expected<store::FetchedBody, core::CoreError>;

// Response codes (RFC 5530) with which a server refuses because of itself (down, busy, over a
// limit or a quota, asking for its administrator), not because of the message asked for.
constexpr std::array<std::string_view, 5> server_wide_codes = {"unavailable", "limit", "overquota", "inuse",
                                                               "contactadmin"};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

core::CoreError gone_from_server() { return core::CoreError::not_found("Nachricht nicht mehr auf dem Server"); }
core::CoreError no_raw_source() { return core::CoreError::not_found("Quelltext"); }
// The server answered, but with nothing for a message it had given a size: a failure of the
// server's that a later fetch may not have, so the message is not stored as empty.
core::CoreError empty_answer() { return core::CoreError::network("Der Server liefert die Nachricht ohne Inhalt"); }

// SELECT when needed, then the message's body; on the slot's strand.
asio::awaitable<std::expected<RawBody, proto::ProtoError>> fetch_located(proto::ImapSession& session,
                                                                        store::MessageLocation location) {
    auto selected = co_await proto::ensure_selected(session, location.path);
    if (!selected) co_return std::unexpected(std::move(selected.error()));
    co_return co_await proto::uid_fetch_body(session, location.uid);
}

// The refusal's response code names the server's own state.
bool speaks_for_the_server(const proto::ImapError& error) {
    if (!error.code) return false;
    const std::string_view code = *error.code;
    const std::string atom = core::to_lower_ascii(code.substr(0, code.find(' ')));
    return std::ranges::find(server_wide_codes, atom) != server_wide_codes.end();
}

// A tagged NO to one message's FETCH is the server's answer about that message, unless its code
// speaks for the whole server; every other IMAP failure leaves the connection in doubt.
bool refused_for_the_message(const proto::ProtoError& error) {
    if (!error.is<proto::ProtoError::Imap>()) return false;
    const proto::ImapError& imap = error.as<proto::ProtoError::Imap>().error;
    return imap.kind == proto::ImapError::Kind::No && !speaks_for_the_server(imap);
}

// The store's own failures (a full disk, a poisoned lock) would fail every later message too.
bool concerns_every_message(const core::CoreError& error) {
    return error.kind == core::CoreErrorKind::Storage || error.kind == core::CoreErrorKind::Network ||
           error.kind == core::CoreErrorKind::Auth;
}

// A message every pass skips again is warned about once; the later skips are debug lines.
void log_skipped_body(SyncEngine& engine, const core::AccountId& account, const FolderEntry& folder,
                      std::uint32_t uid, const core::CoreError& error) {
    const core::LogLevel level =
        engine.first_body_skip(account, folder.id, uid) ? core::LogLevel::warn : core::LogLevel::debug;
    core::log(level, log_target, "message body skipped: " + core::fmt_core_error(error),
              {{"account", core::to_string(account)}, {"folder", folder.path}, {"uid", std::to_string(uid)}});
}

void log_dropped_body(const core::AccountId& account, const FolderEntry& folder, std::uint32_t uid) {
    core::log_debug(log_target, "message body dropped: the message is no longer stored",
                    {{"account", core::to_string(account)}, {"folder", folder.path}, {"uid", std::to_string(uid)}});
}

// What the prefetch makes of storing one body: true when it was stored; a failure only when it
// concerns every message.
std::expected<bool, core::CoreError> prefetched(SyncEngine& engine, const core::AccountId& account,
                                                const FolderEntry& folder, std::uint32_t uid, Stored stored) {
    if (!stored) {
        if (concerns_every_message(stored.error())) return std::unexpected(std::move(stored.error()));
        log_skipped_body(engine, account, folder, uid, stored.error());
        return false;
    }
    switch (*stored) {
    case store::FetchedBody::stored: return true;
    case store::FetchedBody::empty: log_skipped_body(engine, account, folder, uid, empty_answer()); return false;
    case store::FetchedBody::message_gone: log_dropped_body(account, folder, uid); return false;
    }
    return false;
}

// Built outside the coroutines that pass it on.
std::optional<store::FetchedFrom> fetched_from(std::int64_t folder_id, std::uint32_t uid) {
    return store::FetchedFrom{.folder_id = folder_id, .uid = uid};
}

// The on-demand fetch's result: a message deleted meanwhile is unknown now, as any other id.
Done fetched_on_demand(Stored stored) {
    if (!stored) return std::unexpected(std::move(stored.error()));
    switch (*stored) {
    case store::FetchedBody::stored: return Done();
    case store::FetchedBody::empty: return std::unexpected(empty_answer());
    case store::FetchedBody::message_gone: return std::unexpected(store::store_error_text(store::StoreError::not_found()));
    }
    return Done();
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
            log_skipped_body(*engine, account, folder, message.uid, error);
            continue;
        }
        // Gone from the server since the folder was read: it stays body-less.
        if (!*body) continue;
        auto stored = prefetched(*engine, account, folder, message.uid,
                                 store::store_fetched_body(engine->store(), message.id, bytes_of(**body),
                                                           fetched_from(folder.id, message.uid)));
        if (!stored) co_return std::unexpected(std::move(stored.error()));
        stored_any = stored_any || *stored;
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

    const std::optional<store::FetchedFrom> from = fetched_from(location->folder_id, location->uid);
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
    co_return fetched_on_demand(store::store_fetched_body(store, message_id, bytes_of(**body), from));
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
