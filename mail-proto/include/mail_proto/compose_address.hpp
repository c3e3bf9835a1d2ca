#pragma once
// The address check shared by the composer (header mailboxes) and SMTP submission (envelope).

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::proto {

// An address that passed the check, split at its last '@'.
struct CheckedAddress {
    std::string local_part;
    std::string domain;
};

// Checks one bare e-mail address. The error is the refusal reason: "Invalid input" (not UTF-8),
// "Unbalanced angle bracket", "Missing domain or user", "Invalid email user" or
// "Invalid email domain". The local part must be a dot-atom or a quoted string; the domain a
// host name, an internationalised host name that IDNA converts to ASCII, or an address literal
// ([IPv4] or [IPv6:...]); neither may hold white space or control characters.
std::expected<CheckedAddress, std::string> check_address(std::string_view address);

// "{address}: {reason}", the form in which a refused address is reported.
std::string refused_address_text(std::string_view address, std::string_view reason);

}  // namespace ombrelin::proto
