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

// The label the user sees for a provider ("Gmail", "Outlook / Microsoft 365", ..., "Other (IMAP/SMTP)").
std::string_view provider_label(Provider provider);

// Calendars and contacts exist for Gmail and Microsoft accounts signed in through OAuth.
bool calendar_capable(Provider provider, AuthKind auth);

}  // namespace ombrelin::core
