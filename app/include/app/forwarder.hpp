#pragma once
// The engine's events on their way to the page: each one becomes the page event "sync" with the
// event's JSON, one at a time and in the broadcast's order.

#include "app/shell.hpp"

#include <mail_core/sync_event.hpp>
#include <mail_sync/broadcast.hpp>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string_view>

namespace ombrelin::app {

inline constexpr std::string_view sync_event_name = "sync";

// Runs until the broadcast closes. Values lost to lag are skipped without a word, and a failed
// emit is neither logged nor retried: the page learns the current state from its commands.
boost::asio::awaitable<void> forward_sync_events(sync::Receiver<core::SyncEvent> events,
                                                 std::shared_ptr<AppHandle> app);

}  // namespace ombrelin::app
