/*
 * Drives the loopback redirect receiver over real sockets. bind_loopback opens IPv4 and IPv6
 * listeners on one port, and wait_for_redirect runs as a coroutine on the fixture's io_context
 * until one of four things happens: a GET to "/" with the right state brings a code, it brings a
 * provider error, the deadline passes, or cancellation fires. A blocking Client plays the browser
 * and collects the raw answer until the receiver closes the connection. Ends with checks of query
 * splitting and percent decoding.
 */
#include "mail_auth/loopback_receiver.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace ombrelin::auth {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Outcome = std::expected<std::string, AuthError>;

// Only this exact state value ends the wait; any other state gets the failure page.
const std::string state = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A browser stand-in: one blocking connection to the receiver.
class Client {
public:
    // The client has its own io_context, so its blocking calls never touch the receiver's thread.
    Client(std::uint16_t port, bool v6 = false) : socket_(io_) {
        socket_.connect(tcp::endpoint(v6 ? asio::ip::address(asio::ip::address_v6::loopback())
                                         : asio::ip::address(asio::ip::address_v4::loopback()),
                                      port));
    }
    void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
    // Everything the receiver writes until it closes the connection.
    std::string answer() {
        std::string text;
        boost::system::error_code error;
        // The error code is swallowed, so end-of-file or a reset both return what arrived, and ""
        // means closed unanswered.
        asio::read(socket_, asio::dynamic_buffer(text), error);
        return text;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
};

// A minimal HTTP/1.1 GET whose head ends with the blank line.
std::string request(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }

// One connection per request; returns once the receiver has closed it.
std::string send_and_read(std::uint16_t port, std::string_view bytes, bool v6 = false) {
    Client client(port, v6);
    client.send(bytes);
    return client.answer();
}

class LoopbackReceiverTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Stopping first makes run() return even with the wait still pending, so the join cannot
        // hang.
        io.stop();
        if (runner.joinable()) runner.join();
    }

    // The deadline is fixed when start is called. In the tests below, the ReceiverTimings value
    // serves as the per-connection read limit.
    std::future<Outcome> start(std::chrono::steady_clock::duration wait = 20s, ReceiverTimings timings = {1s}) {
        // The cancellation slot lets cancel.emit end the coroutine, and use_future turns its
        // result into a std::future.
        auto future = asio::co_spawn(io, wait_for_redirect(listeners, state, std::chrono::steady_clock::now() + wait, timings),
                                     asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
        // The thread starts after co_spawn has queued work; with no work queued, run() would
        // return at once.
        runner = std::thread([this] { io.run(); });
        return future;
    }

    // A zero-length wait polls without blocking.
    static bool finished(std::future<Outcome>& outcome) { return outcome.wait_for(0s) == std::future_status::ready; }

    // Once the wait has ended its owner closes the listeners: connections still queued in them are
    // then dropped too, so a test never waits on a connection the receiver had not taken yet.
    void close_listeners() {
        runner.join();  // with the wait over, the receiver has no work left
        // Closing the listeners drops connections still queued in them, so an idle client then
        // reads nothing.
        listeners.v4.close();
        if (listeners.v6) listeners.v6->close();
    }

    asio::io_context io;
    // Members initialize in declaration order: io exists before bind_loopback needs its executor,
    // and port is copied after listeners is bound.
    LoopbackListeners listeners = *bind_loopback(io.get_executor());
    std::uint16_t port = listeners.port;
    asio::cancellation_signal cancel;
    std::thread runner;
};

TEST_F(LoopbackReceiverTest, BindsBothLoopbackAddressesOnOnePort) {
    EXPECT_EQ(listeners.v4.local_endpoint().address(), asio::ip::address_v4::loopback());
    // Stops the test on machines without ::1 instead of dereferencing an empty optional.
    ASSERT_TRUE(listeners.v6.has_value()) << "this machine has ::1";
    EXPECT_EQ(listeners.v6->local_endpoint().port(), port);
    // The redirect URI uses the name localhost with a trailing slash, so it covers both listeners.
    EXPECT_EQ(listeners.redirect_uri(), "http://localhost:" + std::to_string(port) + "/");
}

