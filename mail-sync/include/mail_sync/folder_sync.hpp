#pragma once
// Keeping one IMAP folder in step with the server: removals, headers of the new messages of the
// last 90 days (newest first, at most 2,000 per pass), flags and keywords of the stored messages
// of that window, the folder's new state, then the bodies of the newest messages.

#include "mail_sync/engine.hpp"

#include <mail_core/error.hpp>
#include <mail_core/folder_role.hpp>
#include <mail_core/uuid.hpp>
#include <mail_proto/imap_session.hpp>
#include <mail_store/accounts.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace ombrelin::sync {

// The window of new mail and flag refreshes, back from the current UTC time.
inline constexpr std::chrono::seconds mail_window{7'776'000};
// New messages taken per folder and pass.
inline constexpr std::size_t new_messages_per_pass = 2000;

// A folder to synchronise: its server path (as listed, sent unchanged in SELECT), its store id
// and its role.
struct FolderEntry {
    std::string path;
    std::int64_t id = 0;
    core::FolderRole role = core::FolderRole::other;
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// One pass over the folder on a session the caller holds; run it on the session's strand
// (HeldSlot::run). The caller decides what happens to the session after a failure: a failure
// ends the pass at once and what was stored before it stays.
boost::asio::awaitable<std::expected<void, core::CoreError>> sync_folder(std::shared_ptr<SyncEngine> engine,
                                                                        store::Account account,
                                                                        proto::ImapSession& session,
                                                                        FolderEntry folder);

// Synchronises one folder at once over the account's Other slot; after a failed pass the slot's
// session is dropped without LOGOUT.
boost::asio::awaitable<std::expected<void, core::CoreError>> refresh_folder(std::shared_ptr<SyncEngine> engine,
                                                                           core::AccountId account,
                                                                           FolderEntry folder);

}  // namespace ombrelin::sync
