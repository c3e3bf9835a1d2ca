#pragma once
// Standard Base64 (with "=" padding) for the SASL exchanges of the IMAP login.

#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::proto::imap {

std::string base64_encode(std::string_view bytes);
// None when `text` is not valid padded Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace ombrelin::proto::imap
