#pragma once
// Access tokens of OAuth accounts: from the engine's cache while more than 60 seconds are left,
// else renewed with the stored refresh token at the provider's token endpoint.

#include "mail_sync/engine.hpp"

#include <mail_core/error.hpp>
#include <mail_store/accounts.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>

namespace ombrelin::sync {

// The account's access token of that kind. A renewal runs under the engine's token refresh lock
// (one at a time in the whole process; a caller that waited for it looks into the cache again),
// writes a refresh token that the provider rotated back to the secret store, and caches the new
// token. Failures carry the German texts of the sign-in; a refusal is the Auth kind, an
// unreachable endpoint the Network kind.
boost::asio::awaitable<std::expected<std::string, core::CoreError>> access_token_for(std::shared_ptr<SyncEngine> engine,
                                                                                    store::Account account,
                                                                                    TokenKind kind);

}  // namespace ombrelin::sync
