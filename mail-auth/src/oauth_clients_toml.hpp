#pragma once

#include "mail_auth/oauth_clients.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace ombrelin::auth {

// The registrations of a TOML text, or the reader's description of the fault with its place.
std::expected<OAuthClients, std::string> parse_oauth_clients_toml(std::string_view text);

// The TOML text of the registrations, without the file's header.
std::string write_oauth_clients_toml(const OAuthClients& clients);

}  // namespace ombrelin::auth