TEST_F(LoopbackReceiverTest, TheRightCodeAndStateEndTheWaitWithTheSuccessPage) {
    auto outcome = start();
    // Sent over IPv6. "%2F" decodes to '/' and '+' to a space, and the extra scope parameter is
    // ignored.
    const std::string answer = send_and_read(port, request("/?code=4%2F0Ab+c&scope=x&state=" + state), true);
    EXPECT_EQ(outcome.get(), Outcome("4/0Ab c"));
    EXPECT_EQ(answer, result_page_response(true));

    const auto head_end = answer.find("\r\n\r\n");
    const auto length_at = answer.find("Content-Length: ") + 16;
    // The body starts 4 bytes after the end of the head ("\r\n\r\n"), and stoul stops at the CR
    // after the digits.
    EXPECT_EQ(std::stoul(answer.substr(length_at)), answer.size() - head_end - 4);
    EXPECT_NE(answer.find("<title>Ombrelin \xE2\x80\x93 Angemeldet</title>"), std::string::npos);
    EXPECT_NE(answer.find("Du kannst dieses Fenster schlie\xC3\x9F" "en und zu Ombrelin zur\xC3\xBC" "ckkehren."),
              std::string::npos);
}

// A request for another path gets the 404 answer. A wrong or missing state gets the failure page.
// A bad method, lowercase method or malformed first line is closed with no answer. None of these
// end the wait, and a later good request with its parameters reversed still succeeds.
TEST_F(LoopbackReceiverTest, StrayAndUnacceptableRequestsDoNotEndTheWait) {
    auto outcome = start();
    struct Case {
        std::string bytes;
        std::string answer;
    };
    const std::vector<Case> cases{
        {request("/favicon.ico"), std::string(not_found_response)},
        {request("/?code=abc&state=other"), result_page_response(false)},
        {request("/?code=abc"), result_page_response(false)},
        {request("/?error=access_denied&state=other"), result_page_response(false)},
        {request("/?error=access_denied"), result_page_response(false)},
        {"POST /?code=abc&state=" + state + " HTTP/1.1\r\n\r\n", ""},
        {"get /?code=abc&state=" + state + " HTTP/1.1\r\n\r\n", ""},
        {"GET\r\n\r\n", ""},
        {"\r\n\r\n", ""},
    };
    // Pins the 404 response at 64 bytes.
    EXPECT_EQ(not_found_response.size(), 64u);
    for (const auto& c : cases) {
        EXPECT_EQ(send_and_read(port, c.bytes), c.answer) << c.bytes;
        EXPECT_FALSE(finished(outcome)) << c.bytes;
    }
    EXPECT_EQ(send_and_read(port, request("/?state=" + state + "&code=late")), result_page_response(true));
    EXPECT_EQ(outcome.get(), Outcome("late"));
}

// An error carrying the right state ends the wait. access_denied becomes cancelled; other errors
// become rejected as "error: description". The description is cut at CR LF, an empty one is left
// out, and an error wins over a code in the same query.
TEST_F(LoopbackReceiverTest, ProviderErrorsWithTheRightStateEndTheWait) {
    struct Case {
        std::string query;
        AuthError error;
    };
    const std::vector<Case> cases{
        {"error=access_denied&state=" + state, AuthError::cancelled()},
        {"error=invalid_scope&error_description=Bad%20scope%0D%0Amore&state=" + state,
         AuthError::rejected("invalid_scope: Bad scope")},
        {"error=server_error&state=" + state, AuthError::rejected("server_error")},
        {"error=server_error&error_description=&state=" + state, AuthError::rejected("server_error")},
        {"code=abc&error=temporarily_unavailable&state=" + state, AuthError::rejected("temporarily_unavailable")},
    };
    // The first matching request ends a receiver, so each case binds its own listeners on a fresh
    // io_context.
    for (const auto& c : cases) {
        asio::io_context local;
        auto bound = bind_loopback(local.get_executor());
        ASSERT_TRUE(bound);
        auto outcome = asio::co_spawn(local, wait_for_redirect(*bound, state, std::chrono::steady_clock::now() + 20s),
                                      asio::use_future);
        std::thread run([&local] { local.run(); });
        EXPECT_EQ(send_and_read(bound->port, request("/?" + c.query)), result_page_response(false));
        EXPECT_EQ(outcome.get(), Outcome(std::unexpected(c.error))) << c.query;
        // The coroutine has finished by now, so run() has returned and the join is immediate.
        run.join();
    }
}

