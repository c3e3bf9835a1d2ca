#pragma once
// The small HTTP server behind the redirect URI of a browser sign-in: listeners on 127.0.0.1
// and ::1 with one port, and the wait for the one request that carries the authorization code.

#include "mail_auth/auth_error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrelin::auth {

struct LoopbackListeners {
    boost::asio::ip::tcp::acceptor v4;
    std::optional<boost::asio::ip::tcp::acceptor> v6;  // none where the machine has no IPv6 loopback
    std::uint16_t port = 0;

    // "http://localhost:<port>/": the browser may reach either loopback address.
    std::string redirect_uri() const;
};

// Binds 127.0.0.1 on a port the system picks and ::1 on the same port, trying up to five ports.
std::expected<LoopbackListeners, AuthError> bind_loopback(const boost::asio::any_io_executor& executor);

struct ReceiverTimings {
    // Each read of a connection gets this long before the connection is dropped unanswered.
    std::chrono::steady_clock::duration read_limit = std::chrono::seconds(10);
};

// Serves connections one at a time until a request carries the expected state with a code (the
// result) or with an error, or until the deadline (AuthError::TimedOut). Stray requests,
// requests with a wrong or missing state and connections that stay silent do not end the wait.
// Cancelling the awaiting coroutine abandons the wait and closes the connection being served.
boost::asio::awaitable<std::expected<std::string, AuthError>> wait_for_redirect(
    LoopbackListeners& listeners, std::string expected_state, std::chrono::steady_clock::time_point deadline,
    ReceiverTimings timings = {});

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&&b=x=y&flag" gives (a,1), (b,x=y), (flag,""); keys and values percent-decoded.
QueryPairs parse_query_pairs(std::string_view query);

// "+" is a space, "%XX" a byte, a "%" without two hex digits stays; invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view encoded);

// The whole answer for the browser: the German success or failure page.
std::string result_page_response(bool ok);

// The fixed answer to stray requests such as the browser's icon request.
extern const std::string_view not_found_response;

}  // namespace ombrelin::auth
