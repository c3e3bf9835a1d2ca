/*
 * Builds the pieces of a PKCE authorization-code sign-in for the two providers. Endpoint URLs come
 * from the configured hosts and, for Microsoft, a tenant. A random verifier is made and its S256
 * challenge derived from it. The authorization URL carries the challenge and the other sign-in
 * parameters in its query.
 */
#include "mail_auth/oauth_endpoints.hpp"

#include "mail_core/unicode.hpp"
#include "mail_core/uuid.hpp"

#include <openssl/sha.h>

#include <array>

namespace ombrelin::auth {

namespace {

// The stored tenant is used as it is whenever it has any non-white-space character. An absent,
// empty or blank tenant gives "common".
std::string microsoft_tenant(const OAuthClient& client) {
    if (client.tenant && !core::trim_white_space(*client.tenant).empty()) return *client.tenant;
    return "common";
}

// Writes two lowercase hex digits per byte, high nibble first, with no hyphens: byte 0x3A gives
// "3a".
std::string simple_uuid_text(const core::Uuid& id) {
    constexpr std::string_view hex = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : id.bytes) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

// Each full three-byte group becomes four characters of the URL-safe alphabet. A leftover single
// byte becomes two characters and two leftover bytes become three, with no '=' padding. A 32-byte
// digest is ten groups plus two bytes: 40 + 3 = 43 characters.
std::string base64url_unpadded(const unsigned char* data, std::size_t size) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned value = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
        out += alphabet[value & 63];
    }
    if (size - i == 1) {
        const unsigned value = unsigned{data[i]} << 16;
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
    } else if (size - i == 2) {
        const unsigned value = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
    }
    return out;
}

}  // namespace

std::string authorize_url(OAuthProvider provider, const OAuthClient& client, const OAuthHosts& hosts) {
    if (provider == OAuthProvider::Google) return hosts.google_accounts + "/o/oauth2/v2/auth";
    return hosts.microsoft_login + "/" + microsoft_tenant(client) + "/oauth2/v2.0/authorize";
}

std::string token_url(OAuthProvider provider, const OAuthClient& client, const OAuthHosts& hosts) {
    if (provider == OAuthProvider::Google) return hosts.google_token + "/token";
    return hosts.microsoft_login + "/" + microsoft_tenant(client) + "/oauth2/v2.0/token";
}

// Concatenates the hex text of two fresh ids, so the verifier holds only 0-9 and a-f, which need
// no escaping.
std::string generate_verifier() { return simple_uuid_text(core::new_id()) + simple_uuid_text(core::new_id()); }

// The challenge is the unpadded base64url form of the SHA-256 of the verifier's bytes, the S256
// method that build_authorization_url names.
std::string derive_code_challenge(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64url_unpadded(digest.data(), digest.size());
}

// Keys go in unchanged and only values are percent-encoded, so keys must already be query-safe.
// Pairs keep their order and are joined by '&'.
std::string build_query(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += '&';
        query += key;
        query += '=';
        query += percent_encode_value(value);
    }
    return query;
}

std::string build_authorization_url(OAuthProvider provider, const OAuthClient& client, std::string_view redirect_uri,
                                    std::string_view state, std::string_view code_challenge,
                                    std::optional<std::string_view> login_hint, const OAuthHosts& hosts) {
    const bool google = provider == OAuthProvider::Google;
    // The string_views refer to the arguments, to client and to constants, so they stay valid
    // until the query is built at the end.
    std::vector<std::pair<std::string_view, std::string_view>> pairs{
        {"client_id", core::trim_white_space(client.client_id)},
        {"response_type", "code"},
        {"redirect_uri", redirect_uri},
        {"scope", google ? GOOGLE_SCOPES : MICROSOFT_SCOPES},
        {"state", state},
        {"code_challenge", code_challenge},
        {"code_challenge_method", "S256"},
    };
    // Google also asks for offline access and for a consent and account choice; Microsoft instead
    // asks for a fresh login.
    if (google) {
        pairs.emplace_back("access_type", "offline");
        pairs.emplace_back("prompt", "consent select_account");
    } else {
        pairs.emplace_back("prompt", "login");
    }
    // A hint that is empty after trimming is left out of the query.
    if (login_hint) {
        const std::string_view hint = core::trim_white_space(*login_hint);
        if (!hint.empty()) pairs.emplace_back("login_hint", hint);
    }
    return authorize_url(provider, client, hosts) + "?" + build_query(pairs);
}

}  // namespace ombrelin::auth