// Connections are served one at a time. The idle one, accepted first, holds the receiver until its
// 300 ms read limit drops it; only then is the redirect read.
TEST_F(LoopbackReceiverTest, AnIdleConnectionHoldsTheReceiverUntilItsReadLimitEnds) {
    auto outcome = start(20s, ReceiverTimings{300ms});
    Client idle(port);
    std::this_thread::sleep_for(50ms);  // the idle connection is accepted first
    // Sending from another thread lets the test keep watching the idle connection while the
    // redirect waits.
    auto redirect = std::async(std::launch::async, [this] { return send_and_read(port, request("/?code=c1&state=" + state)); });
    EXPECT_EQ(idle.answer(), "");  // dropped unanswered once its read limit has passed
    EXPECT_EQ(redirect.get(), result_page_response(true));
    EXPECT_EQ(outcome.get(), Outcome("c1"));
}

TEST_F(LoopbackReceiverTest, AnOverlongHeadIsCutAndItsFirstLineStillCounts) {
    auto outcome = start(20s, ReceiverTimings{5s});
    std::string head = "GET /?code=big&state=" + state + " HTTP/1.1\r\nX-Filler: ";
    // The head has no blank line, so only the receiver's own limit on head size can make it answer
    // before the 5 s read limit.
    head.resize(16384, 'x');  // no blank line; the connection stays open
    Client client(port);
    client.send(head);
    EXPECT_EQ(client.answer(), result_page_response(true));
    EXPECT_EQ(outcome.get(), Outcome("big"));
}

TEST_F(LoopbackReceiverTest, TheDeadlineEndsTheWaitEvenInTheMiddleOfARequest) {
    // The 300 ms deadline is far shorter than the 10 s read limit, so the deadline must end the
    // wait while the request is still unfinished.
    auto outcome = start(300ms, ReceiverTimings{10s});
    Client idle(port);
    idle.send("GET /?code=x&st");
    EXPECT_EQ(outcome.get(), Outcome(std::unexpected(AuthError::timed_out())));
    close_listeners();
    // After close_listeners the half-sent request gets no answer.
    EXPECT_EQ(idle.answer(), "");
}

TEST_F(LoopbackReceiverTest, CancellingAbandonsTheWaitAndClosesTheConnectionUnanswered) {
    auto outcome = start(20s, ReceiverTimings{10s});
    // A served stray request shows the receiver is running; the next connection is then taken
    // at once and sits in the middle of its request.
    ASSERT_EQ(send_and_read(port, request("/favicon.ico")), not_found_response);
    Client idle(port);
    idle.send("GET /?code=x");
    std::this_thread::sleep_for(100ms);
    // Posting runs emit on the thread that runs io, the same one that runs the coroutine.
    asio::post(io, [this] { cancel.emit(asio::cancellation_type::terminal); });
    // A bounded wait makes a receiver that ignores cancellation fail the test instead of hanging
    // it.
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    close_listeners();
    EXPECT_EQ(idle.answer(), "");
}

TEST(QueryParsingTest, PairsAndPercentDecoding) {
    // Empty segments are dropped, a bare key gets an empty value, only the first '=' splits, and
    // repeated keys stay in order.
    EXPECT_EQ(parse_query_pairs("a=1&&b=2&"), (QueryPairs{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(parse_query_pairs("flag&x=1=2&code=a&code=b"),
              (QueryPairs{{"flag", ""}, {"x", "1=2"}, {"code", "a"}, {"code", "b"}}));
    EXPECT_EQ(parse_query_pairs(""), QueryPairs{});
    EXPECT_EQ(percent_decode("a%2Bb+c"), "a+b c");
    // Malformed or cut-off escapes are kept literally, and hex digits may be either case.
    EXPECT_EQ(percent_decode("%zz"), "%zz");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%"), "%");
    // A lone byte that is not valid UTF-8 does not come back raw; it becomes a fixed three-byte
    // sequence.
    EXPECT_EQ(percent_decode("%E4"), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode("%c3%A4"), "\xC3\xA4");
}

}  // namespace
}  // namespace ombrelin::auth
