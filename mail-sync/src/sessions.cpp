/*
 * Gives a caller an account's IMAP session with its slot held: session_for waits for the slot as
 * long as it takes, session_within waits only up to a limit, and both go on to filled, which keeps
 * a session already in the slot or else loads credentials through account_auth and logs in on the
 * slot's strand. A stored password gives a password login; any other secret leads to a mail access
 * token. Every failure comes back as a CoreError.
 */
#include "mail_sync/sessions.hpp"

#include "logins.hpp"

#include "mail_sync/access_tokens.hpp"

#include <mail_auth/auth_error.hpp>
#include <mail_core/log.hpp>
#include <mail_proto/proto_error.hpp>

namespace ombrelin::sync {

namespace asio = boost::asio;

namespace {

// Runs on the slot's strand, so the session's time limits fire there. The credentials end with
// this frame.
asio::awaitable<std::expected<proto::ImapSession, proto::ProtoError>> log_in(core::ServerConfig server,
                                                                            proto::MailCredentials credentials,
                                                                            proto::TransportOptions transport) {
    co_return co_await proto::connect_imap(server, credentials, transport);
}

// Declared ahead so both public entry points can share it; it is defined after them.
asio::awaitable<std::expected<HeldSlot, core::CoreError>> filled(std::shared_ptr<SyncEngine> engine,
                                                                 store::Account account, HeldSlot held);

}  // namespace

asio::awaitable<std::expected<proto::MailCredentials, core::CoreError>> account_auth(std::shared_ptr<SyncEngine> engine,
                                                                                    store::Account account) {
    // Only a secret that holds a password is used directly; every other kind goes through
    // access_token_for.
    auto secret = engine->secrets().load_secret(account.id);
    if (!secret) co_return std::unexpected(auth::auth_error_text(std::move(secret.error())));
    if (auto* password = std::get_if<auth::Secret::Password>(&secret->value)) {
        co_return password_login(account.username, std::move(password->password));
    }
    // Copied now because account is moved into access_token_for on the next line.
    std::string user = account.username;
    auto token = co_await access_token_for(engine, std::move(account), TokenKind::Mail);
    if (!token) co_return std::unexpected(std::move(token.error()));
    co_return token_login(std::move(user), std::move(*token));
}

asio::awaitable<std::expected<HeldSlot, core::CoreError>> session_for(std::shared_ptr<SyncEngine> engine,
                                                                     store::Account account, SessionKind kind) {
    // Waits without limit for the slot of this account and kind.
    HeldSlot held = co_await SessionSlot::lock(engine->account_lock(account.id, kind));
    co_return co_await filled(std::move(engine), std::move(account), std::move(held));
}

asio::awaitable<std::expected<HeldSlot, core::CoreError>> session_within(std::shared_ptr<SyncEngine> engine,
                                                                        store::Account account, SessionKind kind,
                                                                        std::chrono::steady_clock::duration limit) {
    std::optional<HeldSlot> held = co_await SessionSlot::lock_within(engine->account_lock(account.id, kind), limit);
    if (!held) {
        // The limit is truncated to whole seconds: 90 s gives "connection busy for more than 90
        // s", and 1500 ms gives "1 s".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        const std::string text = "connection busy for more than " + std::to_string(seconds) + " s";
        core::log_warn(log_target, "gave up waiting for the account's IMAP session: " + text,
                       {{"account", core::to_string(account.id)}});
        // Reported as a network error, the same kind as a lost connection.
        co_return std::unexpected(core::CoreError::network(text));
    }
    co_return co_await filled(std::move(engine), std::move(account), std::move(*held));
}

namespace {

// Logs in when the held slot is empty.
asio::awaitable<std::expected<HeldSlot, core::CoreError>> filled(std::shared_ptr<SyncEngine> engine,
                                                                 store::Account account, HeldSlot held) {
    // A session left by an earlier holder is reused, so no new login is made.
    if (held.has_session()) co_return std::move(held);

    // Copied before account is moved into account_auth.
    core::ServerConfig server = account.imap;
    auto credentials = co_await account_auth(engine, std::move(account));
    if (!credentials) co_return std::unexpected(std::move(credentials.error()));
    // Run through the held slot, so the connection is made on the slot's strand, as log_in needs.
    auto session = co_await held.run(log_in(std::move(server), std::move(*credentials), engine->options().transport));
    if (!session) co_return std::unexpected(proto::core_error_from_proto(std::move(session.error())));
    // Stored in the slot so that later holders of it reuse this session.
    held.put(std::move(*session));
    co_return std::move(held);
}

}  // namespace

}  // namespace ombrelin::sync
