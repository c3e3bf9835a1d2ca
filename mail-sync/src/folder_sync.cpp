#include "mail_sync/folder_sync.hpp"

#include "mail_sync/bodies.hpp"
#include "mail_sync/sessions.hpp"
#include "engine_events.hpp"
#include "uid_sets.hpp"

#include <mail_proto/imap_fetch.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>

#include <limits>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;

core::CoreError imap_failure(proto::ProtoError error) { return proto::core_error_from_proto(std::move(error)); }

// The server's HIGHESTMODSEQ as the folder keeps it: only from a CONDSTORE session, and none
// above the store's signed range (outside RFC 7162's too), so that the next pass runs in full
// instead of comparing with a wrapped value.
std::optional<std::uint64_t> usable_modseq(const proto::ImapSession& session, const proto::MailboxStatus& status) {
    if (!session.condstore || !status.highest_modseq) return std::nullopt;
    if (*status.highest_modseq > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return status.highest_modseq;
}

std::optional<std::int64_t> as_stored(std::optional<std::uint64_t> modseq) {
    return modseq.transform([](std::uint64_t value) { return static_cast<std::int64_t>(value); });
}

// A CONDSTORE server that reports the stored HIGHESTMODSEQ and UIDNEXT has nothing new.
bool unchanged(const std::optional<store::FolderSyncState>& stored, std::optional<std::uint64_t> server_modseq,
               std::uint32_t server_uidnext) {
    return stored && stored->highest_modseq && server_modseq && *stored->highest_modseq == *server_modseq &&
           stored->uidnext && *stored->uidnext == server_uidnext;
}

std::vector<store::UidFlags> flag_pairs(const std::vector<proto::FlagUpdate>& updates) {
    std::vector<store::UidFlags> pairs;
    pairs.reserve(updates.size());
    for (const proto::FlagUpdate& update : updates) pairs.push_back({update.uid, update.flags});
    return pairs;
}

std::vector<store::UidKeywords> keyword_pairs(const std::vector<proto::FlagUpdate>& updates) {
    std::vector<store::UidKeywords> pairs;
    pairs.reserve(updates.size());
    for (const proto::FlagUpdate& update : updates) pairs.push_back({update.uid, update.keywords});
    return pairs;
}

// Stores the flags (and, where the server takes keywords, the tags) of known messages; true when
// any message's flags or tags changed.
std::expected<bool, core::CoreError> store_flag_updates(const store::SharedStore& store, std::int64_t folder_id,
                                                        const std::vector<proto::FlagUpdate>& updates,
                                                        bool keywords_allowed) {
    const std::vector<store::UidFlags> flags = flag_pairs(updates);
    auto flags_changed = store::with_cache_update_flags_by_uid(store, folder_id, flags);
    if (!flags_changed) return std::unexpected(std::move(flags_changed.error()));
    if (!keywords_allowed) return *flags_changed > 0;
    const std::vector<store::UidKeywords> keywords = keyword_pairs(updates);
    auto tags_changed = store::with_cache_apply_server_keywords(store, folder_id, keywords);
    if (!tags_changed) return std::unexpected(std::move(tags_changed.error()));
    return *flags_changed > 0 || *tags_changed;
}

// The UIDs of the messages of the window, none sent for an empty folder.
asio::awaitable<std::expected<std::vector<std::uint32_t>, core::CoreError>> search(
    proto::ImapSession& session, std::uint32_t exists, std::optional<std::chrono::sys_seconds> since) {
    if (exists == 0) co_return std::vector<std::uint32_t>();
    std::expected<std::vector<std::uint32_t>, proto::ProtoError> found;
    if (since) {
        found = co_await proto::uid_search_since(session, *since);
    } else {
        found = co_await proto::uid_search_all(session);
    }
    if (!found) co_return std::unexpected(imap_failure(std::move(found.error())));
    co_return std::move(*found);
}

std::chrono::sys_seconds window_start(const Clock& clock) {
    return std::chrono::floor<std::chrono::seconds>(clock.utc_now()) - mail_window;
}

// Refetches the flags and keywords of the stored messages of the window. The folder's list is
// announced only when this pass changed a stored message (a flag, a tag, or a removal before
// this step): a server without CONDSTORE gets this refresh on every pass, and a quiet folder must
// not make the page reload its list each time.
asio::awaitable<Done> refresh_flags(std::shared_ptr<SyncEngine> engine, core::AccountId account,
                                    proto::ImapSession& session, std::int64_t folder_id,
                                    std::vector<std::uint32_t> uids, bool keywords_allowed, bool removed) {
    auto updates = co_await proto::uid_fetch_flags(session, uids);
    if (!updates) co_return std::unexpected(imap_failure(std::move(updates.error())));
    auto changed = store_flag_updates(engine->store(), folder_id, *updates, keywords_allowed);
    if (!changed) co_return std::unexpected(std::move(changed.error()));
    if (*changed || removed) engine->emit_event(messages_changed(account, folder_id));
    co_return Done();
}

// Fetches the headers of the new messages and stores them only when every chunk arrived.
asio::awaitable<Done> store_new_messages(std::shared_ptr<SyncEngine> engine, store::Account account,
                                         proto::ImapSession& session, FolderEntry folder,
                                         std::vector<std::uint32_t> uids, bool keywords_allowed) {
    auto headers = co_await proto::uid_fetch_headers(session, uids);
    if (!headers) co_return std::unexpected(imap_failure(std::move(headers.error())));
    auto stored = store::with_cache_store_headers(engine->store(), *headers, account, folder.id,
                                                  folder.role == core::FolderRole::sent, keywords_allowed);
    if (!stored) co_return stored;
    engine->emit_event(messages_changed(account.id, folder.id));
    co_return Done();
}

}  // namespace

