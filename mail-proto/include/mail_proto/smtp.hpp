#pragma once
// SMTP submission of one stored message: a new connection per call, implicit TLS or STARTTLS
// (never plain text), authentication, the envelope, the message bytes unchanged, QUIT.

#include "mail_core/account.hpp"
#include "mail_proto/mail_credentials.hpp"
#include "mail_proto/proto_error.hpp"
#include "mail_proto/tls.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::proto {

struct SmtpOptions {
    // Null: the process-wide configuration with the compiled-in roots.
    std::shared_ptr<const TlsClientConfig> tls;
    // Name resolution and the TCP connection set-up together.
    std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(60);
    // The longest wait for any server reply (and for the TLS handshake); an expired wait is a
    // network error.
    std::chrono::steady_clock::duration reply_timeout = std::chrono::minutes(5);
};

// Submits `message` for `from` to every address of `to` over `smtp` (its port and security
// exactly as configured), logging in with `credentials`: PLAIN, else LOGIN for a password;
// XOAUTH2 for an access token. Failures:
//  - ProtoError::Build "{address}: {reason}" for an envelope address the address check refuses,
//    "missing destination address, invalid envelope" for no recipients (no connection is made);
//  - ProtoError::LoginRejected for a 5xx reply whose text holds "auth" in any case;
//  - ProtoError::Smtp for everything else, with texts such as "permanent error (550): ...",
//    "transient error (454): ...", "internal client error: STARTTLS is not supported on this
//    server", "Connection error: ...", "network error: ...", "tls error: ...".
// Error texts never contain the password, the token or an AUTH line. The arguments are borrowed:
// they must stay alive until the returned task has finished (co_await it at once).
boost::asio::awaitable<std::expected<void, ProtoError>> smtp_send(const core::ServerConfig& smtp,
                                                                  const MailCredentials& credentials,
                                                                  std::string_view from,
                                                                  const std::vector<std::string>& to,
                                                                  std::string_view message,
                                                                  SmtpOptions options = {});

}  // namespace ombrelin::proto
