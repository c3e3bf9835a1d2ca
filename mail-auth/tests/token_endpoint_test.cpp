/*
 * Exercises the token endpoint client against a local fake HTTPS server. It covers decoding of
 * success and error answers, error texts that never quote token material, transport failures, and
 * the order of form pairs in refresh requests. It also runs the full authorization-code exchange
 * through the loopback receiver, with cancellation. Coroutines run on one io_context whose thread
 * the first spawn starts and a work guard keeps alive until TearDown stops it, and each test
 * blocks on its coroutine's future. All three provider hosts point at the fake server, which
 * presents a certificate from one test CA shared for the whole process.
 */
#include "mail_auth/loopback_receiver.hpp"
#include "mail_auth/sign_in_cancel.hpp"
#include "mail_auth/token_endpoint.hpp"

#include <ombrelin_testing/fake_https_server.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace ombrelin::auth {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::CannedAnswer;
using testing::http_answer;
using Outcome = std::expected<Tokens, AuthError>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Field order matters: the CA is made inside the temporary directory, and the server certificate
// is issued by that CA.
struct Certificates {
    testing::TempDir dir{"ombrelin-token"};
    testing::TestCa ca{dir.path()};
    testing::ServerCertificate server = ca.issue();
};

Certificates& certificates() {
    // Built on first use and shared by every test, so the CA and server certificate are created
    // once per process.
    static Certificates shared;
    return shared;
}

class TokenEndpointTest : public ::testing::Test {
protected:
    // Stopping the context is needed because the work guard would otherwise keep io.run from
    // returning, and the join would never end.
    void TearDown() override {
        io.stop();
        if (runner.joinable()) runner.join();
    }

    TokenEndpointSettings settings() const {
        TokenEndpointSettings result;
        result.hosts = OAuthHosts{server.base_url(), server.base_url(), server.base_url()};
        result.ca_file = certificates().ca.certificate();
        // Five seconds bounds each request, so a stuck exchange fails instead of hanging the test.
        result.total_limit = 5s;
        return result;
    }

    template <typename Awaitable>
    std::future<Outcome> spawn(Awaitable awaitable) {
        // The future carries the coroutine's result, or its exception, back to the blocking test
        // thread.
        auto future = asio::co_spawn(io, std::move(awaitable), asio::use_future);
        // The runner thread starts only once; later spawns reuse it, and the work guard keeps run
        // from returning between them.
        if (!runner.joinable()) runner = std::thread([this] { io.run(); });
        return future;
    }

    // Defaults to Google with a bare client id and neither secret nor tenant, and to the fixture's
    // settings unless custom ones are given; blocks until the coroutine finishes on the runner.
    Outcome post(Form form, OAuthProvider provider = OAuthProvider::Google, OAuthClient client = {"cid", {}, {}},
                 std::optional<TokenEndpointSettings> custom = std::nullopt) {
        return spawn(post_token_form(std::move(form), provider, std::move(client), custom.value_or(settings()))).get();
    }

    // Takes a complete raw HTTP answer, status line and headers included, and posts a refresh
    // grant to receive it.
    Outcome answered(const std::string& raw) {
        server.set_answer({raw});
        return post({{"grant_type", "refresh_token"}});
    }

    // Decodes the body of the index-th recorded request, 0 being the first, back into ordered name
    // and value pairs.
    Pairs sent_pairs(std::size_t index = 0) { return parse_query_pairs(server.requests().at(index).body); }

    testing::FakeHttpsServer server{certificates().server};
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    std::thread runner;
};

