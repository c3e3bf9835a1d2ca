#pragma once
// The settings file of the test build (--settings=FILE): start-up's settings pointed at loopback
// servers. The shipped program has no such option.
//
//   {
//     "ca_file": "/tmp/…/ca.pem",            trusted beside the built-in roots (IMAP and token endpoint)
//     "token_hosts": {"google_accounts": "https://127.0.0.1:4431", "google_token": "…", "microsoft_login": "…"},
//     "oauth_defaults": "/tmp/…/oauth-clients.toml"
//   }
//
// Every key is optional; an unknown key is an error, so a misspelt setting never goes unnoticed.

#include "app/setup.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace ombrelin::app {

std::expected<AppSettings, std::string> read_settings_file(const std::filesystem::path& file);

}  // namespace ombrelin::app
