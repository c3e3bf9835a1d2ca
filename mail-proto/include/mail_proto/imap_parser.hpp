#pragma once
// Recursive-descent parser of IMAP server responses (RFC 3501 with the CONDSTORE, SPECIAL-USE
// and LIST-EXTENDED additions the client meets). The input is one whole response: its line or
// lines with every literal's bytes in place, exactly as received, CRLF included.

#include <mail_proto/imap_response.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::proto::imap {

// The error is the parser's description of what it could not read.
std::expected<Response, std::string> parse_response(std::string_view input);

}  // namespace ombrelin::proto::imap