TEST_F(TokenEndpointTest, SuccessAnswersBecomeTokens) {
    struct Case {
        std::string body;
        Tokens tokens;
    };
    // Missing expires_in defaults to 3600, and unknown fields, nested ones too, are ignored. Null
    // refresh and id tokens become empty, zero and the largest 64-bit value are kept, and trailing
    // whitespace is allowed. An array is read by position as access token, lifetime and refresh
    // token.
    const std::vector<Case> cases{
        {R"({"access_token":"at","token_type":"Bearer"})", Tokens{"at", 3600, std::nullopt, std::nullopt}},
        {R"({"access_token":"at","expires_in":3599,"refresh_token":"rt","id_token":"it","scope":"s","ext":{"a":[1,{}]}})",
         Tokens{"at", 3599, std::string("rt"), std::string("it")}},
        {R"({"refresh_token":null,"id_token":null,"access_token":"at","expires_in":0}  )",
         Tokens{"at", 0, std::nullopt, std::nullopt}},
        {R"({"access_token":"at","expires_in":18446744073709551615})", Tokens{"at", 18446744073709551615u, {}, {}}},
        {R"(["at", 10, "rt"])", Tokens{"at", 10, std::string("rt"), std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(answered(http_answer("200 OK", c.body)), Outcome(c.tokens)) << c.body;
}

TEST_F(TokenEndpointTest, UnreadableSuccessAnswersAreRejected) {
    // expires_in must be a non-negative integer; a float, a string, a negative number or null are
    // type errors. Each failure is Rejected with the fixed prefix followed by the reader's own
    // message.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"access_token":"at","expires_in":3599.0})", "invalid type"},
        {R"({"access_token":"at","expires_in":"3599"})", "invalid type: string"},
        {R"({"access_token":"at","expires_in":-1})", "invalid type"},
        {R"({"access_token":"at","expires_in":null})", "invalid type: null"},
        {R"({"error":"invalid_grant"})", "missing field `access_token`"},
        {R"({"access_token":"a","access_token":"b"})", "duplicate field `access_token`"},
        {R"({"access_token":"at"} trailing)", "trailing characters at line 1 column "},
        {R"("at")", "expected struct Tokens"},
        {"<html>ok</html>", "expected value at line 1 column 1"},
    };
    for (const auto& [body, fragment] : cases) {
        const auto outcome = answered(http_answer("200 OK", body));
        ASSERT_FALSE(outcome) << body;
        EXPECT_EQ(outcome.error().kind, AuthErrorKind::Rejected);
        EXPECT_EQ(outcome.error().detail.rfind("unexpected token response: ", 0), 0u) << outcome.error().detail;
        EXPECT_NE(outcome.error().detail.find(fragment), std::string::npos) << outcome.error().detail;
    }
}

// Whether any fragment of four or more characters of the secret shows in the text.
bool quotes_part_of(const std::string& text, const std::string& secret) {
    // Slides a four-character window over the secret; a secret shorter than four characters never
    // matches.
    for (std::size_t at = 0; at + 4 <= secret.size(); ++at) {
        if (text.find(secret.substr(at, 4)) != std::string::npos) return true;
    }
    return false;
}

// An answer cut anywhere, as a proxy or a broken connection may leave it, is refused with the
// kind and place of the fault and never with a fragment of the tokens it carried.
TEST_F(TokenEndpointTest, CutAnswersNeverQuoteTheTokens) {
    const std::vector<std::string> secrets = {"ya29.A0xQzK7vLmP3", "1//0jSr1HvW1vAiIf4I", "eyJhbGciOiJSUzI1NiJ9.e30.c2ln"};
    const std::string whole = R"({"access_token":")" + secrets[0] + R"(","expires_in":3599,"refresh_token":")" +
                              secrets[1] + R"(","id_token":")" + secrets[2] + R"(","token_type":"Bearer"})";
    ASSERT_TRUE(read_tokens(whole));
    std::size_t refused = 0;
    // Lengths 0 to size minus 1 are every proper prefix. The final count shows each one is
    // refused, and each message still gives a line and column.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::string cut = whole.substr(0, length);
        const auto tokens = read_tokens(cut);
        if (tokens) continue;  // cut right after a complete value: nothing to hide
        ++refused;
        for (const std::string& secret : secrets) {
            EXPECT_FALSE(quotes_part_of(tokens.error(), secret)) << cut << " gives " << tokens.error();
        }
        EXPECT_NE(tokens.error().find(" at line 1 column "), std::string::npos) << tokens.error();
    }
    EXPECT_EQ(refused, whole.size());
    // And through the endpoint: the text that reaches the account's failure and the log.
    const std::string inside_refresh_token = whole.substr(0, whole.find(secrets[1]) + 10);
    const auto outcome = answered(http_answer("200 OK", inside_refresh_token));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), AuthError::rejected("unexpected token response: EOF while parsing a string at line 1 "
                                                   "column " + std::to_string(inside_refresh_token.size())));
    // An error answer cut the same way, and a key given twice, name no text of the answer either.
    EXPECT_EQ(answered(http_answer("400 Bad Request", R"({"error":"invalid_grant","error_description":"1//0gHq8Zt)")),
              Outcome(std::unexpected(AuthError::rejected("HTTP 400 Bad Request"))));
    const auto repeated = read_tokens(R"({"access_token":"at","1//0gHq8ZtR4":1,"1//0gHq8ZtR4":2})");
    ASSERT_FALSE(repeated);
    // An unknown key given twice is reported without its name, whereas a duplicated known field
    // such as access_token is named.
    EXPECT_EQ(repeated.error(), "duplicate field");
}

TEST_F(TokenEndpointTest, ErrorAnswersKeepTheCodeAndTheFirstLineOfTheDescription) {
    // The description is cut at its first CR LF or LF, and an empty description or one starting
    // with a newline leaves just the error code. Bodies that are not JSON, or that lack or repeat
    // error, fall back to HTTP and the status line. An unlisted code such as 599 reads <unknown
    // status code>, and a 302 is Rejected as it stands.
    const std::vector<std::pair<std::string, std::string>> cases{
        {http_answer("400 Bad Request", R"({"error":"invalid_grant","error_description":"Token has been revoked."})"),
         "invalid_grant: Token has been revoked."},
        {http_answer("400 Bad Request", R"({"error":"invalid_grant","error_description":"AADSTS70000: bad\r\nTrace ID: 1\nmore"})"),
         "invalid_grant: AADSTS70000: bad"},
        {http_answer("401 Unauthorized", R"({"error":"invalid_client","error_description":""})"), "invalid_client"},
        {http_answer("401 Unauthorized", R"({"error":"invalid_client"})"), "invalid_client"},
        {http_answer("401 Unauthorized", R"({"error":"invalid_client","error_description":"\nlater"})"), "invalid_client"},
        {http_answer("502 Bad Gateway", "<html><body>Bad gateway</body></html>", "text/html"), "HTTP 502 Bad Gateway"},
        {http_answer("599 Whatever", ""), "HTTP 599 <unknown status code>"},
        {http_answer("400 Bad Request", R"({"error_description":"no code"})"), "HTTP 400 Bad Request"},
        {http_answer("400 Bad Request", R"({"error":"a","error":"b"})"), "HTTP 400 Bad Request"},
        {"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n", "HTTP 302 Found"},
    };
    for (const auto& [raw, text] : cases) EXPECT_EQ(answered(raw), Outcome(std::unexpected(AuthError::rejected(text)))) << raw;
    EXPECT_EQ(server.requests().size(), cases.size()) << "a redirect is never followed";
}

TEST_F(TokenEndpointTest, TransportFailuresAreNetworkErrors) {
    // A body that breaks off, even on an error status, is not read as an error answer.
    server.set_answer({"HTTP/1.1 400 Bad Request\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"error\":"});
    auto truncated = post({{"grant_type", "refresh_token"}});
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error().kind, AuthErrorKind::Network) << truncated.error().detail;

    // An answer slower than the request's time limit.
    server.set_answer({http_answer("200 OK", R"({"access_token":"late"})"), 3s});
    auto custom = settings();
    // 300 ms against an answer held back for 3 s.
    custom.total_limit = 300ms;
    auto slow = post({{"grant_type", "refresh_token"}}, OAuthProvider::Google, {"cid", {}, {}}, custom);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, AuthErrorKind::Network);
    EXPECT_NE(slow.error().detail.find("timed out"), std::string::npos) << slow.error().detail;

    // A certificate that the trusted roots do not vouch for.
    server.set_answer({http_answer("200 OK", R"({"access_token":"at"})")});
    auto untrusted = settings();
    // With no CA file the test CA is no longer trusted, so the connection fails as a network error
    // rather than a rejection.
    untrusted.ca_file.clear();
    auto refused = post({{"grant_type", "refresh_token"}}, OAuthProvider::Google, {"cid", {}, {}}, untrusted);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AuthErrorKind::Network);
}

