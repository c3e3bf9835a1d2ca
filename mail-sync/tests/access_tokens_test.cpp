// Access tokens against the fake token endpoint (HTTPS on loopback with the test CA), with a
// manual clock.
#include "sync_fixture.hpp"

#include <mail_auth/oauth_endpoints.hpp>
#include <mail_sync/access_tokens.hpp>

#include <ombrelin_testing/free_port.hpp>

namespace ombrelin::sync::test {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using TokenResult = std::expected<std::string, core::CoreError>;

// Builds the scope field form-encoded, as the request body carries it, so a case can search the
// recorded body for it verbatim.
std::string scope_field(std::string_view scope) { return auth::encode_form({{"scope", std::string(scope)}}); }

// Each test gets a manual clock and a running fake token endpoint; token calls go through the
// engine's access_token_for and are driven by the fixture's run.
class AccessTokens : public SyncTest {
protected:
    AccessTokens() {
        // Token lifetimes are measured on this clock, which moves only when a test calls advance,
        // so expiry can be stepped to the second.
        options.clock = clock;
        start_token_endpoint();
    }

    TokenResult token_for(const store::Account& account, TokenKind kind) {
        return run(access_token_for(engine, account, kind));
    }

    // Counts every Write the secret backend has recorded so far. The backend is shared by all
    // cases of a test, so callers compare the count before and after a call.
    std::size_t secret_writes() const {
        return static_cast<std::size_t>(std::count_if(secret_backend->calls.begin(), secret_backend->calls.end(),
                                                      [](const auto& call) { return call.first == auth::EntryOperation::Write; }));
    }

