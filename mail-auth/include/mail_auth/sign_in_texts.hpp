#pragma once
// The German texts of a failed browser sign-in and of a refresh without an app registration.

#include "mail_auth/auth_error.hpp"
#include "mail_auth/oauth_clients.hpp"
#include "mail_core/error.hpp"

#include <expected>
#include <optional>
#include <string>

namespace ombrelin::auth {

// Explains a failure of the browser step (redirect wait and code exchange). A provider's refusal
// is matched against the usual registration faults; its own text always stays in the message.
std::string oauth_error_text(OAuthProvider provider, AuthError error);

// Passes a registration through; none becomes the error that asks the user to sign in again.
std::expected<OAuthClient, core::CoreError> missing_oauth_app_text(std::optional<OAuthClient> client);

}  // namespace ombrelin::auth