asio::awaitable<Done> sync_folder(std::shared_ptr<SyncEngine> engine, store::Account account,
                                  proto::ImapSession& session, FolderEntry folder) {
    const store::SharedStore& store = engine->store();
    auto status = co_await proto::select_mailbox(session, folder.path);
    if (!status) co_return std::unexpected(imap_failure(std::move(status.error())));
    if (auto done = store::with_cache_set_folder_keywords(store, folder.id, status->keywords_allowed); !done) {
        co_return done;
    }

    auto stored = store::with_cache_load_folder_sync_state(store, folder.id);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (*stored && (*stored)->uidvalidity && *(*stored)->uidvalidity != status->uid_validity) {
        if (auto done = store::with_cache_reset_folder(store, folder.id); !done) co_return done;
        stored->reset();
    }
    const std::optional<std::uint64_t> server_modseq = usable_modseq(session, *status);
    if (unchanged(*stored, server_modseq, status->uid_next)) {
        co_return co_await prefetch_bodies(engine, session, account.id, folder);
    }

    auto local_set = store::with_cache_folder_uids(store, folder.id);
    if (!local_set) co_return std::unexpected(std::move(local_set.error()));
    const std::vector<std::uint32_t> local = sorted_uids(*local_set);

    auto on_server = co_await search(session, status->exists, std::nullopt);
    if (!on_server) co_return std::unexpected(std::move(on_server.error()));
    const std::vector<std::uint32_t> vanished = uids_missing_from(local, *on_server);
    if (!vanished.empty()) {
        if (auto done = store::with_cache_delete_message_by_uid(store, folder.id, vanished); !done) co_return done;
    }

    auto window = co_await search(session, status->exists, window_start(engine->clock()));
    if (!window) co_return std::unexpected(std::move(window.error()));
    const std::vector<std::uint32_t> missing = uids_missing_from(*window, local);
    // More new mail than one pass takes: the rest follows in later passes, so the folder must not
    // look unchanged to them (see the state written below).
    const bool cut = missing.size() > new_messages_per_pass;
    std::vector<std::uint32_t> fresh = newest_first(missing, new_messages_per_pass);
    if (!fresh.empty()) {
        auto done = co_await store_new_messages(engine, account, session, folder, std::move(fresh),
                                                status->keywords_allowed);
        if (!done) co_return done;
    }

    std::vector<std::uint32_t> known = uids_in_both(local, *window);
    if (!known.empty()) {
        auto done = co_await refresh_flags(engine, account.id, session, folder.id, std::move(known),
                                           status->keywords_allowed, !vanished.empty());
        if (!done) co_return done;
    }

    // A pass that left part of the window behind keeps no HIGHESTMODSEQ: on a quiet CONDSTORE
    // folder the server's HIGHESTMODSEQ and UIDNEXT never move, and the unchanged shortcut would
    // keep the rest of the window out for good. Each later pass then runs in full and takes the
    // next batch; the one that completes the window stores it, and only then does the shortcut apply.
    const std::optional<std::uint64_t> kept_modseq = cut ? std::nullopt : server_modseq;
    if (auto done = store::with_cache_set_folder_sync_state(store, folder.id, status->uid_validity, status->uid_next,
                                                            as_stored(kept_modseq));
        !done) {
        co_return done;
    }
    co_return co_await prefetch_bodies(engine, session, account.id, folder);
}

asio::awaitable<Done> refresh_folder(std::shared_ptr<SyncEngine> engine, core::AccountId account_id,
                                     FolderEntry folder) {
    auto account = store::find_account(engine->store(), account_id);
    if (!account) co_return std::unexpected(std::move(account.error()));
    auto held = co_await session_for(engine, *account, SessionKind::Other);
    if (!held) co_return std::unexpected(std::move(held.error()));
    auto done = co_await held->run(sync_folder(engine, std::move(*account), held->session(), std::move(folder)));
    if (!done) held->discard();
    co_return done;
}

}  // namespace ombrelin::sync
