#pragma once
// Adding and removing accounts: a new account is proved with one IMAP login of its own before its
// secret and row are stored; a removed one gives up its tokens and sessions before its row and
// secret go. Each step announces accounts_changed once the row has changed.

#include "mail_sync/engine.hpp"

#include <mail_auth/token_endpoint.hpp>
#include <mail_core/error.hpp>
#include <mail_core/uuid.hpp>
#include <mail_store/accounts.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>

namespace ombrelin::sync {

// Logs in with the account's username and password (then logs out), stores the password as its
// secret and writes its row. A refused login is the Auth kind. When the row cannot be written the
// secret is deleted again, so no secret is left without its account.
boost::asio::awaitable<std::expected<void, core::CoreError>> add_password_account(std::shared_ptr<SyncEngine> engine,
                                                                                 store::Account account,
                                                                                 std::string password);

// Is the account new or one that signs in again?
enum class Registration { new_account, existing_account };

// After a browser sign-in: without a refresh token nothing is tried (Auth). Logs in once with the
// access token (then logs out), stores the refresh token as the secret (replacing an older one),
// caches the access token and writes the row. When a new account's row cannot be written its
// secret and cached token are dropped again; an existing account keeps the new ones.
boost::asio::awaitable<std::expected<void, core::CoreError>> register_oauth_account(std::shared_ptr<SyncEngine> engine,
                                                                                   store::Account account,
                                                                                   auth::Tokens tokens,
                                                                                   Registration registration);

// Drops the account's cached tokens, waits for each of its two slots (Sync, then Other) and logs
// out a session found there, deletes the row with everything of the account, then its secret. The
// event follows the row's deletion even when deleting the secret then fails (that failure is
// still the result). NotFound "record" for an unknown account.
boost::asio::awaitable<std::expected<void, core::CoreError>> forget_account(std::shared_ptr<SyncEngine> engine,
                                                                           core::AccountId account);

}  // namespace ombrelin::sync