    void answer(const std::string& json) { token_endpoint->set_answer({http_answer("200 OK", json), 0ms}); }

    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(Clock::Monotonic(1000h), Clock::Utc(std::chrono::sys_days(2025y / 3 / 7)));
};

// Each case makes one call and checks the result, the request sent, the secret writes, the stored
// secret and the cache.
TEST_F(AccessTokens, EachWayOfOneCall) {
    struct Case {
        const char* what;
        core::Provider provider;
        std::optional<auth::Secret> secret;
        TokenKind kind;
        std::string answer;  // status line and body
        std::string body;
        bool write_fails;
        TokenResult expected;
        std::optional<std::string> scope;  // the form's scope field; none: no scope sent
        // Whether exactly one request reaches the endpoint; cases refused before any exchange
        // expect none.
        bool requested;
        std::string stored_refresh_token;  // empty: no secret afterwards
    };
    // The three success bodies differ only in the refresh token: none, a new one (rt-2), or the
    // one already stored (rt-1).
    const std::string fresh = R"({"access_token":"at-new","token_type":"Bearer","expires_in":3600})";
    const std::string rotated =
        R"({"access_token":"at-new","token_type":"Bearer","expires_in":3600,"refresh_token":"rt-2"})";
    const std::string unchanged =
        R"({"access_token":"at-new","token_type":"Bearer","expires_in":3600,"refresh_token":"rt-1"})";
    const std::string revoked = R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})";
    const Case cases[] = {
        {"Google mail: no scope", core::Provider::gmail, auth::Secret::oauth2("rt-1"), TokenKind::Mail, "200 OK", fresh,
         false, "at-new", std::nullopt, true, "rt-1"},
        {"Microsoft mail: mail scopes, rotated refresh token written", core::Provider::microsoft,
         auth::Secret::oauth2("rt-1"), TokenKind::Mail, "200 OK", rotated, false, "at-new",
         scope_field(auth::MICROSOFT_SCOPES), true, "rt-2"},
        {"Microsoft Graph: Graph scopes, unchanged refresh token not written", core::Provider::microsoft,
         auth::Secret::oauth2("rt-1"), TokenKind::Graph, "200 OK", unchanged, false, "at-new",
         scope_field(auth::GRAPH_SCOPES), true, "rt-1"},
        {"a password secret", core::Provider::gmail, auth::Secret::password("pw"), TokenKind::Mail, "200 OK", fresh,
         false, std::unexpected(core::CoreError::auth("Zugangsdaten passen nicht zum Konto")), std::nullopt, false, ""},
        {"iCloud", core::Provider::icloud, auth::Secret::oauth2("rt-1"), TokenKind::Mail, "200 OK", fresh, false,
         std::unexpected(core::CoreError::invalid_input("iCloud unterst\xC3\xBCtzt keine OAuth-Anmeldung")), std::nullopt,
         false, "rt-1"},
        {"no stored secret", core::Provider::gmail, std::nullopt, TokenKind::Mail, "200 OK", fresh, false,
         std::unexpected(core::CoreError::auth("Keine gespeicherten Zugangsdaten")), std::nullopt, false, ""},
        {"a refusal is the Auth kind", core::Provider::gmail, auth::Secret::oauth2("rt-1"), TokenKind::Mail,
         "400 Bad Request", revoked, false,
         std::unexpected(core::CoreError::auth("invalid_grant: Token has been expired or revoked.")), std::nullopt, true,
         "rt-1"},
        {"a failed write of the rotated token caches nothing", core::Provider::microsoft,
         auth::Secret::oauth2("rt-1"), TokenKind::Mail, "200 OK", rotated, true,
         std::unexpected(core::CoreError::storage("keyring locked")), scope_field(auth::MICROSOFT_SCOPES), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The account starts with a throwaway password; the next step replaces or deletes the
        // secret, so each case begins from its own c.secret.
        store::Account account = add_account("bob", auth::Secret::password("unused"), c.provider);
        if (c.secret) {
            ASSERT_TRUE(engine->secrets().store_secret(account.id, *c.secret));
        } else {
            ASSERT_TRUE(engine->secrets().delete_secret(account.id));
        }
        token_endpoint->set_answer({http_answer(c.answer, c.body), 0ms});
        if (c.write_fails) {
            // Only Write operations fail; reads still go through, so the stored secret can be
            // checked afterwards.
            secret_backend->fault = [](auth::EntryOperation operation, const std::string&) -> std::optional<auth::AuthError> {
                if (operation != auth::EntryOperation::Write) return std::nullopt;
                return auth::AuthError::credential_store("keyring locked");
            };
        }
        // The endpoint and the backend outlive the loop, so requests and writes are checked as
        // differences from here.
        const std::size_t requests_before = token_endpoint->requests().size();
        const std::size_t writes_before = secret_writes();

        EXPECT_EQ(token_for(account, c.kind), c.expected);

        // The fault is cleared before the checks so that the next case's store_secret is not
        // refused.
        secret_backend->fault = nullptr;
        const auto requests = token_endpoint->requests();
        ASSERT_EQ(requests.size() - requests_before, c.requested ? 1u : 0u);
        if (c.requested) {
            const std::string& form = requests.back().body;
            // Every exchange sends the stored refresh token rt-1, even when the answer rotates it.
            EXPECT_NE(form.find("grant_type=refresh_token&refresh_token=rt-1"), std::string::npos) << form;
            // A scope field appears exactly when the case names one: Google sends none, and
            // Microsoft sends mail or Graph scopes according to the token kind.
            EXPECT_EQ(form.find("scope=") == std::string::npos, !c.scope) << form;
            if (c.scope) {
                EXPECT_NE(form.find(*c.scope), std::string::npos) << form;
            }
        }
        // One write is expected only when a different refresh token comes back. rt-1 coming back
        // again writes nothing, and the failing case counts its refused attempt.
        const bool rotated_write = c.stored_refresh_token == "rt-2" || c.write_fails;
        EXPECT_EQ(secret_writes() - writes_before, rotated_write ? 1u : 0u);
        // Only OAuth2 cases are read back; for a password secret or a deleted one there is no
        // refresh token to compare.
        if (c.secret && std::holds_alternative<auth::Secret::OAuth2>(c.secret->value)) {
            // A failed write leaves the secret store as the failed store left it: without the secret.
            const auto stored = engine->secrets().load_secret(account.id);
            if (c.stored_refresh_token.empty()) {
                ASSERT_FALSE(stored);
                EXPECT_EQ(stored.error(), auth::AuthError::no_credentials());
            } else {
                EXPECT_EQ(stored, auth::Secret::oauth2(c.stored_refresh_token));
            }
        }
        // The token is cached exactly when the call succeeded, so the failed write leaves the
        // cache empty although the endpoint answered.
        EXPECT_EQ(engine->cached_access_token(account.id, c.kind).has_value(), c.expected.has_value());
    }
}

