#pragma once
// Known providers: detection from an address, and their built-in server settings.

#include "mail_core/account.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace ombrelin::core {

// The provider whose mail domain the address has (exact domain, ASCII case folded), else custom.
Provider detect_provider(std::string_view email);

// IMAP settings first, SMTP second; none for custom.
std::optional<std::pair<ServerConfig, ServerConfig>> provider_presets(Provider provider);

}  // namespace ombrelin::core
