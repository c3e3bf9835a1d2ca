#pragma once
// The one failure type of the mail protocol clients (transport, IMAP, composition, SMTP).

#include <mail_core/error.hpp>

#include <optional>
#include <string>
#include <variant>

namespace ombrelin::proto {

// What went wrong on a socket, a resolver or a TLS layer, with the text that reaches users.
enum class IoErrorKind { Other, TimedOut, InvalidInput, NotFound, ConnectionRefused, UnexpectedEof };

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text;

    friend bool operator==(const IoError&, const IoError&) = default;
};

IoError invalid_dns_name_error();
IoError timed_out_error();

// Failure of one IMAP exchange. The texts are fixed: they reach users inside "IMAP: {}" and as
// the text of a refused login.
struct ImapError {
    enum class Kind {
        Io,              // "io: {text}"
        Bad,             // "bad response: code: {}, info: {}"
        No,              // "no response: code: {}, info: {}"
        OtherStatus,     // "io: status: {}, code: {}, information: {}"
        ConnectionLost,  // "connection lost"
        Parse,           // "parse: {text}"
        Validate,        // "validate: invalid character in input: '{text}'"
        Append,          // "could not append mail to mailbox"
    };
    Kind kind = Kind::ConnectionLost;
    std::string text;                 // Io, Parse: the description; Validate: the refused character as shown
    std::string status;               // OtherStatus: the completion's status word
    std::optional<std::string> code;  // Bad, No, OtherStatus: the response code, without brackets
    std::optional<std::string> info;  // Bad, No, OtherStatus: the server's human-readable text

    static ImapError io(IoError error) { return {Kind::Io, std::move(error.text), {}, {}, {}}; }
    static ImapError bad(std::optional<std::string> code, std::optional<std::string> info);
    static ImapError no(std::optional<std::string> code, std::optional<std::string> info);
    static ImapError other_status(std::string status, std::optional<std::string> code,
                                  std::optional<std::string> info);
    static ImapError connection_lost() { return {Kind::ConnectionLost, {}, {}, {}, {}}; }
    static ImapError parse(std::string description) { return {Kind::Parse, std::move(description), {}, {}, {}}; }
    // The refused character is shown as itself when printable, else escaped ("\n", "\x01").
    static ImapError validate(char refused);
    static ImapError append() { return {Kind::Append, {}, {}, {}, {}}; }

    friend bool operator==(const ImapError&, const ImapError&) = default;
};

std::string fmt_imap_error(const ImapError& error);

struct ProtoError {
    struct Connect {
        std::string host;
        IoError error;
        friend bool operator==(const Connect&, const Connect&) = default;
    };
    struct Tls {
        std::string host;
        IoError error;
        friend bool operator==(const Tls&, const Tls&) = default;
    };
    struct LoginRejected {
        std::string text;
        friend bool operator==(const LoginRejected&, const LoginRejected&) = default;
    };
    struct Imap {
        ImapError error;
        friend bool operator==(const Imap&, const Imap&) = default;
    };
    struct Smtp {
        std::string text;
        friend bool operator==(const Smtp&, const Smtp&) = default;
    };
    struct Build {
        std::string text;
        friend bool operator==(const Build&, const Build&) = default;
    };
    struct Protocol {
        std::string text;
        friend bool operator==(const Protocol&, const Protocol&) = default;
    };

    using Variant = std::variant<Connect, Tls, LoginRejected, Imap, Smtp, Build, Protocol>;
    Variant value;

    template <typename Alternative>
        requires std::is_constructible_v<Variant, Alternative&&>
    ProtoError(Alternative&& alternative) : value(std::forward<Alternative>(alternative)) {}  // NOLINT

    template <typename Alternative>
    bool is() const { return std::holds_alternative<Alternative>(value); }
    template <typename Alternative>
    const Alternative& as() const { return std::get<Alternative>(value); }

    friend bool operator==(const ProtoError&, const ProtoError&) = default;
};

// "connection to {host} failed: {}", "TLS handshake with {host} failed: {}", "login rejected: {}",
// "IMAP: {}", "SMTP: {}", "message could not be built: {}", "server response not understood: {}".
std::string fmt_proto_error(const ProtoError& error);

// A refused login becomes CoreError::Auth with the bare text; everything else CoreError::Network
// with the full text form.
core::CoreError core_error_from_proto(ProtoError error);

}  // namespace ombrelin::proto
