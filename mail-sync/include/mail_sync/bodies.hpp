#pragma once
// Message bodies: a few fetched at the end of every folder pass, the rest on demand. Fetching
// always uses BODY.PEEK, so it never marks a message seen on the server.

#include "mail_sync/engine.hpp"
#include "mail_sync/folder_sync.hpp"

#include <mail_core/error.hpp>
#include <mail_core/folder_role.hpp>
#include <mail_core/uuid.hpp>
#include <mail_proto/imap_session.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace ombrelin::sync {

// Body-less messages fetched per pass: the inbox's newest 40, any other folder's newest 10.
std::uint32_t prefetch_limit(core::FolderRole role);

// Fetches and stores the newest body-less messages of the folder selected on the session (run on
// the session's strand). A message the server no longer has is skipped; so is, with a warning
// (once per message while the process runs), one whose fetch the server refuses, that the server
// sends without content although it has a size, or whose body cannot be stored for reasons of its
// own, so that one odd message never holds back the others. A body whose message was deleted or
// moved here meanwhile is dropped. What concerns every message (the connection, a refusal whose
// response code speaks for the whole server, the store) ends it with that failure. Emits one
// messages_changed when at least one body was stored.
boost::asio::awaitable<std::expected<void, core::CoreError>> prefetch_bodies(std::shared_ptr<SyncEngine> engine,
                                                                            proto::ImapSession& session,
                                                                            core::AccountId account,
                                                                            FolderEntry folder);

// Makes sure the message's body is stored: at once when it is, else fetched over the account's
// Other slot (whose session is dropped after a failed SELECT or FETCH). NotFound "Nachricht
// nicht mehr auf dem Server" when the server has no body for it; Network "Der Server liefert die
// Nachricht ohne Inhalt" when it sends none for a message with a size (nothing is stored);
// NotFound "record" when the message was deleted meanwhile. Emits no event.
boost::asio::awaitable<std::expected<void, core::CoreError>> fetch_body(std::shared_ptr<SyncEngine> engine,
                                                                       std::int64_t message_id);

// The message's raw source, fetched first when needed; NotFound "Quelltext" when its body is
// stored without it.
boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, core::CoreError>> load_raw_message(
    std::shared_ptr<SyncEngine> engine, std::int64_t message_id);

}  // namespace ombrelin::sync
