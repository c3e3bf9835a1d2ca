#pragma once
// Modified UTF-7 mailbox names (RFC 3501 section 5.1.3): a lenient decoder for display only.

#include <string>
#include <string_view>

namespace ombrelin::proto {

// Decodes every "&...-" run; "&-" is "&". A run that cannot be decoded, and an "&" without a
// closing "-", stay as they are. Never fails.
std::string utf7_decode(std::string_view name);

}  // namespace ombrelin::proto
