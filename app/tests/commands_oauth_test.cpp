// The OAuth registrations (status, save) and the browser sign-in: a fake browser drives the real
// loopback receiver, the fake token endpoint answers with an unsigned ID token, and Dovecot's
// XOAUTH2 stands in for the provider's IMAP server.

#include "command_fixture.hpp"

#include <mail_auth/browser.hpp>
#include <mail_auth/loopback_receiver.hpp>
#include <mail_core/base64.hpp>
#include <mail_core/log.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <ombrelin_testing/fake_desktop.hpp>

#include <ombrelin_testing/process.hpp>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace ombrelin::app::test {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Registrations for both providers; SetUp writes them, and the browser-step cases rewrite or break
// the file.
const std::string registrations = "[google]\nclient_id = \"google-app\"\n\n[microsoft]\nclient_id = \"microsoft-app\"\n";

// Creates missing parent directories and overwrites the file; binary mode writes the text
// unchanged.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An ID token as the token endpoint hands it over: header, claims, and no signature.
std::string id_token(const nlohmann::json& claims) {
    const auto part = [](const std::string& json) {
        // JWT parts are base64url without padding.
        return core::base64_encode(json, core::Base64Alphabet::url, core::Base64Padding::unpadded);
    };
    // The header names no algorithm and the signature part is empty, yet the token still has its
    // three dot-separated parts.
    return part(R"({"alg":"none"})") + "." + part(claims.dump()) + ".";
}

// expires_in is fixed at 3600; a missing refresh token or ID token leaves its key out, which is
// how the tests produce those cases.
std::string token_answer(const std::string& access_token, std::optional<std::string> refresh_token,
                         std::optional<std::string> id) {
    nlohmann::json answer{{"access_token", access_token}, {"expires_in", 3600}, {"token_type", "Bearer"}};
    if (refresh_token) answer["refresh_token"] = *refresh_token;
    if (id) answer["id_token"] = *id;
    return answer.dump();
}

// The browser's part: the redirect to the loopback receiver, sent from a thread of its own.
void follow_redirect(const std::string& url, const std::string& query_for_state) {
    // Takes the query after the first '?', so the authorization URL is expected to carry one.
    const auto question = url.find('?');
    const auth::QueryPairs pairs = auth::parse_query_pairs(url.substr(question + 1));
    std::string redirect;
    std::string state;
    for (const auto& [key, value] : pairs) {
        if (key == "redirect_uri") redirect = value;
        if (key == "state") state = value;
    }
    const auto port = redirect.substr(redirect.rfind(':') + 1, redirect.size() - redirect.rfind(':') - 2);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(std::stoi(port))));
    // The request carries the chosen query plus the state taken from the authorization URL, so the
    // receiver accepts it as the answer to this sign-in.
    const std::string request = "GET /?" + query_for_state + "&state=" + auth::percent_encode_value(state) +
                                " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    // The answer is read until the receiver closes the connection, and the resulting end-of-stream
    // error is ignored.
    boost::system::error_code ignored;
    std::string answer;
    asio::read(socket, asio::dynamic_buffer(answer), ignored);
}