TEST_F(TokenEndpointTest, RefreshFormsCarryTheirPairsInOrder) {
    server.set_answer({http_answer("200 OK", R"({"access_token":"at"})")});
    // Google trims the client id, sends the secret in the body rather than an Authorization
    // header, and adds no scope. Microsoft sends its scope list and the tenant path, but no secret
    // when there is none. An empty secret is still sent, as an empty value.
    const OAuthClient google{" gid \t", std::string("gsecret"), std::string("ignored")};
    const OAuthClient microsoft{"mid", std::nullopt, std::string("contoso")};
    const OAuthClient empty_secret{"eid", std::string(), std::nullopt};
    ASSERT_TRUE(spawn(refresh_token_request(OAuthProvider::Google, google, "1//0a b+c", settings())).get());
    ASSERT_TRUE(spawn(refresh_token_request(OAuthProvider::Microsoft, microsoft, "r2", settings())).get());
    // refresh_with_scope sends the given scope even for Google, which otherwise sends none.
    ASSERT_TRUE(spawn(refresh_with_scope(OAuthProvider::Google, empty_secret, "r3", std::string(GRAPH_SCOPES), settings())).get());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/token");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
    // Form encoding turns '/' into %2F, the space into '+', and '+' into %2B.
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=1%2F%2F0a+b%2Bc&client_id=gid&client_secret=gsecret");
    EXPECT_EQ(requests[1].target, "/contoso/oauth2/v2.0/token");
    // Pairs keep the order grant_type, refresh_token, scope, client_id, client_secret, with absent
    // ones skipped.
    EXPECT_EQ(sent_pairs(1), (Pairs{{"grant_type", "refresh_token"},
                                    {"refresh_token", "r2"},
                                    {"scope", std::string(MICROSOFT_SCOPES)},
                                    {"client_id", "mid"}}));
    EXPECT_EQ(sent_pairs(2), (Pairs{{"grant_type", "refresh_token"},
                                    {"refresh_token", "r3"},
                                    {"scope", std::string(GRAPH_SCOPES)},
                                    {"client_id", "eid"},
                                    {"client_secret", ""}}));
}

