#pragma once
// The providers' OAuth endpoints and scopes, PKCE, and the authorization URL of a sign-in.

#include "mail_auth/oauth_clients.hpp"
#include "mail_core/url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrelin::auth {

inline constexpr std::string_view GOOGLE_SCOPES =
    "https://mail.google.com/ https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/contacts "
    "openid email profile";
inline constexpr std::string_view MICROSOFT_SCOPES =
    "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access openid "
    "email profile";
inline constexpr std::string_view GRAPH_SCOPES =
    "https://graph.microsoft.com/Calendars.ReadWrite https://graph.microsoft.com/Contacts.ReadWrite offline_access";

// Where the identity services live: scheme and host (and port), without a trailing slash.
// The defaults are the providers' published endpoints; tests point them at loopback servers.
struct OAuthHosts {
    std::string google_accounts = "https://accounts.google.com";
    std::string google_token = "https://oauth2.googleapis.com";
    std::string microsoft_login = "https://login.microsoftonline.com";
};

std::string authorize_url(OAuthProvider provider, const OAuthClient& client, const OAuthHosts& hosts = {});
std::string token_url(OAuthProvider provider, const OAuthClient& client, const OAuthHosts& hosts = {});

// 64 lower-case hexadecimal digits: two random version-4 UUIDs from the system's cryptographic
// random source. One call gives the PKCE verifier, another the state.
std::string generate_verifier();

// The S256 challenge: base64url of the verifier's SHA-256, without padding (43 characters).
std::string derive_code_challenge(std::string_view verifier);

using core::percent_encode_value;

// key=encoded value pairs joined by "&", in the given order.
std::string build_query(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

std::string build_authorization_url(OAuthProvider provider, const OAuthClient& client, std::string_view redirect_uri,
                                    std::string_view state, std::string_view code_challenge,
                                    std::optional<std::string_view> login_hint, const OAuthHosts& hosts = {});

}  // namespace ombrelin::auth
