#include "mail_sync/account_pass.hpp"

#include "mail_sync/folder_sync.hpp"
#include "mail_sync/outbox.hpp"
#include "mail_sync/pim.hpp"
#include "mail_sync/replay.hpp"
#include "mail_sync/sessions.hpp"
#include "engine_events.hpp"

#include <mail_core/log.hpp>
#include <mail_core/unicode.hpp>
#include <mail_proto/imap_folders.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_proto/utf7.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;

// Display names, lower-cased, under which Microsoft keeps calendars, contacts, tasks, notes,
// journals, RSS feeds, conversation history and sync conflicts in the mailbox.
constexpr std::array<std::string_view, 17> non_mail_folder_names = {
    "tasks",     "notes",     "journal",     "notizen",         "kalender",          "calendar",
    "kontakte",  "contacts",  "aufgaben",    "rss-feeds",       "rss feeds",         "sync issues",
    "rss-abonnements",        "rss subscriptions",              "conversation history",
    "verlauf der unterhaltung",                                 "synchronisierungsprobleme",
};

// Folders are synchronised in this order of roles; folders of one role in LIST order.
int role_rank(core::FolderRole role) {
    switch (role) {
    case core::FolderRole::inbox: return 0;
    case core::FolderRole::flagged: return 1;
    case core::FolderRole::drafts: return 2;
    case core::FolderRole::sent: return 3;
    case core::FolderRole::archive: return 4;
    case core::FolderRole::all: return 5;
    case core::FolderRole::junk: return 6;
    case core::FolderRole::trash: return 7;
    case core::FolderRole::other: return 8;
    }
    return 8;
}

// The path is a skipped folder or lies below one.
bool under_skipped(const std::string& path, const std::vector<std::string>& skipped) {
    return std::ranges::any_of(skipped, [&](const std::string& top) {
        return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
    });
}

// Stores the folders of the listing that the pass keeps, in LIST order, and prunes the others.
std::expected<std::vector<FolderEntry>, core::CoreError> store_folder_list(
    const store::SharedStore& store, const store::Account& account, const std::vector<core::FolderListing>& listings) {
    const std::vector<std::string> skipped = skipped_folder_paths(account, listings);
    // Rows that already say what the server says are not written again.
    auto stored = store::with_cache(store, [&](store::Connection& c) { return store::list_folder_names(c, account.id); });
    if (!stored) return std::unexpected(std::move(stored.error()));
    std::vector<FolderEntry> kept;
    std::vector<std::int64_t> ids;
    for (const core::FolderListing& listing : listings) {
        if (!listing.selectable || under_skipped(listing.path, skipped)) continue;
        const auto same = std::ranges::find_if(*stored, [&](const store::FolderName& folder) {
            return folder.path == listing.path && folder.name == listing.name && folder.role == listing.role;
        });
        std::int64_t id = same == stored->end() ? 0 : same->id;
        if (same == stored->end()) {
            auto upserted = store::with_cache_upsert_folder(store, account, listing);
            if (!upserted) return std::unexpected(std::move(upserted.error()));
            id = *upserted;
        }
        kept.push_back(FolderEntry{listing.path, id, listing.role});
        ids.push_back(id);
    }
    if (auto pruned = store::with_cache_prune_folders(store, account, ids); !pruned) {
        return std::unexpected(std::move(pruned.error()));
    }
    std::ranges::stable_sort(kept, {}, [](const FolderEntry& folder) { return role_rank(folder.role); });
    return kept;
}

// A pass's failure names the folder it came from, so that the account's error says where to look;
// by the name the user sees, not its modified UTF-7 wire form.
core::CoreError in_folder(const FolderEntry& folder, core::CoreError error) {
    error.detail = "\u201E" + proto::utf7_decode(folder.path) + "\u201C: " + error.detail;
    return error;
}

