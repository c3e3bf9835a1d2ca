/*
 * Adds, re-registers and forgets accounts. Adding first tests the login on a connection of its own
 * that is closed at once. Then it stores the secret, writes the account row and announces
 * AccountsChanged. A failed row write deletes the secret again; for OAuth this happens only for a
 * new account. Forgetting drops the cached tokens, logs out both session slots, deletes the row,
 * announces, and deletes the secret last.
 */
#include "mail_sync/accounts.hpp"

#include "mail_sync/session_slot.hpp"

#include "logins.hpp"

#include <mail_auth/auth_error.hpp>
#include <mail_core/sync_event.hpp>
#include <mail_proto/imap_session.hpp>
#include <mail_store/shared_store.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

using Done = std::expected<void, core::CoreError>;

// One login on a connection of its own, closed again at once; run on a strand of its own, where
// the session's time limits fire. The credentials end with this frame.
asio::awaitable<std::expected<void, proto::ProtoError>> log_in_and_out(core::ServerConfig server,
                                                                      proto::MailCredentials credentials,
                                                                      proto::TransportOptions transport) {
    // A failed connect or login returns its error before any logout is tried.
    auto session = co_await proto::connect_imap(server, credentials, transport);
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_await proto::logout_imap(std::move(*session));
    co_return std::expected<void, proto::ProtoError>();
}

asio::awaitable<Done> test_login(const std::shared_ptr<SyncEngine>& engine, core::ServerConfig server,
                                 proto::MailCredentials credentials) {
    // A new strand on the engine's executor is made for this one test, and the session's time
    // limits fire on it.
    auto strand = asio::make_strand(engine->options().executor);
    auto logged_in = co_await asio::co_spawn(
        strand, log_in_and_out(std::move(server), std::move(credentials), engine->options().transport),
        asio::use_awaitable);
    // The protocol error is turned into a CoreError with core_error_from_proto.
    if (!logged_in) co_return std::unexpected(proto::core_error_from_proto(std::move(logged_in.error())));
    co_return Done();
}

Done write_row(const SyncEngine& engine, const store::Account& account) {
    return store::with_cache(engine.store(), [&](store::Connection& c) { return store::upsert_account(c, account); });
}

void announce(SyncEngine& engine) { engine.emit_event(core::sync_event::AccountsChanged()); }

// Takes the slot's session out when there is one and logs it out; a holder of the slot (a pass
// or a replay) is waited for.
asio::awaitable<void> log_out_slot(std::shared_ptr<SessionSlot> slot) {
    // Locking waits for any current holder. take leaves the slot empty, so a later holder connects
    // anew.
    HeldSlot held = co_await SessionSlot::lock(std::move(slot));
    if (auto session = held.take()) co_await held.run(proto::logout_imap(std::move(*session)));
}

}  // namespace

asio::awaitable<Done> add_password_account(std::shared_ptr<SyncEngine> engine, store::Account account,
                                           std::string password) {
    // The login is tested before anything is stored, so a refused login leaves neither a secret
    // nor a row.
    if (auto tested = co_await test_login(engine, account.imap, password_login(account.username, password)); !tested) {
        co_return tested;
    }
    if (auto stored = engine->secrets().store_secret(account.id, auth::Secret::password(std::move(password))); !stored) {
        co_return std::unexpected(auth::auth_error_text(std::move(stored.error())));
    }
    // A failed row write deletes the secret just stored. The deletion's own result is ignored, and
    // the write's error is returned.
    if (auto written = write_row(*engine, account); !written) {
        (void)engine->secrets().delete_secret(account.id);
        co_return written;
    }
    announce(*engine);
    co_return Done();
}

asio::awaitable<Done> register_oauth_account(std::shared_ptr<SyncEngine> engine, store::Account account,
                                             auth::Tokens tokens, Registration registration) {
    // Without a refresh token, stored_refresh_token could never renew the access token later, so
    // nothing is tested or stored.
    if (!tokens.refresh_token) {
        co_return std::unexpected(
            core::CoreError::auth("Der Anbieter hat kein Refresh-Token geliefert (offline_access fehlt?)"));
    }
    if (auto tested = co_await test_login(engine, account.imap, token_login(account.username, tokens.access_token));
        !tested) {
        co_return tested;
    }
    if (auto stored = engine->secrets().store_secret(account.id, auth::Secret::oauth2(*tokens.refresh_token)); !stored) {
        co_return std::unexpected(auth::auth_error_text(std::move(stored.error())));
    }
    // The Mail token from the sign-in is cached, so the first session needs no renewal.
    engine->cache_access_token(account.id, TokenKind::Mail, tokens);
    if (auto written = write_row(*engine, account); !written) {
        // Only a new account is rolled back. Any other registration keeps the secret just stored
        // and the cached token.
        if (registration == Registration::new_account) {
            (void)engine->secrets().delete_secret(account.id);
            engine->drop_cached_tokens(account.id);
        }
        co_return written;
    }
    announce(*engine);
    co_return Done();
}

asio::awaitable<Done> forget_account(std::shared_ptr<SyncEngine> engine, core::AccountId account) {
    // Cached tokens go first, so they are not handed out while the account is being removed.
    engine->drop_cached_tokens(account);
    // Sync then Other: each waits for its slot's current holder before logging its session out.
    for (const SessionKind kind : {SessionKind::Sync, SessionKind::Other}) {
        co_await log_out_slot(engine->account_lock(account, kind));
    }
    auto deleted = store::with_cache(engine->store(), [&](store::Connection& c) { return store::delete_account(c, account); });
    // A failed row deletion returns before the announcement and leaves the secret in place.
    if (!deleted) co_return deleted;
    // The row is gone: the list must not go on showing the account, whatever follows.
    announce(*engine);
    // The secret goes last. Its failure is reported even though the row is already gone.
    if (auto removed = engine->secrets().delete_secret(account); !removed) {
        co_return std::unexpected(auth::auth_error_text(std::move(removed.error())));
    }
    co_return Done();
}

}  // namespace ombrelin::sync
