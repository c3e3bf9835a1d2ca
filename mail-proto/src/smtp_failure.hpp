#pragma once
// Why an SMTP session failed, as the texts that reach the outbox row and the user.

#include "mail_proto/proto_error.hpp"

#include <string>
#include <string_view>

namespace ombrelin::proto {

struct SmtpFailure {
    enum class Kind { Permanent, Transient, Response, Internal, Connection, Network, Tls };
    Kind kind;
    int code = 0;       // Permanent, Transient: the reply code
    std::string cause;  // the reply text or the client's own reason; may be empty
    // False when the connection cannot carry a QUIT any more (I/O failure, time-out).
    bool connection_usable = true;

    static SmtpFailure internal(std::string cause) { return {Kind::Internal, 0, std::move(cause), true}; }
    static SmtpFailure response(std::string cause) { return {Kind::Response, 0, std::move(cause), true}; }
    static SmtpFailure network(std::string cause) { return {Kind::Network, 0, std::move(cause), false}; }
};

// "permanent error (550)", "transient error (454)", "response error", "internal client error",
// "Connection error", "network error" or "tls error", then ": " and the cause when there is one.
std::string smtp_failure_text(const SmtpFailure& failure);

// A permanent reply whose text mentions "auth" (ASCII case ignored) is a refused login;
// everything else is ProtoError::Smtp.
ProtoError smtp_failure_error(const SmtpFailure& failure);

}  // namespace ombrelin::proto
