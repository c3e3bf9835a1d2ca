#pragma once
// Outgoing messages: turns a composed message into the exact bytes that are stored, submitted
// over SMTP and kept as the sent copy.

#include "mail_core/account.hpp"
#include "mail_core/uuid.hpp"
#include "mail_proto/proto_error.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::proto {

struct OutgoingAttachment {
    std::string filename;
    // type/subtype with optional parameters; anything else is sent as application/octet-stream.
    std::string mime_type;
    std::string data;
};

struct OutgoingMessage {
    std::optional<core::Address> from;
    std::vector<core::Address> to;
    std::vector<core::Address> cc;
    std::vector<core::Address> bcc;  // envelope only, never written into the bytes
    std::string subject;
    std::string text;
    std::optional<std::string> html;
    std::optional<std::string> in_reply_to;
    std::vector<std::string> references;
    std::vector<OutgoingAttachment> attachments;
};

// The only inputs of a build besides the message: the clock for Date, the UUID of the
// Message-ID and the multipart boundaries. Tests replace them to get fixed bytes.
struct ComposeSources {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<core::Uuid()> message_id;
    std::function<std::string()> boundary;  // 40 characters from A-Z, a-z and 0-9
};

// The system clock, random version-4 UUIDs and boundaries from the cryptographic random source.
ComposeSources default_compose_sources();

// A checked mailbox of the message: the display name (if any) and the address as given.
struct Mailbox {
    std::optional<std::string> name;
    std::string email;
};

// The message bytes (CR LF line ends, ASCII for ASCII addresses), or ProtoError::Build with the
// reason: "no sender", "no recipients" or "{address}: {refusal reason}".
std::expected<std::string, ProtoError> build_message(const OutgoingMessage& message);
std::expected<std::string, ProtoError> build_message(const OutgoingMessage& message,
                                                     const ComposeSources& sources);

// The addresses of to, cc and bcc in that order; a later address equal to an earlier one
// (ASCII case ignored) is left out. Display names are dropped.
std::vector<std::string> all_recipients(const OutgoingMessage& message);

// Checks the address; a refusal is ProtoError::Build "{address}: {reason}".
std::expected<Mailbox, ProtoError> parse_mailbox(const core::Address& address);

// The id without surrounding white space and with every '<' and '>' at either end removed,
// then put in one pair of angle brackets.
std::string bracket_id(std::string_view id);
std::vector<std::string> bracket_references(const std::vector<std::string>& ids);

}  // namespace ombrelin::proto
