#pragma once
// Sending: every outbox message of an account over SMTP, oldest first, each on a new connection;
// a copy of each in the Sent folder where the provider does not file one itself.

#include "mail_sync/engine.hpp"

#include <mail_core/error.hpp>
#include <mail_core/uuid.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>

namespace ombrelin::sync {

// The SMTP connection set-up, and every wait for a reply, end with a network error after this.
inline constexpr auto smtp_timeout = std::chrono::seconds(60);

// Submits the account's outbox. An empty outbox returns at once, reading nothing else and
// connecting nowhere. Otherwise the run holds the account's outbox lock throughout (so two runs
// never submit the same message) and reads the rows again under it; it logs in once for all
// rows. A submitted row is deleted and announced with `sent`, then, except for gmail and
// microsoft, appended seen to the Sent folder over the Other slot (a refused APPEND is logged and
// drops that session; sending goes on). The first failing row gets attempts + 1 and the error's
// text and ends the run; the rows behind it wait. Sending is at least once: a row whose deletion
// fails, or a run killed between acceptance and deletion, sends that message again later.
boost::asio::awaitable<std::expected<void, core::CoreError>> send_outbox(std::shared_ptr<SyncEngine> engine,
                                                                        core::AccountId account);

// The task the send command starts: send_outbox, queue_changed, send_failed on failure; after
// success the Sent folder is refreshed, at once, or for gmail and microsoft (whose servers file
// the copy a moment later) twice after the engine's sent_refresh_pauses.
boost::asio::awaitable<void> send_task(std::shared_ptr<SyncEngine> engine, core::AccountId account);

}  // namespace ombrelin::sync