// The browser's side of a sign-in: one request to the loopback receiver.
void redirect_browser(std::uint16_t port, const std::string& query) {
    // Uses its own io_context and blocking calls, so it runs on the test thread while the exchange
    // waits on the runner. The read runs to end of stream, and its error is ignored because only
    // the sent request matters.
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer("GET /?" + query + " HTTP/1.1\r\n\r\n"));
    std::string answer;
    boost::system::error_code ignored;
    asio::read(socket, asio::dynamic_buffer(answer), ignored);
}

class CodeExchangeTest : public TokenEndpointTest {
protected:
    // Every exchange that gets as far as posting receives an answer carrying both an access and a
    // refresh token.
    void SetUp() override { server.set_answer({http_answer("200 OK", R"({"access_token":"at","refresh_token":"rt"})")}); }

    asio::awaitable<Outcome> exchange(ExchangeTimings timings = {}) {
        // The client has no tenant, so the code is posted to the common token path.
        return exchange_code(listeners, state, listeners.redirect_uri(), "verifier-1", OAuthProvider::Microsoft,
                             OAuthClient{"mid", std::string("ms"), std::nullopt}, settings(), timings);
    }

    // Binding must succeed; the listeners use the fixture's io_context, so the redirect is served
    // on the runner thread.
    LoopbackListeners listeners = *bind_loopback(io.get_executor());
    std::string state = "expected-state";
};

