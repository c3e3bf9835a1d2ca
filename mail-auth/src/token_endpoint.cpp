/*
 * Talks to a provider's token endpoint: each grant is a form that post_token_form completes with
 * the client credentials, posts, and turns into Tokens or an AuthError. refresh_token_request and
 * refresh_with_scope build refresh grants. exchange_code first waits for the browser's redirect on
 * the loopback listeners, then redeems the code together with the PKCE verifier. Network failures,
 * cancellation and refusals each map to their own AuthError kind.
 */
#include "mail_auth/token_endpoint.hpp"

#include "mail_core/http_client.hpp"
#include "mail_core/unicode.hpp"

#include <boost/asio/this_coro.hpp>

#include <cstring>

namespace ombrelin::auth {

namespace asio = boost::asio;

namespace {

// "Token expired\r\nTrace..." gives "Token expired"; text without a newline is returned whole.
std::string first_line(const std::string& text) {
    const auto end = text.find('\n');
    if (end == std::string::npos) return text;
    std::string line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Any 2xx status must carry tokens. Any other status is read as an OAuth error body, falling back
// to the status and its reason phrase when that body does not parse.
std::expected<Tokens, AuthError> interpret_reply(const core::HttpReply& reply) {
    if (reply.status >= 200 && reply.status <= 299) {
        auto tokens = read_tokens(reply.body);
        if (!tokens) return std::unexpected(AuthError::rejected("unexpected token response: " + tokens.error()));
        return std::move(*tokens);
    }
    auto refusal = read_token_error(reply.body);
    if (!refusal) {
        return std::unexpected(AuthError::rejected("HTTP " + std::to_string(reply.status) + " " +
                                                   std::string(http_reason_phrase(reply.status))));
    }
    // Only the description's first line is kept, so error "invalid_grant" with description "Token
    // expired\nmore" becomes "invalid_grant: Token expired". A missing or empty first line leaves
    // just the error code.
    const std::string line = refusal->error_description ? first_line(*refusal->error_description) : std::string();
    if (line.empty()) return std::unexpected(AuthError::rejected(refusal->error));
    return std::unexpected(AuthError::rejected(refusal->error + ": " + line));
}

// The form carries the client secret and a code or refresh token: the transfer wipes it.
core::HttpRequest token_request(std::string url, std::string form_body, const TokenEndpointSettings& settings) {
    core::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = std::move(form_body);
    request.ca_file = settings.ca_file;
    request.total_limit = settings.total_limit;
    return request;
}

Form refresh_form(std::string refresh_token) {
    return {{"grant_type", "refresh_token"}, {"refresh_token", std::move(refresh_token)}};
}

}  // namespace

asio::awaitable<std::expected<Tokens, AuthError>> post_token_form(Form form, OAuthProvider provider, OAuthClient client,
                                                                 TokenEndpointSettings settings) {
    // The client id is sent trimmed, and the secret is sent as stored and only when present. Both
    // go after the grant's own fields.
    form.emplace_back("client_id", std::string(core::trim_white_space(client.client_id)));
    if (client.client_secret) form.emplace_back("client_secret", *client.client_secret);
    core::HttpRequest request = token_request(token_url(provider, client, settings.hosts), encode_form(form), settings);
    // Once encoded, the form's values are zeroed, so the request body is the only copy of the
    // code, tokens and secret left.
    for (auto& pair : form) explicit_bzero(pair.second.data(), pair.second.size());
    const auto reply = co_await core::http_transfer(std::move(request));
    if (!reply) {
        // A cancelled transfer becomes a cancelled sign-in rather than a network error.
        if (reply.error().cancelled) co_return std::unexpected(AuthError::cancelled());
        co_return std::unexpected(AuthError::network(reply.error().message));
    }
    co_return interpret_reply(*reply);
}

asio::awaitable<std::expected<Tokens, AuthError>> refresh_token_request(OAuthProvider provider, OAuthClient client,
                                                                       std::string refresh_token,
                                                                       TokenEndpointSettings settings) {
    Form form = refresh_form(std::move(refresh_token));
    // Only Microsoft refreshes name a scope here; refresh_with_scope sends the caller's scope for
    // either provider.
    if (provider == OAuthProvider::Microsoft) form.emplace_back("scope", std::string(MICROSOFT_SCOPES));
    co_return co_await post_token_form(std::move(form), provider, std::move(client), std::move(settings));
}

asio::awaitable<std::expected<Tokens, AuthError>> refresh_with_scope(OAuthProvider provider, OAuthClient client,
                                                                    std::string refresh_token, std::string scope,
                                                                    TokenEndpointSettings settings) {
    Form form = refresh_form(std::move(refresh_token));
    form.emplace_back("scope", std::move(scope));
    co_return co_await post_token_form(std::move(form), provider, std::move(client), std::move(settings));
}

asio::awaitable<std::expected<Tokens, AuthError>> exchange_code(LoopbackListeners& listeners, std::string expected_state,
                                                               std::string redirect_uri, std::string code_verifier,
                                                               OAuthProvider provider, OAuthClient client,
                                                               TokenEndpointSettings settings, ExchangeTimings timings) {
    // The deadline is fixed before waiting starts, so the whole redirect wait is bounded by
    // redirect_wait.
    const auto deadline = std::chrono::steady_clock::now() + timings.redirect_wait;
    auto code = co_await wait_for_redirect(listeners, std::move(expected_state), deadline, timings.receiver);
    if (!code) co_return std::unexpected(std::move(code.error()));
    // Checked after the redirect arrives, so that a sign-in cancelled in the meantime does not
    // spend the code at the token endpoint.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        co_return std::unexpected(AuthError::cancelled());
    }
    // Unlike refresh_token_request, the code exchange sends a scope for both providers.
    Form form{{"grant_type", "authorization_code"},
              {"code", std::move(*code)},
              {"redirect_uri", std::move(redirect_uri)},
              {"code_verifier", std::move(code_verifier)},
              {"scope", std::string(provider == OAuthProvider::Google ? GOOGLE_SCOPES : MICROSOFT_SCOPES)}};
    co_return co_await post_token_form(std::move(form), provider, std::move(client), std::move(settings));
}

}  // namespace ombrelin::auth
