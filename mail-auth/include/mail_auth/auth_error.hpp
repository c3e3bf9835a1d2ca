#pragma once
// The one failure type of credentials and OAuth sign-in, with its English and German texts.

#include "mail_core/error.hpp"

#include <string>

namespace ombrelin::auth {

enum class AuthErrorKind { NoCredentials, CredentialStore, OAuthConfig, Rejected, Cancelled, TimedOut, Network };

struct AuthError {
    AuthErrorKind kind;
    std::string detail;  // empty for NoCredentials, Cancelled and TimedOut

    static AuthError no_credentials() { return {AuthErrorKind::NoCredentials, {}}; }
    static AuthError credential_store(std::string detail) { return {AuthErrorKind::CredentialStore, std::move(detail)}; }
    static AuthError oauth_config(std::string detail) { return {AuthErrorKind::OAuthConfig, std::move(detail)}; }
    static AuthError rejected(std::string detail) { return {AuthErrorKind::Rejected, std::move(detail)}; }
    static AuthError cancelled() { return {AuthErrorKind::Cancelled, {}}; }
    static AuthError timed_out() { return {AuthErrorKind::TimedOut, {}}; }
    static AuthError network(std::string detail) { return {AuthErrorKind::Network, std::move(detail)}; }

    friend bool operator==(const AuthError&, const AuthError&) = default;
};

// The English text, for logs and the registration commands ("credential store: ...").
std::string format_auth_error(const AuthError& error);

// The failure as the rest of the system reports it, with a German text where one exists.
core::CoreError auth_error_text(AuthError error);

}  // namespace ombrelin::auth