TEST_F(CodeExchangeTest, TheRedirectsCodeIsExchangedWithTheSignInsPairs) {
    auto outcome = spawn(exchange());
    // The code arrives percent-encoded and is sent to the endpoint decoded; the answer has no
    // expires_in, hence 3600.
    redirect_browser(listeners.port, "code=the%2Fcode&state=expected-state");
    EXPECT_EQ(outcome.get(), Outcome(Tokens{"at", 3600, std::string("rt"), std::nullopt}));
    EXPECT_EQ(server.requests().at(0).target, "/common/oauth2/v2.0/token");
    // The code grant adds code, redirect URI and verifier between grant_type and scope.
    EXPECT_EQ(sent_pairs(), (Pairs{{"grant_type", "authorization_code"},
                                   {"code", "the/code"},
                                   {"redirect_uri", listeners.redirect_uri()},
                                   {"code_verifier", "verifier-1"},
                                   {"scope", std::string(MICROSOFT_SCOPES)},
                                   {"client_id", "mid"},
                                   {"client_secret", "ms"}}));
}

TEST_F(CodeExchangeTest, RedirectFailuresAndTheDeadlineEndTheExchangeWithoutARequest) {
    auto refused = spawn(exchange());
    // An error redirect carrying the expected state ends as cancelled rather than rejected.
    redirect_browser(listeners.port, "error=access_denied&state=expected-state");
    EXPECT_EQ(refused.get(), Outcome(std::unexpected(AuthError::cancelled())));

    // Only the first timing is set; with no browser visit, the exchange reports timed_out after
    // 200 ms.
    auto late = spawn(exchange(ExchangeTimings{200ms, {}}));
    EXPECT_EQ(late.get(), Outcome(std::unexpected(AuthError::timed_out())));
    // Neither failure reached the token endpoint.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CodeExchangeTest, TheCancelSignalEndsTheRaceWhileWaitingAndWhilePosting) {
    {
        auto [sender, receiver] = make_sign_in_cancel(io.get_executor());
        auto outcome = spawn(race_with_cancel(exchange(), std::move(receiver)));
        // The cancel arrives while the exchange is still waiting for the browser.
        std::this_thread::sleep_for(50ms);
        sender.send();
        EXPECT_EQ(outcome.get(), Outcome(std::unexpected(AuthError::cancelled())));
    }
    {
        // The token request is held at the endpoint until the exchange has given up on it.
        server.set_arrival_hook([](const testing::RecordedRequest&) { return true; });
        auto [sender, receiver] = make_sign_in_cancel(io.get_executor());
        auto outcome = spawn(race_with_cancel(exchange(), std::move(receiver)));
        redirect_browser(listeners.port, "code=c&state=expected-state");
        // Waiting for the arrival makes sure the cancel is sent during the post, not before it.
        server.wait_for_requests(1);
        sender.send();
        EXPECT_EQ(outcome.get(), Outcome(std::unexpected(AuthError::cancelled())));
        server.release_held();
    }
}

TEST_F(CodeExchangeTest, ADroppedSenderLetsTheExchangeRunToItsEnd) {
    auto [sender, receiver] = make_sign_in_cancel(io.get_executor());
    auto outcome = spawn(race_with_cancel(exchange(), std::move(receiver)));
    { auto dropped = std::move(sender); }
    std::this_thread::sleep_for(50ms);
    EXPECT_NE(outcome.wait_for(0s), std::future_status::ready);
    redirect_browser(listeners.port, "code=c&state=expected-state");
    EXPECT_EQ(outcome.get(), Outcome(Tokens{"at", 3600, std::string("rt"), std::nullopt}));
}

TEST(FormEncodingTest, FollowsTheFormSerializer) {
    // Unlike percent_encode_value, form encoding writes a space as '+' and escapes '~' as %7E.
    // '*', '-', '.' and '_' stay as they are, each non-ASCII byte is percent-encoded, and an empty
    // value keeps its '='.
    EXPECT_EQ(encode_form({{"a b", "x y+z/~*-._\xC3\xA4"}, {"e", ""}}), "a+b=x+y%2Bz%2F%7E*-._%C3%A4&e=");
}

}  // namespace
}  // namespace ombrelin::auth
