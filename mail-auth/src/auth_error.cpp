/*
 * Turns an AuthError into text in two ways: an English line for logs and commands, and a
 * core::CoreError whose category follows the kind, with a German text or the error's own detail
 * passed through. Kinds without a detail get a fixed text.
 */
#include "mail_auth/auth_error.hpp"

namespace ombrelin::auth {

std::string format_auth_error(const AuthError& error) {
    switch (error.kind) {
        case AuthErrorKind::NoCredentials: return "no stored credentials for this account";
        case AuthErrorKind::CredentialStore: return "credential store: " + error.detail;
        case AuthErrorKind::OAuthConfig: return "OAuth configuration: " + error.detail;
        case AuthErrorKind::Rejected: return "sign-in rejected: " + error.detail;
        case AuthErrorKind::Cancelled: return "sign-in cancelled";
        case AuthErrorKind::TimedOut: return "sign-in timed out";
        case AuthErrorKind::Network: return "network: " + error.detail;
    }
    // Reached only when kind holds a value outside the enumerators.
    return {};
}

// Takes the error by value so that the detail can be moved into the result.
core::CoreError auth_error_text(AuthError error) {
    switch (error.kind) {
        case AuthErrorKind::NoCredentials: return core::CoreError::auth("Keine gespeicherten Zugangsdaten");
        case AuthErrorKind::CredentialStore: return core::CoreError::storage(std::move(error.detail));
        case AuthErrorKind::OAuthConfig: return core::CoreError::invalid_input("OAuth-Konfiguration: " + error.detail);
        case AuthErrorKind::Rejected: return core::CoreError::auth(std::move(error.detail));
        case AuthErrorKind::Cancelled: return core::CoreError::invalid_input("Anmeldung abgebrochen");
        case AuthErrorKind::TimedOut:
            return core::CoreError::invalid_input("Anmeldung im Browser nicht rechtzeitig abgeschlossen");
        case AuthErrorKind::Network: return core::CoreError::network(std::move(error.detail));
    }
    // Reached only for a kind outside the enumerators; it is then reported as an auth failure.
    return core::CoreError::auth(std::move(error.detail));
}

}  // namespace ombrelin::auth
