#pragma once
// How an operation gets its logged-in IMAP session, and how an account's login is put together.
//
// Who empties a slot after a failure is the holder's rule: the account pass drops its Sync
// session after every failed pass; refresh_folder and fetch_body drop the Other session after
// their own failures (HeldSlot::discard); account removal logs both out.

#include "mail_sync/engine.hpp"
#include "mail_sync/session_slot.hpp"

#include <mail_core/error.hpp>
#include <mail_proto/mail_credentials.hpp>
#include <mail_store/accounts.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>

namespace ombrelin::sync {

// The login of the account, built for one login and dropped after it. The stored secret's kind
// alone decides: a password gives Password; an OAuth secret gives OAuth2 with the Mail access
// token (access_token_for). A secret that cannot be loaded is reported through auth_error_text
// ("Keine gespeicherten Zugangsdaten" when there is none).
boost::asio::awaitable<std::expected<proto::MailCredentials, core::CoreError>> account_auth(
    std::shared_ptr<SyncEngine> engine, store::Account account);

// Waits for the account's slot of that kind and holds it. A session in the slot is handed out
// as it is (no check that it still lives, no new SELECT); an empty slot is filled by logging in
// on the slot's strand with the engine's transport options. On failure the slot stays empty and
// is released; a refused login is the Auth kind, every other connection failure the Network
// kind.
boost::asio::awaitable<std::expected<HeldSlot, core::CoreError>> session_for(std::shared_ptr<SyncEngine> engine,
                                                                             store::Account account,
                                                                             SessionKind kind);

// session_for waiting at most `limit` for the slot: a slot that another operation holds longer
// fails the call with the Network kind ("connection busy ...") and a warning in the log.
boost::asio::awaitable<std::expected<HeldSlot, core::CoreError>> session_within(
    std::shared_ptr<SyncEngine> engine, store::Account account, SessionKind kind,
    std::chrono::steady_clock::duration limit);

}  // namespace ombrelin::sync