class SignIn : public CommandTest {
public:
    void SetUp() override {
        ombrelin::testing::DovecotOptions server;
        // The third field is the access token Dovecot's XOAUTH2 accepts for the user; alice has
        // none and serves only as a password account.
        server.users = {{"alice", "secret", ""},
                        {"bob@example.org", "pw", "token-of-bob"},
                        {"carla@example.org", "pw", "token-of-carla"}};
        server.rawlog = true;
        // Replaces the fixture's Dovecot with one configured for these users.
        dovecot.emplace(ca, server);
        start_token_endpoint();
        write_file(state->oauth_clients_path, registrations);
        presets_port = dovecot->tls_port();
        // For gmail and microsoft the presets point IMAP at the local Dovecot on presets_port and
        // SMTP at port 1; other providers get no presets. The lambda reads presets_port on each
        // sign-in, so setting it to 1 makes later sign-ins reach no server.
        state->sign_in_presets = [this](core::Provider provider) -> std::optional<std::pair<core::ServerConfig, core::ServerConfig>> {
            if (provider != core::Provider::gmail && provider != core::Provider::microsoft) return std::nullopt;
            return std::pair{core::ServerConfig{"localhost", presets_port, core::Security::tls},
                             core::ServerConfig{"localhost", 1, core::Security::tls}};
        };
        // The opener records each URL under the mutex, fails with browser_fails when set, and
        // otherwise starts a browser thread only when redirect_query is non-empty; an empty query
        // leaves the sign-in waiting for a cancel or the deadline.
        handle->set_opener([this](std::string_view url) -> std::expected<void, std::string> {
            std::lock_guard lock(browser_mutex);
            opened.emplace_back(url);
            if (!browser_fails.empty()) return std::unexpected(browser_fails);
            if (!redirect_query.empty()) browsers.emplace_back(follow_redirect, std::string(url), redirect_query);
            return {};
        });
        events();
    }
    void TearDown() override {
        // Every browser thread, including those started by tests directly, is joined here.
        for (std::thread& browser : browsers) browser.join();
    }
    // An empty TestBody lets the fixture be built and driven by hand in the desktop test.
    void TestBody() override {}

    // What the token endpoint answers from now on.
    void tokens(const std::string& access_token, std::optional<std::string> refresh_token, std::optional<nlohmann::json> claims) {
        answer_tokens(token_answer(access_token, std::move(refresh_token),
                                   claims ? std::optional(id_token(*claims)) : std::nullopt));
    }

    InvocationAnswer sign_in(const std::string& provider, const std::string& email,
                             const std::optional<std::string>& name = std::nullopt) {
        // A missing name is sent as JSON null, not as an empty string.
        return call("oauth_sign_in", R"({"provider": )" + quoted(provider) + R"(, "email": )" + quoted(email) +
                                         R"(, "name": )" + (name ? quoted(*name) : std::string("null")) + "}");
    }
    static core::AccountId id_of(const InvocationAnswer& answer) {
        return core::parse_uuid(nlohmann::json::parse(answer.value()).get<std::string>()).value();
    }
    std::vector<std::string> account_rows() {
        // One string per account with fields joined by '|', NULL names shown as '-', ordered by
        // sort_order and then email.
        return rows("SELECT provider || '|' || email || '|' || COALESCE(name, '-') || '|' || username || '|' || auth || "
                    "'|' || color || '|' || sort_order FROM accounts ORDER BY sort_order, email");
    }

    std::uint16_t presets_port = 0;
    std::mutex browser_mutex;
    std::vector<std::string> opened;
    std::string browser_fails;                          // the opener's failure, when set
    std::string redirect_query = "code=the-code";       // what the browser's redirect carries; empty: none
    std::vector<std::thread> browsers;
};

const std::string bob_claims_email = "bob@example.org";