TEST_F(AccessTokens, ShortLivedTokensRenewEveryTimeAndAnAnswerWithoutExpiryLastsAnHour) {
    store::Account account = add_account("bob", auth::Secret::oauth2("rt-1"), core::Provider::gmail);
    // With expires_in 60 the token is never reused: both calls reach the endpoint.
    answer(R"({"access_token":"short","token_type":"Bearer","expires_in":60})");
    EXPECT_EQ(token_for(account, TokenKind::Mail), "short");
    EXPECT_EQ(token_for(account, TokenKind::Mail), "short");
    EXPECT_EQ(token_endpoint->requests().size(), 2u);

    // A missing expires_in counts as 3600 s, and renewal comes 60 s before the end: still cached
    // after 3539 s (3 requests), renewed at 3540 s (4 requests).
    answer(R"({"access_token":"hour","token_type":"Bearer"})");
    EXPECT_EQ(token_for(account, TokenKind::Mail), "hour");
    clock->advance(3539s);
    EXPECT_EQ(token_for(account, TokenKind::Mail), "hour");
    EXPECT_EQ(token_endpoint->requests().size(), 3u);
    clock->advance(1s);
    EXPECT_EQ(token_for(account, TokenKind::Mail), "hour");
    EXPECT_EQ(token_endpoint->requests().size(), 4u);
}

TEST_F(AccessTokens, ARemovedRegistrationStillServesTheCachedTokenThenFailsTheRenewal) {
    store::Account account = add_account("bob", auth::Secret::oauth2("rt-1"), core::Provider::microsoft);
    answer(R"({"access_token":"cached","token_type":"Bearer","expires_in":600})");
    EXPECT_EQ(token_for(account, TokenKind::Mail), "cached");
    // Removing every OAuth client leaves the cache alone, so a token that is still valid is served
    // without a request.
    engine->set_oauth_clients({});
    EXPECT_EQ(token_for(account, TokenKind::Mail), "cached");
    // 600 s minus 540 s leaves 60 s, which is already due for renewal. With no client registered
    // the renewal fails as Auth before sending anything, so the count stays 1.
    clock->advance(540s);
    EXPECT_EQ(token_for(account, TokenKind::Mail),
              TokenResult(std::unexpected(core::CoreError::auth(
                  "Keine OAuth-App eingetragen (oauth-clients.toml). Konto bitte neu anmelden."))));
    EXPECT_EQ(token_endpoint->requests().size(), 1u);
}

TEST_F(AccessTokens, AnUnreachableEndpointIsTheNetworkKind) {
    // A free loopback port with nothing listening on it; make_engine rebuilds the engine from the
    // changed options, and the Google client is then set on the new engine.
    options.token_endpoint.hosts.google_token = "https://127.0.0.1:" + std::to_string(testing::free_loopback_port());
    make_engine();
    engine->set_oauth_clients({auth::OAuthClient{"google-app", std::nullopt, std::nullopt}, std::nullopt});
    store::Account account = add_account("bob", auth::Secret::oauth2("rt-1"), core::Provider::gmail);
    const TokenResult token = token_for(account, TokenKind::Mail);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().kind, core::CoreErrorKind::Network) << token.error().detail;
    // The error detail must not carry the refresh token.
    EXPECT_EQ(token.error().detail.find("rt-1"), std::string::npos);
}

}  // namespace
}  // namespace ombrelin::sync::test
