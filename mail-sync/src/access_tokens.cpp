/*
 * Gives out an OAuth access token for an account and kind, renewing it when the engine has none
 * cached. A cached token is returned at once. Otherwise the engine's token refresh lock is taken
 * and the cache is checked again. Only then does renew load the stored refresh token, find the
 * provider and its registered client, and ask the token endpoint. A rotated refresh token is
 * written back, and the new tokens are cached before the access token is returned.
 */
#include "mail_sync/access_tokens.hpp"

#include <mail_auth/auth_error.hpp>
#include <mail_auth/oauth_endpoints.hpp>
#include <mail_auth/sign_in_texts.hpp>
#include <mail_auth/token_endpoint.hpp>
#include <mail_core/provider.hpp>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using TokenResult = std::expected<std::string, core::CoreError>;

// Used when the stored secret is a password, where an OAuth refresh token is needed.
core::CoreError password_secret() { return core::CoreError::auth("Zugangsdaten passen nicht zum Konto"); }

core::CoreError provider_without_oauth(core::Provider provider) {
    return core::CoreError::invalid_input(std::string(core::provider_label(provider)) +
                                          " unterst\u00FCtzt keine OAuth-Anmeldung");
}

// The refresh token of the account's stored OAuth secret.
std::expected<std::string, core::CoreError> stored_refresh_token(auth::SecretStore& secrets,
                                                                 const core::AccountId& account) {
    // A secret that cannot be loaded becomes the text auth_error_text gives. A secret of any kind
    // other than OAuth2 gives password_secret.
    auto secret = secrets.load_secret(account);
    if (!secret) return std::unexpected(auth::auth_error_text(std::move(secret.error())));
    auto* oauth = std::get_if<auth::Secret::OAuth2>(&secret->value);
    if (oauth == nullptr) return std::unexpected(password_secret());
    return std::move(oauth->refresh_token);
}

asio::awaitable<std::expected<auth::Tokens, auth::AuthError>> request_renewal(auth::OAuthProvider provider,
                                                                             auth::OAuthClient client,
                                                                             std::string refresh_token, TokenKind kind,
                                                                             auth::TokenEndpointSettings settings) {
    // Graph tokens are asked for with GRAPH_SCOPES through refresh_with_scope. Every other kind
    // uses the plain refresh request.
    if (kind == TokenKind::Graph) {
        co_return co_await auth::refresh_with_scope(provider, std::move(client), std::move(refresh_token),
                                                    std::string(auth::GRAPH_SCOPES), std::move(settings));
    }
    co_return co_await auth::refresh_token_request(provider, std::move(client), std::move(refresh_token),
                                                   std::move(settings));
}

// Steps after the refresh lock: secret, provider, registration, renewal, rotated refresh token,
// cache. Runs while the caller holds the lock.
asio::awaitable<TokenResult> renew(std::shared_ptr<SyncEngine> engine, store::Account account, TokenKind kind) {
    auto refresh_token = stored_refresh_token(engine->secrets(), account.id);
    if (!refresh_token) co_return std::unexpected(std::move(refresh_token.error()));

    const std::optional<auth::OAuthProvider> provider = auth::oauth_provider_for(account.provider);
    if (!provider) co_return std::unexpected(provider_without_oauth(account.provider));

    // missing_oauth_app_text turns a provider without a registered client into an error.
    auto client = auth::missing_oauth_app_text(engine->oauth_client_for(*provider));
    if (!client) co_return std::unexpected(std::move(client.error()));

    auto tokens = co_await request_renewal(*provider, std::move(*client), *refresh_token, kind,
                                           engine->options().token_endpoint);
    if (!tokens) co_return std::unexpected(auth::auth_error_text(std::move(tokens.error())));

    // The secret is rewritten only when the reply carries a refresh token that differs from the
    // stored one. A failed write ends the call before anything is cached.
    if (tokens->refresh_token && *tokens->refresh_token != *refresh_token) {
        auto stored = engine->secrets().store_secret(account.id, auth::Secret::oauth2(*tokens->refresh_token));
        if (!stored) co_return std::unexpected(auth::auth_error_text(std::move(stored.error())));
    }
    // Cached before returning, so callers waiting on the lock find the token in their second cache
    // check.
    engine->cache_access_token(account.id, kind, *tokens);
    co_return std::move(tokens->access_token);
}

}  // namespace

asio::awaitable<TokenResult> access_token_for(std::shared_ptr<SyncEngine> engine, store::Account account,
                                              TokenKind kind) {
    if (auto cached = engine->cached_access_token(account.id, kind)) co_return std::move(*cached);
    // The guard lives until the coroutine ends, so renew runs while the lock is held. The lock
    // comes from the engine with no account or kind, so renewals run one at a time across all of
    // them.
    AsyncMutex::Guard refreshing = co_await engine->token_refresh_lock().lock();
    // Another caller may have renewed it while this one waited.
    if (auto cached = engine->cached_access_token(account.id, kind)) co_return std::move(*cached);
    co_return co_await renew(engine, std::move(account), kind);
}

}  // namespace ombrelin::sync
