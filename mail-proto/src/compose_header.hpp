#pragma once
// Header lines of outgoing messages: folding, RFC 2047 encoded words, mailboxes and the date.

#include "mail_proto/compose_address.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::proto {

enum class HeaderSyntax { unstructured, structured };

// "Name: value" followed by CR LF, folded before blanks so that lines stay within 78 characters
// where the value allows it. Structured values are never folded inside a quoted string.
std::string header_line(std::string_view name, std::string_view value, HeaderSyntax syntax);

// An unstructured header value made safe for the wire: runs of CR and LF become one blank;
// values with non-ASCII text, other control characters or "=?" become RFC 2047 encoded words.
std::string text_header_value(std::string_view text);

// One mailbox: the bare address, or the display name (an atom phrase as it is, a quoted string,
// or encoded words) followed by the address in angle brackets.
std::string mailbox_text(const std::optional<std::string>& display_name, std::string_view address);

// RFC 5322 date in UTC, e.g. "Wed, 16 Dec 2026 04:29:24 +0000".
std::string rfc5322_date(std::chrono::system_clock::time_point when);

// Every run of CR and LF replaced by one blank.
std::string fold_line_breaks(std::string_view text);

// The text in double quotes; each double quote and backslash in it escaped by a backslash.
std::string quoted_string(std::string_view text);

// `marker` and the byte as two upper-case hex digits: "=3D" in Q and quoted-printable
// encoding, "%20" in RFC 2231 parameter values.
void append_hex_escape(std::string& out, char marker, unsigned char byte);

}  // namespace ombrelin::proto
