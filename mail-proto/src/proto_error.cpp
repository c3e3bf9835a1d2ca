/*
 * Builds IMAP error values and turns IMAP and protocol errors into one-line texts. The ImapError
 * factories fill the kind plus the status, code and information fields. fmt_imap_error writes a
 * prefix per kind, and fmt_proto_error does the same per ProtoError alternative, using
 * fmt_imap_error for IMAP ones. core_error_from_proto maps a rejected login to an authentication
 * error and everything else to a network error carrying that text.
 */
#include <mail_proto/proto_error.hpp>

#include <type_traits>

namespace ombrelin::proto {
namespace {

// An absent code or text is written as "none"; a present text in double quotes so that an
// empty text stays visible.
std::string optional_code(const std::optional<std::string>& code) { return code ? *code : "none"; }
// Example: an absent text prints none, an empty one prints "", and hi prints "hi".
std::string optional_text(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "none"; }

std::string completion_detail(const ImapError& error) {
    return "code: " + optional_code(error.code) + ", info: " + optional_text(error.info);
}

}  // namespace

IoError invalid_dns_name_error() { return {IoErrorKind::InvalidInput, "invalid dns name"}; }
IoError timed_out_error() { return {IoErrorKind::TimedOut, "timed out"}; }

ImapError ImapError::bad(std::optional<std::string> code, std::optional<std::string> info) {
    return {Kind::Bad, {}, {}, std::move(code), std::move(info)};
}

ImapError ImapError::no(std::optional<std::string> code, std::optional<std::string> info) {
    return {Kind::No, {}, {}, std::move(code), std::move(info)};
}

ImapError ImapError::other_status(std::string status, std::optional<std::string> code,
                                  std::optional<std::string> info) {
    return {Kind::OtherStatus, {}, std::move(status), std::move(code), std::move(info)};
}

// Printable ASCII as itself; line breaks, other controls and 8-bit bytes escaped, so that the
// text stays one readable line of valid UTF-8.
static std::string displayed_character(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\r') return "\\r";
    if (c == '\n') return "\\n";
    // Example: a tab (0x09) becomes \x09 and a byte 0xC3 becomes \xC3; CR and LF get their own
    // short escapes above.
    if (byte < 0x20 || byte >= 0x7f) {
        static constexpr char hex[] = "0123456789ABCDEF";
        // The high nibble picks the first hex digit and the low nibble the second.
        return std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
    }
    return std::string(1, c);
}

// The refused character is stored already escaped in text, and fmt_imap_error puts it between
// single quotes.
ImapError ImapError::validate(char refused) { return {Kind::Validate, displayed_character(refused), {}, {}, {}}; }

std::string fmt_imap_error(const ImapError& error) {
    // The line after the switch is reached only by a kind with no case here.
    switch (error.kind) {
    case ImapError::Kind::Io: return "io: " + error.text;
    case ImapError::Kind::Bad: return "bad response: " + completion_detail(error);
    case ImapError::Kind::No: return "no response: " + completion_detail(error);
    case ImapError::Kind::OtherStatus:
        return "io: status: " + error.status + ", code: " + optional_code(error.code) +
               ", information: " + optional_text(error.info);
    case ImapError::Kind::ConnectionLost: return "connection lost";
    case ImapError::Kind::Parse: return "parse: " + error.text;
    case ImapError::Kind::Validate: return "validate: invalid character in input: '" + error.text + "'";
    case ImapError::Kind::Append: return "could not append mail to mailbox";
    }
    return "io: unknown";
}

std::string fmt_proto_error(const ProtoError& error) {
    // Each alternative gets its own sentence; the final else takes every alternative not named
    // above.
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ProtoError::Connect>) {
                return "connection to " + e.host + " failed: " + e.error.text;
            } else if constexpr (std::is_same_v<E, ProtoError::Tls>) {
                return "TLS handshake with " + e.host + " failed: " + e.error.text;
            } else if constexpr (std::is_same_v<E, ProtoError::LoginRejected>) {
                return "login rejected: " + e.text;
            } else if constexpr (std::is_same_v<E, ProtoError::Imap>) {
                return "IMAP: " + fmt_imap_error(e.error);
            } else if constexpr (std::is_same_v<E, ProtoError::Smtp>) {
                return "SMTP: " + e.text;
            } else if constexpr (std::is_same_v<E, ProtoError::Build>) {
                return "message could not be built: " + e.text;
            } else {
                return "server response not understood: " + e.text;
            }
        },
        error.value);
}

core::CoreError core_error_from_proto(ProtoError error) {
    // The login text goes to the auth error unformatted, without the "login rejected: " prefix
    // that fmt_proto_error would add.
    if (auto* rejected = std::get_if<ProtoError::LoginRejected>(&error.value)) {
        return core::CoreError::auth(std::move(rejected->text));
    }
    return core::CoreError::network(fmt_proto_error(error));
}

}  // namespace ombrelin::proto