TEST_F(SignIn, ANewAccountIsCheckedStoredAnnouncedAndSynchronised) {
    // The token's address differs from the typed one only in ASCII case, and its name is the one
    // to be stored.
    tokens("token-of-bob", "refresh-of-bob", nlohmann::json{{"email", "Bob@Example.org"}, {"name", "Bob B."}});
    core::LogCapture logs;
    // The typed address has surrounding spaces, which must not reach the stored email or username.
    const auto answer = sign_in("gmail", "  bob@example.org ");
    ASSERT_TRUE(answer) << answer.error();
    const auto account = id_of(answer);
    // The row holds the provider, the trimmed address as email and username, the token's name,
    // OAuth2 as auth, a colour and sort order 0.
    EXPECT_EQ(account_rows(), std::vector<std::string>{"gmail|bob@example.org|Bob B.|bob@example.org|o_auth2|#8a5a3b|0"});
    EXPECT_EQ(engine->secrets().load_secret(account), auth::Secret::oauth2("refresh-of-bob"));
    EXPECT_EQ(engine->cached_access_token(account, sync::TokenKind::Mail), "token-of-bob");
    // The main window is shown once after the browser step, and a finished sign-in leaves the
    // cancel slot empty.
    EXPECT_EQ(handle->main_window_shown(), 1);
    EXPECT_EQ(state->sign_in_cancel.take(), std::nullopt);
    // The new account is announced first and its synchronisation started second.
    const auto got = events_until(2);
    EXPECT_EQ(got[0], Event(core::sync_event::AccountsChanged()));
    EXPECT_EQ(got[1], Event(core::sync_event::SyncStarted{account}));

    // The browser was sent to the provider with the typed address as hint, and the code came back
    // to the token endpoint with the verifier whose challenge the browser saw.
    ASSERT_EQ(opened.size(), 1u);
    // The login hint is the trimmed typed address, and the client id comes from the registrations
    // file.
    const auth::QueryPairs sent = auth::parse_query_pairs(opened[0].substr(opened[0].find('?') + 1));
    std::map<std::string, std::string> query(sent.begin(), sent.end());
    EXPECT_EQ(query.at("login_hint"), "bob@example.org");
    EXPECT_EQ(query.at("client_id"), "google-app");
    const auto requests = token_endpoint->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auth::QueryPairs form = auth::parse_query_pairs(requests[0].body);
    std::map<std::string, std::string> posted(form.begin(), form.end());
    EXPECT_EQ(posted.at("code"), "the-code");
    EXPECT_EQ(posted.at("redirect_uri"), query.at("redirect_uri"));
    // PKCE: the verifier posted to the token endpoint must derive the challenge the browser was
    // sent, and the redirect_uri must match.
    EXPECT_EQ(auth::derive_code_challenge(posted.at("code_verifier")), query.at("code_challenge"));
    // No line of the log carries a secret of the sign-in.
    for (const core::KeptLogRecord& record : logs.records()) {
        // Each record is flattened with its target and fields, so a secret hidden in a field is
        // found as well.
        std::string line = record.target + ": " + record.message;
        for (const core::LogField& field : record.fields) line += " " + field.name + "=" + field.value;
        for (const std::string& secret : {std::string("refresh-of-bob"), std::string("token-of-bob"), std::string("the-code"),
                                          posted.at("code_verifier"), query.at("state")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

// Identity check and account record, as the ID token and the typed name make them.
TEST_F(SignIn, TheIdTokenDecidesWhoSignedIn) {
    // The shared ending of every mismatch refusal; each case prefixes the address the browser
    // actually signed in with.
    const std::string mismatch_tail =
        " angemeldet, nicht bob@example.org. Es wurde nichts \u00FCbernommen. Falls Microsoft eine "
        "Administrator-Zustimmung verlangt hat: Diese muss einmalig f\u00FCr die ganze Organisation erteilt werden "
        "(Entra Admin Center \u2192 App-Registrierungen \u2192 Ombrelin \u2192 API-Berechtigungen \u2192 "
        "\u201EAdministratorzustimmung erteilen\u201C, siehe docs/oauth-einrichtung.md). Danach erneut mit "
        "bob@example.org anmelden.";
    struct Case {
        std::string what;
        std::optional<nlohmann::json> claims;
        std::optional<std::string> name;
        std::string answer_or_name;  // the refusal, or the new account's display name ("-" for none)
        bool refused;
    };
    // Only ASCII case is ignored when comparing addresses; upn is used when preferred_username has
    // no @; without an ID token or a usable email claim nothing is checked; a typed name is
    // trimmed and wins, otherwise the trimmed name claim is used, and a blank claim stores no
    // name.
    const Case cases[] = {
        {"ASCII case differs: accepted", nlohmann::json{{"email", "BOB@example.ORG"}}, std::nullopt, "-", false},
        {"a non-ASCII letter differs: refused", nlohmann::json{{"email", "b\u00D6b@example.org"}}, std::nullopt,
         "Im Browser wurde b\u00D6b@example.org" + mismatch_tail, true},
        {"another address", nlohmann::json{{"email", "mallory@example.org"}}, std::nullopt,
         "Im Browser wurde mallory@example.org" + mismatch_tail, true},
        {"no email, preferred_username without @, upn with", nlohmann::json{{"preferred_username", "bob"}, {"upn", "eve@example.org"}},
         std::nullopt, "Im Browser wurde eve@example.org" + mismatch_tail, true},
        {"no ID token: no check", std::nullopt, std::nullopt, "-", false},
        {"no usable claim: no check", nlohmann::json{{"email", "bob"}, {"name", 5}}, std::nullopt, "-", false},
        {"a blank typed name: the token's", nlohmann::json{{"email", "bob@example.org"}, {"name", " Bob "}}, std::string("  "),
         "Bob", false},
        {"the typed name first", nlohmann::json{{"name", "Bob"}}, std::string(" Robert "), "Robert", false},
        {"a blank name claim: none", nlohmann::json{{"name", "  "}}, std::nullopt, "-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing rows and stored secrets makes every case sign in a new account.
        exec("DELETE FROM accounts");
        secret_backend->entries.clear();
        tokens("token-of-bob", "refresh", c.claims);
        const auto answer = sign_in("gmail", "bob@example.org", c.name);
        if (c.refused) {
            EXPECT_EQ(answer, refused(c.answer_or_name));
            EXPECT_EQ(account_rows(), std::vector<std::string>{});
            // A refused identity leaves neither a row nor a secret.
            EXPECT_TRUE(secret_backend->entries.empty());
        } else {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(rows("SELECT COALESCE(name, '-') FROM accounts"), std::vector<std::string>{c.answer_or_name});
        }
    }
}

// Signing in again reuses the account (only the username follows the typing); another kind of
// account of the address is in the way, before any IMAP connection.
TEST_F(SignIn, AnExistingAccountIsReusedOrInTheWay) {
    tokens("token-of-bob", "refresh-1", nlohmann::json{{"email", "bob@example.org"}});
    const auto first = sign_in("gmail", "bob@example.org", std::string("Bob"));
    ASSERT_TRUE(first) << first.error();
    // The first pass of the new account ends before the second sign-in.
    EXPECT_TRUE(sync::test::eventually([&] {
        for (const Event& event : events()) {
            if (std::holds_alternative<core::sync_event::SyncFinished>(event)) return true;
        }
        return false;
    }));
    tokens("token-of-bob", "refresh-2", nlohmann::json{{"email", "bob@example.org"}});
    // The same account id is answered; only the username follows the new typing, the name stays
    // Bob, and the refresh token is replaced.
    EXPECT_EQ(sign_in("gmail", "BOB@example.org", std::string("Anders")), first);
    EXPECT_EQ(account_rows(), std::vector<std::string>{"gmail|bob@example.org|Bob|BOB@example.org|o_auth2|#8a5a3b|0"});
    EXPECT_EQ(engine->secrets().load_secret(id_of(first)), auth::Secret::oauth2("refresh-2"));
    EXPECT_EQ(events_until(1).at(0), Event(core::sync_event::AccountsChanged()));

    // Nothing is tried against a server from here on: the presets point nowhere.
    presets_port = 1;
    const std::string in_the_way = "Dieses Konto ist bereits mit Passwort eingerichtet. Bitte zuerst entfernen.";
    // An address held by another kind of account is refused with this one text.
    EXPECT_EQ(sign_in("microsoft", "bob@example.org"), refused(in_the_way));
    // The ID token names alice, so the identity check passes and the password account of that
    // address is what refuses the sign-in.
    tokens("token-of-carla", "refresh", nlohmann::json{{"email", "alice@example.org"}});
    add_account("alice", auth::Secret::password("secret"));
    EXPECT_EQ(sign_in("gmail", "alice@example.org"), refused(in_the_way));
    // Neither refusal touched the existing account's refresh token.
    EXPECT_EQ(engine->secrets().load_secret(id_of(first)), auth::Secret::oauth2("refresh-2"));
}

TEST_F(SignIn, TheImapServerHasTheLastWord) {
    const std::string no_refresh = "Der Anbieter hat kein Refresh-Token geliefert (offline_access fehlt?)";
    // Without a refresh token nothing is tried: the presets point nowhere.
    presets_port = 1;
    tokens("token-of-bob", std::nullopt, nlohmann::json{{"email", "bob@example.org"}});
    EXPECT_EQ(sign_in("gmail", "bob@example.org"),
              refused("Google hat die Anmeldung best\u00E4tigt, aber IMAP lehnt sie ab: " + no_refresh));
    const std::string microsoft =
        "Microsoft hat die Anmeldung best\u00E4tigt, aber der IMAP-Server lehnt sie f\u00FCr bob@example.org ab. Meist "
        "ist IMAP f\u00FCr das Postfach deaktiviert (Microsoft 365 Admin Center \u2192 Benutzer \u2192 E-Mail \u2192 "
        "E-Mail-Apps verwalten).";
    // Microsoft's refusal has its own text naming the address, where Google's appends the reason.
    EXPECT_EQ(sign_in("microsoft", "bob@example.org"), refused(microsoft));
    const auto unreachable = sign_in("gmail", "bob@example.org");
    EXPECT_EQ(unreachable, refused("Google hat die Anmeldung best\u00E4tigt, aber IMAP lehnt sie ab: " + no_refresh));

    presets_port = dovecot->tls_port();
    // Dovecot refuses this access token over XOAUTH2, so this is a real IMAP refusal.
    tokens("not-a-token", "refresh", nlohmann::json{{"email", "bob@example.org"}});
    const auto google = sign_in("gmail", "bob@example.org");
    ASSERT_FALSE(google);
    EXPECT_TRUE(google.error().starts_with("Google hat die Anmeldung best\u00E4tigt, aber IMAP lehnt sie ab: ")) << google.error();
    EXPECT_EQ(sign_in("microsoft", "bob@example.org"), refused(microsoft));

    presets_port = 1;
    // A valid token with an unreachable server ends in a network error, not in a refusal text.
    tokens("token-of-bob", "refresh", nlohmann::json{{"email", "bob@example.org"}});
    const auto offline = sign_in("gmail", "bob@example.org");
    ASSERT_FALSE(offline);
    EXPECT_TRUE(offline.error().starts_with("network: ")) << offline.error();
    EXPECT_EQ(account_rows(), std::vector<std::string>{});
    // No attempt in this test stored a row or a secret.
    EXPECT_TRUE(secret_backend->entries.empty());
}

TEST_F(SignIn, NewAccountsTakeTheNextColourAndSortOrder) {
    for (int i = 0; i < 3; ++i) add_account("user" + std::to_string(i), auth::Secret::password("pw"));
    tokens("token-of-bob", "refresh", nlohmann::json{{"email", "bob@example.org"}});
    ASSERT_TRUE(sign_in("gmail", "bob@example.org"));
    for (int i = 3; i < 5; ++i) add_account("user" + std::to_string(i), auth::Secret::password("pw"));
    // After this every account has sort order 1.
    exec("UPDATE accounts SET sort_order = 1");
    tokens("token-of-carla", "refresh", nlohmann::json{{"email", "carla@example.org"}});
    ASSERT_TRUE(sign_in("microsoft", "carla@example.org"));
    // carla's sort order 6 matches the six accounts already there rather than the largest sort
    // order, 1, plus one.
    EXPECT_EQ(rows("SELECT color || ' ' || sort_order FROM accounts WHERE auth = 'o_auth2' ORDER BY email"),
              (std::vector<std::string>{"#7a4e6b 1", "#8a5a3b 6"}));
}

// A row that cannot be written takes the new account's secret and token with it; an account that
// signs in again keeps the new ones (its row is still there).
TEST_F(SignIn, AFailedRowWriteLeavesNoSecretOfANewAccount) {
    // The trigger aborts every insert into accounts, so the row write fails after the token
    // exchange succeeded.
    exec("CREATE TRIGGER no_new_rows BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'kein Platz'); END;");
    tokens("token-of-bob", "refresh", nlohmann::json{{"email", "bob@example.org"}});
    const auto answer = sign_in("gmail", "bob@example.org");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("storage: ")) << answer.error();
    // The failed write also removes the secret, and nothing is announced.
    EXPECT_TRUE(secret_backend->entries.empty());
    EXPECT_EQ(account_rows(), std::vector<std::string>{});
    EXPECT_EQ(events(), std::vector<Event>{});
}

TEST_F(SignIn, TheBrowserStepEndsInGermanTexts) {
    struct Case {
        std::string what;
        std::string provider;
        std::function<void(SignIn&)> setup;
        std::string answer;
        int window_shown;
    };
    // Failures before the browser opens show no window; once the browser step has started, the
    // window is shown once. web_de and custom are refused before the file is read, so the broken
    // file has no effect there. The deadline case shortens the wait to 200ms while the text still
    // says five minutes.
    const Case cases[] = {
        {"WEB.DE has no browser sign-in, and the file is not read", "web_de",
         [](SignIn& t) { write_file(t.state->oauth_clients_path, "kaputt ["); }, "WEB.DE unterst\u00FCtzt keine Browser-Anmeldung.",
         0},
        {"nor has custom", "custom", [](SignIn&) {}, "Other (IMAP/SMTP) unterst\u00FCtzt keine Browser-Anmeldung.", 0},
        {"no Google registration", "gmail",
         [](SignIn& t) { write_file(t.state->oauth_clients_path, "[microsoft]\nclient_id = \"m\"\n"); },
         "F\u00FCr diesen Anbieter ist noch keine App-Registrierung eingetragen.", 0},
        {"no browser", "gmail", [](SignIn& t) { t.browser_fails = "kein Browser"; },
         "Browser konnte nicht ge\u00F6ffnet werden: kein Browser", 0},
        {"the user refused", "gmail", [](SignIn& t) { t.redirect_query = "error=access_denied"; }, "Anmeldung abgebrochen.", 1},
        {"the provider refused", "microsoft",
         [](SignIn& t) { t.redirect_query = "error=invalid_client&error_description=AADSTS700016%20unknown"; },
         "Microsoft kennt die eingetragene Client-ID nicht. Bitte Client-ID und Mandant pr\u00FCfen. "
         "(invalid_client: AADSTS700016 unknown)",
         1},
        {"the deadline passed", "gmail",
         [](SignIn& t) {
             t.redirect_query.clear();
             t.state->sign_in_timings.redirect_wait = 200ms;
         },
         "Die Anmeldung im Browser wurde nicht innerhalb von 5 Minuten abgeschlossen.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the valid file, a working browser and a code in the redirect.
        write_file(state->oauth_clients_path, registrations);
        browser_fails.clear();
        redirect_query = "code=the-code";
        const int shown_before = handle->main_window_shown();
        c.setup(*this);
        EXPECT_EQ(sign_in(c.provider, "bob@example.org"), refused(c.answer));
        EXPECT_EQ(handle->main_window_shown() - shown_before, c.window_shown);
    }
    // A broken file is the loader's English text.
    write_file(state->oauth_clients_path, "kaputt [");
    const auto broken = sign_in("gmail", "bob@example.org");
    ASSERT_FALSE(broken);
    // A file the loader refuses yields its English message, prefixed with the path.
    EXPECT_TRUE(broken.error().starts_with("OAuth configuration: " + state->oauth_clients_path.string() + ": "))
        << broken.error();
    EXPECT_EQ(account_rows(), std::vector<std::string>{});
}

// The opener's failure leaves the cancel slot as it was.
TEST_F(SignIn, ABrowserThatCannotOpenLeavesTheCancelSlotAlone) {
    // A pending cancel sender is put into the slot; an opener that fails must not take or replace
    // it.
    auto waiting = auth::make_sign_in_cancel(runtime.executor());
    state->sign_in_cancel.put(std::move(waiting.first));
    browser_fails = "kein Browser";
    EXPECT_FALSE(sign_in("gmail", "bob@example.org"));
    EXPECT_NE(state->sign_in_cancel.take(), std::nullopt);
}

// oauth_cancel stops the sign-in that waits; with none waiting it does nothing.
TEST_F(SignIn, CancelStopsTheWaitingSignIn) {
    // With no sign-in waiting, a cancel still answers null.
    EXPECT_EQ(call("oauth_cancel"), answered("null"));
    redirect_query.clear();
    // No redirect will come; cancels are sent in a loop because the sign-in may not yet have put
    // its sender into the slot.
    auto signing_in = std::async(std::launch::async, [&] { return sign_in("gmail", "bob@example.org"); });
    while (signing_in.wait_for(10ms) != std::future_status::ready) EXPECT_EQ(call("oauth_cancel"), answered("null"));
    EXPECT_EQ(signing_in.get(), refused("Anmeldung abgebrochen."));
    EXPECT_EQ(handle->main_window_shown(), 1);
    // The cancelled sign-in leaves the slot empty, and a later cancel is harmless.
    EXPECT_EQ(state->sign_in_cancel.take(), std::nullopt);
    EXPECT_EQ(call("oauth_cancel"), answered("null"));
    EXPECT_EQ(account_rows(), std::vector<std::string>{});
}

// Two sign-ins at once share the one slot: the second's sender replaces the first's, so a cancel
// reaches the second only, and the first still completes with its redirect.
TEST_F(SignIn, OverlappingSignInsCancelOnlyTheLatest) {
    redirect_query.clear();
    tokens("token-of-bob", "refresh", nlohmann::json{{"email", "bob@example.org"}});
    auto first = std::async(std::launch::async, [&] { return sign_in("gmail", "bob@example.org"); });
    // The second sign-in starts only after the first has reached the browser, so its sender is the
    // later one in the slot.
    EXPECT_TRUE(sync::test::eventually([&] {
        std::lock_guard lock(browser_mutex);
        return opened.size() == 1;
    }));
    auto second = std::async(std::launch::async, [&] { return sign_in("gmail", "carla@example.org"); });
    EXPECT_TRUE(sync::test::eventually([&] {
        std::lock_guard lock(browser_mutex);
        return opened.size() == 2;
    }));
    while (second.wait_for(10ms) != std::future_status::ready) call("oauth_cancel");
    EXPECT_EQ(second.get(), refused("Anmeldung abgebrochen."));
    EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout);
    {
        std::lock_guard lock(browser_mutex);
        // The late redirect for the first sign-in's URL completes it; the thread is joined in
        // TearDown.
        browsers.emplace_back(follow_redirect, opened[0], std::string("code=late"));
    }
    const auto answer = first.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(rows("SELECT email FROM accounts"), std::vector<std::string>{"bob@example.org"});
}

// The desktop's own opener hands the authorization URL to the default browser (a recorder), which
// is then driven to the loopback receiver. GIO reads the desktop once per process, so the sign-in
// runs in a fresh run of this program inside the fake desktop.
constexpr const char* desktop_marker = "OMBRELIN_FAKE_DESKTOP";

TEST(SignInWithTheDesktop, TheRealOpenerReachesTheDefaultBrowser) {
    // With the marker set, this is the child run inside the fake desktop: the fixture is driven by
    // hand with the desktop's real opener and a browser thread that reads the recorded URL.
    if (const char* dir = std::getenv(desktop_marker)) {
        const ombrelin::testing::FakeDesktop desktop(dir, ombrelin::testing::FakeDesktop::Setup::reuse);
        SignIn test;
        test.SetUp();
        test.redirect_query.clear();
        test.handle->set_opener([](std::string_view url) { return auth::open_in_browser(url); });
        test.tokens("token-of-bob", "refresh", nlohmann::json{{"email", "bob@example.org"}});
        std::thread browser([&] {
            // The recorder must have seen exactly one launch within 60 seconds, with the URL as
            // its only argument.
            const auto opened = desktop.wait_for_opened(1, 60s);
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].argument_count, 1);
            follow_redirect(opened[0].url, "code=from-desktop");
        });
        const auto answer = test.sign_in("gmail", "bob@example.org");
        browser.join();
        EXPECT_TRUE(answer) << answer.error();
        EXPECT_EQ(test.account_rows().size(), 1u);
        test.TearDown();
        return;
    }
    // The parent run builds the fake desktop and reruns this binary, found through /proc/self/exe,
    // filtered to this one test, with the desktop's environment and the marker.
    const ombrelin::testing::TempDir dir("ombrelin-desktop");
    const ombrelin::testing::FakeDesktop desktop(dir.path());
    std::vector<std::string> environment = desktop.environment();
    environment.push_back(std::string(desktop_marker) + "=" + dir.path().string());
    const auto self = fs::read_symlink("/proc/self/exe").string();
    const auto run = ombrelin::testing::run_process(
        {self, "--gtest_filter=SignInWithTheDesktop.TheRealOpenerReachesTheDefaultBrowser"},
        {.environment = environment, .output = {}, .working_dir = {}});
    // The child's exit code carries its result, and its output is shown on failure.
    EXPECT_EQ(run.exit_code, 0) << run.output;
}

TEST_F(CommandTest, TheStatusReportsTheFileAndTheRegistrationsInEffect) {
    const fs::path defaults = home / "defaults.toml";
    write_file(defaults, "[google]\nclient_id = \"builtin-google\"\nclient_secret = \"s\"\n\n[microsoft]\n"
                         "client_id = \"builtin-microsoft\"\ntenant = \"common\"\n");
    const std::string path = quoted(state->oauth_clients_path.string());
    // With the defaults file missing neither provider is registered; the defaults file registers
    // both, and the engine uses its Google client.
    state->oauth_defaults_path = home / "missing-defaults.toml";
    EXPECT_EQ(call("oauth_status"), answered(R"({"path":)" + path + R"(,"google":false,"microsoft":false})"));
    state->oauth_defaults_path = defaults;
    EXPECT_EQ(call("oauth_status"), answered(R"({"path":)" + path + R"(,"google":true,"microsoft":true})"));
    EXPECT_EQ(engine->oauth_client_for(auth::OAuthProvider::Google)->client_id, "builtin-google");

    // Saved, in effect at once; a file the loader refuses leaves the engine as it was.
    EXPECT_EQ(call("save_oauth_client", R"({"provider": "gmail", "clientId": " mine ", "clientSecret": "  "})"),
              answered("null"));
    EXPECT_EQ(engine->oauth_client_for(auth::OAuthProvider::Google), (auth::OAuthClient{"mine", std::nullopt, std::nullopt}));
    // A provider without browser sign-in and a blank client id are refused with their own texts.
    EXPECT_EQ(call("save_oauth_client", R"({"provider": "icloud", "clientId": "x"})"),
              refused("iCloud unterst\u00FCtzt keine Browser-Anmeldung."));
    EXPECT_EQ(call("save_oauth_client", R"({"provider": "microsoft", "clientId": " "})"),
              refused("Bitte eine Client-ID eintragen."));
    // A broken registrations file makes the status fail with the loader's error, and the engine
    // keeps the client it had.
    write_file(state->oauth_clients_path, "[google\n");
    const auto broken = call("oauth_status");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("OAuth configuration: " + state->oauth_clients_path.string() + ": "));
    EXPECT_EQ(engine->oauth_client_for(auth::OAuthProvider::Google), (auth::OAuthClient{"mine", std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace ombrelin::app::test
