#pragma once
// Carrying the account's queue of local changes (flags, keywords, moves, deletions, "mark all
// read") to its server, in the order they were written, over the account's Other slot.

#include "mail_sync/engine.hpp"

#include <mail_core/error.hpp>
#include <mail_core/uuid.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>

namespace ombrelin::sync {

// Actions of "seen_all" store \Seen on at most this many UIDs per command.
inline constexpr std::size_t seen_all_chunk = 500;

// Replays the account's queued actions: an empty queue returns at once without reading the
// account or connecting. Otherwise it holds the Other slot, reads the queue again (so that a
// replay that waited behind another never repeats older actions after newer ones), and performs
// each action, deleting it when done. The first failure is recorded on its action (attempts + 1,
// the error's text), drops the slot's session and ends the replay; the actions behind it wait.
// A keyword the server or the client refuses is logged and counted as done; a keyword store
// that the connection lost is an ordinary failure. Unknown kinds are logged and dropped.
boost::asio::awaitable<std::expected<void, core::CoreError>> replay_pending_actions(std::shared_ptr<SyncEngine> engine,
                                                                                   core::AccountId account);

}  // namespace ombrelin::sync
