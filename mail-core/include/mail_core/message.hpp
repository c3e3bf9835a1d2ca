#pragma once
// Summaries, bodies and attachments of raw RFC 5322 messages.
//
// Every input is read as a message, however broken: malformed headers only leave their fields
// empty, undecodable text becomes U+FFFD. Bytes from which the parser reads no header field
// (empty input, binary data, text whose first line is no field) have no header fields, and their
// whole text is the plain-text body; a section of Content-* fields alone is a header section.
// Every text in the results is valid UTF-8 and owned by the result.

#include "mail_core/account.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::core {

struct HeaderSummary {
    std::optional<std::string> message_id;   // without angle brackets; the last of several
    std::optional<std::string> in_reply_to;  // the first id
    std::vector<std::string> references;     // all ids, in header order
    std::string subject;                     // decoded and trimmed; empty when there is none
    std::optional<Address> from;             // the first mailbox with an address
    std::vector<Address> to;
    std::vector<Address> cc;
    std::vector<Address> reply_to;
    std::optional<std::chrono::sys_seconds> date;  // UTC
    // In a header summary: the top-level type is multipart/mixed or multipart/related. In a
    // parsed message: it has at least one attachment.
    bool has_attachments = false;
    friend bool operator==(const HeaderSummary&, const HeaderSummary&) = default;
};

struct ParsedAttachment {
    std::string mime_type;  // "type/subtype", lower case
    std::optional<std::string> filename;
    std::optional<std::string> content_id;  // without angle brackets
    std::size_t index = 0;                  // position in the list; what attachment_bytes takes
    std::uint64_t size = 0;                 // decoded length in bytes
    bool is_inline = false;                 // meant to be shown inside the message
    friend bool operator==(const ParsedAttachment&, const ParsedAttachment&) = default;
};

struct ParsedMessage {
    HeaderSummary summary;
    std::optional<std::string> text;  // the first plain-text body
    std::optional<std::string> html;  // the first HTML body
    std::vector<ParsedAttachment> attachments;
    friend bool operator==(const ParsedMessage&, const ParsedMessage&) = default;
};

// The header section only; bytes without one give the empty summary.
HeaderSummary parse_summary(std::string_view raw);

ParsedMessage parse_full_message(std::string_view raw);

// The decoded contents of attachment `index` (for an attached message its text, for a
// multipart entry no bytes); none when there is no such attachment.
std::optional<std::string> attachment_bytes(std::string_view raw, std::size_t index);

}  // namespace ombrelin::core
