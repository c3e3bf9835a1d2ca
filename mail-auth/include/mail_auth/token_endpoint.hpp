#pragma once
// The client of the providers' OAuth token endpoint: the authorization-code grant that ends a
// browser sign-in, and the refresh grant that renews an account's access token.

#include "mail_auth/auth_error.hpp"
#include "mail_auth/loopback_receiver.hpp"
#include "mail_auth/oauth_clients.hpp"
#include "mail_auth/oauth_endpoints.hpp"
#include "mail_core/http_client.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrelin::auth {

struct Tokens {
    std::string access_token;
    std::uint64_t expires_in = 3600;  // seconds from receipt
    std::optional<std::string> refresh_token;
    std::optional<std::string> id_token;
    friend bool operator==(const Tokens&, const Tokens&) = default;
};

struct TokenError {
    std::string error;
    std::optional<std::string> error_description;
    friend bool operator==(const TokenError&, const TokenError&) = default;
};

// The token endpoint's JSON answers; the error is the reader's description of the fault.
std::expected<Tokens, std::string> read_tokens(std::string_view body);
std::expected<TokenError, std::string> read_token_error(std::string_view body);

using Form = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: a space becomes "+", every byte but letters, digits and
// "*-._" becomes %XX.
std::string encode_form(const Form& form);

using core::http_reason_phrase;

struct TokenEndpointSettings {
    OAuthHosts hosts;
    // Trust anchors for the endpoint's certificate; empty means the system's store.
    std::filesystem::path ca_file;
    // One limit for the whole request: connecting, sending and reading the answer.
    std::chrono::milliseconds total_limit = std::chrono::seconds(30);
};

// One POST of the grant's pairs plus client_id (trimmed) and, when registered, client_secret.
// TLS is verified, redirects are not followed, nothing is retried.
boost::asio::awaitable<std::expected<Tokens, AuthError>> post_token_form(Form form, OAuthProvider provider,
                                                                        OAuthClient client,
                                                                        TokenEndpointSettings settings = {});

// The refresh grant: no scope for Google, MICROSOFT_SCOPES for Microsoft.
boost::asio::awaitable<std::expected<Tokens, AuthError>> refresh_token_request(OAuthProvider provider,
                                                                              OAuthClient client,
                                                                              std::string refresh_token,
                                                                              TokenEndpointSettings settings = {});

// The refresh grant for a given scope list (the Graph token of a Microsoft account).
boost::asio::awaitable<std::expected<Tokens, AuthError>> refresh_with_scope(OAuthProvider provider,
                                                                           OAuthClient client,
                                                                           std::string refresh_token,
                                                                           std::string scope,
                                                                           TokenEndpointSettings settings = {});

struct ExchangeTimings {
    std::chrono::steady_clock::duration redirect_wait = std::chrono::seconds(300);
    ReceiverTimings receiver;
};

// Waits for the browser's redirect (the deadline starts now) and exchanges its code. The
// request's own time limit applies after the code has arrived.
boost::asio::awaitable<std::expected<Tokens, AuthError>> exchange_code(
    LoopbackListeners& listeners, std::string expected_state, std::string redirect_uri, std::string code_verifier,
    OAuthProvider provider, OAuthClient client, TokenEndpointSettings settings = {}, ExchangeTimings timings = {});

}  // namespace ombrelin::auth
