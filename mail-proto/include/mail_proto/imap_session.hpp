#pragma once
// A logged-in IMAP session over TLS: opening (implicit TLS or STARTTLS), login by password or
// XOAUTH2, the two capability flags later operations consult, and the polite end.
//
// Run every operation of one session on one strand (or a single-threaded io_context): the
// time limits fire on the executor the session was opened on.

#include <mail_core/account.hpp>
#include <mail_proto/proto_error.hpp>
#include <mail_proto/transport.hpp>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ombrelin::proto {

namespace imap {
class Client;
}

struct MailCredentials {
    struct Password {
        std::string user;
        std::string password;
    };
    struct OAuth2 {
        std::string user;
        std::string access_token;
    };
    std::variant<Password, OAuth2> value;
};

struct ImapSession {
    ImapSession();
    ImapSession(ImapSession&&) noexcept;
    ImapSession& operator=(ImapSession&&) noexcept;
    ~ImapSession();  // closes the connection without LOGOUT

    std::unique_ptr<imap::Client> session;
    std::optional<std::string> selected;  // the mailbox of the last accepted SELECT
    bool can_move = false;                // CAPABILITY after login listed MOVE
    bool condstore = false;               // ... and CONDSTORE
};

// Connects, secures, reads the greeting, logs in, asks CAPABILITY once. Nothing stays open on
// failure. `options` carries the time limits and, for tests only, a TLS configuration that
// trusts their own certificate authority.
boost::asio::awaitable<std::expected<ImapSession, ProtoError>> connect_imap(
    const core::ServerConfig& server, const MailCredentials& credentials, const TransportOptions& options = {});

// Sends LOGOUT, waits (bounded) for its completion or the end of the connection, ignores the
// outcome and closes. Never fails.
boost::asio::awaitable<void> logout_imap(ImapSession session);

// Discards every response the server sent unasked. Never waits.
void drain_unsolicited(ImapSession& session);

// "user=" user 0x01 "auth=Bearer " token 0x01 0x01
std::string xoauth2_initial_response(std::string_view user, std::string_view access_token);

}  // namespace ombrelin::proto
