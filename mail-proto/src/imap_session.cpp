/*
 * Opens an authenticated IMAP session and ends one. connect_imap connects over TCP, then either
 * does TLS at once or reads the greeting in plain text and upgrades with STARTTLS. It logs in with
 * a password or an XOAUTH2 token, depending on the credential alternative. It then asks for
 * CAPABILITY and records whether MOVE and CONDSTORE are offered. The resulting ImapSession owns
 * the Client, and logout_imap sends LOGOUT under a time bound and closes the connection.
 */
#include <mail_proto/imap_session.hpp>

#include "base64.hpp"
#include "imap_client.hpp"

#include <mail_proto/watchdog.hpp>

#include <boost/asio/this_coro.hpp>

#include <algorithm>

namespace ombrelin::proto {

namespace asio = boost::asio;
using imap::Client;

namespace {

// Any response the parser accepts is the greeting, whatever it says; it is not looked at.
asio::awaitable<std::expected<void, ProtoError>> read_greeting(Client& client) {
    auto greeting = co_await client.read_response();
    if (greeting) co_return std::expected<void, ProtoError>{};
    // A connection that ends before any complete response gets its own message; every other
    // failure is passed on formatted.
    if (greeting.error().kind == ImapError::Kind::ConnectionLost) {
        co_return std::unexpected(ProtoError::Protocol{"connection closed before greeting"});
    }
    co_return std::unexpected(ProtoError::Protocol{"greeting: " + fmt_imap_error(greeting.error())});
}

asio::awaitable<std::expected<void, ImapError>> login_with_password(Client& client,
                                                                    const MailCredentials::Password& password) {
    imap::Command login("LOGIN ");
    login.astring(password.user).text(" ").astring(password.password);
    co_return co_await client.run(std::move(login), nullptr);
}

// AUTHENTICATE XOAUTH2 without an initial response: the first continuation gets the response,
// any later one (the server's error details) an empty line.
asio::awaitable<std::expected<void, ImapError>> login_with_token(Client& client, const MailCredentials::OAuth2& oauth) {
    auto response = imap::base64_encode(xoauth2_initial_response(oauth.user, oauth.access_token)) + "\r\n";
    auto tag = client.next_tag("AUTHENTICATE");
    if (auto sent = co_await client.write(tag + " AUTHENTICATE XOAUTH2\r\n"); !sent) co_return sent;
    // answered is false only on the first pass, because the loop's increment sets it before each
    // later one.
    for (bool answered = false;; answered = true) {
        auto turn = co_await client.next_turn(tag, nullptr);
        if (!turn) co_return std::unexpected(std::move(turn.error()));
        // The tagged status ends the exchange and is turned into the result by completion_result.
        if (auto* done = std::get_if<imap::StatusResponse>(&*turn)) co_return imap::completion_result(*done);
        const auto& challenge = std::get<imap::Continuation>(*turn).text;
        // A non-empty challenge must decode as Base64, though its content is not used; an empty
        // one is accepted as it is.
        if (!challenge.empty() && !imap::base64_decode(challenge)) {
            co_return std::unexpected(ImapError::parse("invalid Base64 in authentication challenge"));
        }
        if (auto sent = co_await client.write(answered ? std::string_view("\r\n") : response); !sent) co_return sent;
    }
}

}  // namespace

ImapSession::ImapSession() = default;
ImapSession::ImapSession(ImapSession&&) noexcept = default;
ImapSession& ImapSession::operator=(ImapSession&&) noexcept = default;
ImapSession::~ImapSession() = default;

std::string xoauth2_initial_response(std::string_view user, std::string_view access_token) {
    std::string text;
    text.reserve(user.size() + access_token.size() + 20);
    // The fixed text is 20 bytes: "user=" (5), a 0x01 byte, "auth=Bearer " (12) and two 0x01
    // bytes, which is what the reserve adds to the two inputs.
    text.append("user=").append(user).append("\x01").append("auth=Bearer ").append(access_token).append("\x01\x01");
    return text;
}

asio::awaitable<std::expected<ImapSession, ProtoError>> connect_imap(const core::ServerConfig& server,
                                                                     const MailCredentials& credentials,
                                                                     const TransportOptions& options) {
    const auto& limits = options.limits;
    auto socket = co_await connect_tcp(server.host, server.port, limits.connect);
    if (!socket) co_return std::unexpected(std::move(socket.error()));

    std::unique_ptr<Client> client;
    if (server.security == core::Security::tls) {
        auto stream = co_await tls_connect(server.host, std::move(*socket), options.tls, limits.handshake);
        if (!stream) co_return std::unexpected(std::move(stream.error()));
        client = std::make_unique<Client>(Connection(std::move(*stream), limits.inactivity));
        if (auto greeted = co_await read_greeting(*client); !greeted) co_return std::unexpected(greeted.error());
    } else {
        // Every security setting but tls comes here: the greeting and STARTTLS travel in plain
        // text, and no second greeting is read after the handshake.
        client = std::make_unique<Client>(Connection(std::move(*socket), limits.inactivity));
        if (auto greeted = co_await read_greeting(*client); !greeted) co_return std::unexpected(greeted.error());
        if (auto started = co_await client->run("STARTTLS", nullptr); !started) {
            co_return std::unexpected(ProtoError::Imap{std::move(started.error())});
        }
        // Whatever the server sent after its OK is dropped with the plain client, unread.
        auto plain = client->connection().take_socket();
        // Destroying the plain client drops its read buffer, so bytes received before the
        // handshake are never parsed as if they came over TLS.
        client.reset();
        auto stream = co_await tls_connect(server.host, std::move(plain), options.tls, limits.handshake);
        if (!stream) co_return std::unexpected(std::move(stream.error()));
        client = std::make_unique<Client>(Connection(std::move(*stream), limits.inactivity));
    }

    // Both branches of the visitor return the same awaitable type, so std::visit can choose the
    // login by the credential alternative held.
    auto logged_in = co_await std::visit(
        [&](const auto& login) -> asio::awaitable<std::expected<void, ImapError>> {
            if constexpr (std::is_same_v<std::decay_t<decltype(login)>, MailCredentials::Password>) {
                co_return co_await login_with_password(*client, login);
            } else {
                co_return co_await login_with_token(*client, login);
            }
        },
        credentials.value);
    // Any login failure, including a lost connection, is reported as a rejected login.
    if (!logged_in) co_return std::unexpected(ProtoError::LoginRejected{fmt_imap_error(logged_in.error())});

    std::vector<std::string> capabilities;
    // The handler takes only Capabilities data, appending every atom, and returns false for any
    // other response.
    auto asked = co_await client->run("CAPABILITY", [&](imap::Response& response) {
        auto* data = std::get_if<imap::Capabilities>(&response);
        if (!data) return false;
        capabilities.insert(capabilities.end(), data->atoms.begin(), data->atoms.end());
        return true;
    });
    if (!asked) co_return std::unexpected(ProtoError::Imap{std::move(asked.error())});

    ImapSession session;
    session.session = std::move(client);
    // The match is exact and case-sensitive against the atoms as received.
    session.can_move = std::ranges::find(capabilities, "MOVE") != capabilities.end();
    session.condstore = std::ranges::find(capabilities, "CONDSTORE") != capabilities.end();
    // Anything the client has already queued as unsolicited is cleared before the session is
    // handed out.
    drain_unsolicited(session);
    co_return std::move(session);
}

asio::awaitable<void> logout_imap(ImapSession session) {
    // A default-constructed or moved-from session has no client, so there is nothing to log out.
    if (!session.session) co_return;
    auto& connection = session.session->connection();
    // Each read is limited by the inactivity limit; this bounds the whole exchange as well.
    Watchdog bound(co_await asio::this_coro::executor, [&connection] { connection.close(); });
    bound.arm(connection.inactivity_limit());
    co_await session.session->run("LOGOUT", [](imap::Response&) { return true; });
    bound.disarm();
    connection.close();
}

void drain_unsolicited(ImapSession& session) {
    // Only the client's unsolicited list is emptied; nothing is sent.
    if (session.session) session.session->unsolicited().clear();
}

}  // namespace ombrelin::proto