void log_folder_failure(const store::Account& account, const FolderEntry& folder, const core::CoreError& error) {
    core::log_warn(log_target, "folder sync failed: " + core::fmt_core_error(error),
                   {{"account", core::to_string(account.id)}, {"folder", folder.path}});
}

// LIST, the folder rows, then every kept folder: the part of the pass on the Sync session, run
// on its strand as a whole.
asio::awaitable<Done> sync_listed_folders(std::shared_ptr<SyncEngine> engine, store::Account account,
                                          proto::ImapSession& session) {
    auto listings = co_await proto::list_mailboxes(session);
    if (!listings) co_return std::unexpected(proto::core_error_from_proto(std::move(listings.error())));
    auto folders = store_folder_list(engine->store(), account, *listings);
    if (!folders) co_return std::unexpected(std::move(folders.error()));
    engine->emit_event(folders_changed(account.id));

    // A folder that failed fails the pass (with the first failure), so that a pass which left mail
    // unstored is never reported as synced; the later folders are still synchronised.
    std::optional<core::CoreError> first_failure;
    for (const FolderEntry& folder : *folders) {
        auto synced = co_await sync_folder(engine, account, session, folder);
        if (synced) continue;
        log_folder_failure(account, folder, synced.error());
        if (!first_failure) first_failure = in_folder(folder, synced.error());
        // A broken connection fails every later folder as well; other failures stay with theirs.
        if (synced.error().kind == core::CoreErrorKind::Network) break;
    }
    if (first_failure) co_return std::unexpected(std::move(*first_failure));
    co_return Done();
}

// Empties the account's Sync slot once nobody else holds it; the connection closes without
// LOGOUT.
asio::awaitable<void> drop_sync_session(std::shared_ptr<SyncEngine> engine, core::AccountId account) {
    HeldSlot held = co_await SessionSlot::lock(engine->account_lock(account, SessionKind::Sync));
    held.discard();
}

}  // namespace

bool is_skipped_folder(const core::FolderListing& listing) {
    if (listing.path.find('/') != std::string::npos) return false;
    const std::string name = core::to_lower_full(listing.name);
    return std::ranges::find(non_mail_folder_names, name) != non_mail_folder_names.end();
}

std::vector<std::string> skipped_folder_paths(const store::Account& account,
                                              std::span<const core::FolderListing> listings) {
    std::vector<std::string> skipped;
    if (account.provider != core::Provider::microsoft) return skipped;
    for (const core::FolderListing& listing : listings) {
        if (is_skipped_folder(listing)) skipped.push_back(listing.path);
    }
    return skipped;
}

asio::awaitable<Done> sync_account_pass(std::shared_ptr<SyncEngine> engine, store::Account account) {
    if (auto replayed = co_await replay_pending_actions(engine, account.id); !replayed) co_return replayed;
    if (auto sent = co_await send_outbox(engine, account.id); !sent) co_return sent;

    // The slot stays held until the last folder is done.
    auto held = co_await session_for(engine, account, SessionKind::Sync);
    if (!held) co_return std::unexpected(std::move(held.error()));
    co_return co_await held->run(sync_listed_folders(engine, std::move(account), held->session()));
}

asio::awaitable<Done> sync_account(std::shared_ptr<SyncEngine> engine, core::AccountId account_id) {
    auto account = store::find_account(engine->store(), account_id);
    if (!account) co_return std::unexpected(std::move(account.error()));
    engine->emit_event(sync_started(account_id));
    auto passed = co_await sync_account_pass(engine, *account);
    // The calendar step runs whatever the mail pass gave and never changes the run's outcome.
    co_await refresh_pim_if_due(engine, std::move(*account));
    if (passed) {
        engine->emit_event(sync_finished(account_id));
        co_return passed;
    }
    // Whatever failed, the next run starts on a fresh connection.
    co_await drop_sync_session(engine, account_id);
    engine->emit_event(sync_failed(account_id, passed.error()));
    co_return passed;
}

}  // namespace ombrelin::sync
