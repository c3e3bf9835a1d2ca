/*
 * Receives the browser's OAuth redirect on loopback sockets. bind_loopback opens an IPv4 listener
 * on a port the system picks, then tries IPv6 on the same port. wait_for_redirect races
 * serve_until_outcome against the deadline timer, and the loop accepts one connection at a time,
 * reads its request head and checks the GET line's query. A request with a code or error whose
 * state matches ends the wait. Every other request gets a 404, a failure page or no answer, and
 * the loop goes on. Cancellation is checked after each await so that an outside cancel stops
 * everything at once.
 */
#include "mail_auth/loopback_receiver.hpp"

#include "mail_core/unicode.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <random>

namespace ombrelin::auth {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// Awaiting with as_tuple delivers the error code as a tuple element instead of throwing it.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t receive_buffer_size = 2048;
// Once more than this many bytes have come in, reading stops even if the blank line has not
// arrived.
constexpr std::size_t request_head_limit = 16383;
// This is how many times a fresh IPv4 port is tried when IPv6 fails on the chosen port for a
// reason other than a missing IPv6 loopback.
constexpr int bind_attempts = 5;

// None writes nothing and only closes the socket. NotFound sends the empty 404.
enum class Answer { None, NotFound, SuccessPage, FailurePage };

struct Verdict {
    Answer answer = Answer::None;
    // Set when the request ends the wait.
    std::optional<std::expected<std::string, AuthError>> outcome;
};

// A wait that was cancelled from outside must stop at once and start nothing new.
asio::awaitable<bool> cancelled() {
    // The coroutine's own cancellation state shows whether the cancel came from outside, as
    // opposed to a branch that lost an || race.
    const auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

std::expected<tcp::acceptor, boost::system::error_code> listen_on(const asio::any_io_executor& executor,
                                                                 const tcp::endpoint& endpoint) {
    // Opened, bound and put to listen by hand: the acceptor's convenience constructor would also
    // set SO_REUSEADDR, which a listener for one sign-in has no use for.
    tcp::acceptor acceptor(executor);
    boost::system::error_code error;
    // Each step runs only if the one before it succeeded, so the first failure is the one
    // reported.
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return std::unexpected(error);
    return acceptor;
}

// Cuts the text at the first "\n" and drops one "\r" before it. Example: "GET /?code=x
// HTTP/1.1\r\nHost: a" becomes "GET /?code=x HTTP/1.1".
std::string first_line(std::string_view text) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::string(text);
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

// Walks the line one code point at a time and splits on runs of white space, so no empty pieces
// appear. Example: "GET  /x HTTP/1.1" gives "GET", "/x" and "HTTP/1.1".
std::vector<std::string_view> split_white_space(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t here = pos;
        const bool blank = core::is_white_space(core::next_code_point(line, pos));
        if (blank && start != std::string_view::npos) {
            pieces.push_back(line.substr(start, here - start));
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) pieces.push_back(line.substr(start));
    return pieces;
}

// The first pair with the key wins, and later repeats are ignored. The pointer refers into pairs
// and is null when the key is absent.
const std::string* first_value(const QueryPairs& pairs, std::string_view key) {
    for (const auto& [name, value] : pairs) {
        if (name == key) return &value;
    }
    return nullptr;
}

// access_denied means the user cancelled. Any other code is a rejection carrying the code and the
// first line of the description. Example: "invalid_scope" with "Bad\nmore" gives "invalid_scope:
// Bad".
std::expected<std::string, AuthError> provider_refusal(const std::string& code, const std::string* description) {
    if (code == "access_denied") return std::unexpected(AuthError::cancelled());
    const std::string line = description != nullptr ? first_line(*description) : std::string();
    if (line.empty()) return std::unexpected(AuthError::rejected(code));
    return std::unexpected(AuthError::rejected(code + ": " + line));
}

// Anything but a GET gets no answer. An error is checked before a code. A state that is missing or
// different gets the failure page with no outcome, so the wait goes on. A GET with neither error
// nor code, such as a browser asking for "/favicon.ico", gets the 404.
Verdict interpret_request(std::string_view bytes, const std::string& expected_state) {
    const std::string text = core::to_valid_utf8(bytes);
    const std::string line = first_line(text);
    const auto pieces = split_white_space(line);
    if (pieces.size() < 2 || pieces[0] != "GET") return {};
    const std::string_view target = pieces[1];
    const auto question = target.find('?');
    // A target with no "?" gives an empty query, so none of the keys below are found.
    const QueryPairs pairs = parse_query_pairs(question == std::string_view::npos ? "" : target.substr(question + 1));
    const std::string* state = first_value(pairs, "state");
    const bool state_matches = state != nullptr && *state == expected_state;
    if (const std::string* error = first_value(pairs, "error")) {
        if (!state_matches) return {Answer::FailurePage, std::nullopt};
        return {Answer::FailurePage, provider_refusal(*error, first_value(pairs, "error_description"))};
    }
    const std::string* code = first_value(pairs, "code");
    if (code == nullptr) return {Answer::NotFound, std::nullopt};
    if (!state_matches) return {Answer::FailurePage, std::nullopt};
    return {Answer::SuccessPage, *code};
}

// Gives the value of one hexadecimal digit in either case, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Builds a small self-contained HTML page. ok picks the title and message shown.
std::string result_page_body(bool ok) {
    const std::string title = ok ? "Angemeldet" : "Anmeldung nicht abgeschlossen";
    const std::string message =
        ok ? "Die Anmeldung ist abgeschlossen. Du kannst dieses Fenster schlie\u00DFen und zu Ombrelin "
             "zur\u00FCckkehren."
           : "Die Anmeldung wurde abgebrochen oder abgelehnt. Details stehen in Ombrelin.";
    return "<!doctype html><html lang=\"de\"><meta charset=\"utf-8\"><title>Ombrelin \u2013 " + title +
           "</title><style>body{font:15px/1.5 system-ui,'Segoe UI',sans-serif;background:#f6f2ea;color:#2a211c;"
           "display:grid;place-items:center;height:100vh;margin:0}main{max-width:420px;padding:32px;"
           "background:#fcfaf6;border-radius:14px;box-shadow:0 1px 3px rgba(70,40,20,.1)}h1{font-size:20px;"
           "margin:0 0 8px}b{color:#b0481f}</style><main><h1><b>Ombrelin</b> \u00B7 " + title + "</h1><p>" +
           message + "</p></main></html>";
}

// Picks the next connection from whichever listener has one; when both do, a fresh coin toss
// decides, so that neither listener can starve the other.
asio::awaitable<std::expected<tcp::socket, AuthError>> accept_either(LoopbackListeners& listeners) {
    // With no IPv6 listener, a plain accept on IPv4 is enough.
    if (!listeners.v6) {
        auto [error, socket] = co_await listeners.v4.async_accept(as_result);
        if (co_await cancelled()) co_return std::unexpected(AuthError::cancelled());
        if (error) co_return std::unexpected(AuthError::network(error.message()));
        co_return std::move(socket);
    }
    // Seeded once per thread from random_device, then reused on every later round.
    static thread_local std::minstd_rand coin(std::random_device{}());
    for (;;) {
        // Waits until at least one listener is readable. The accepts below then try both without
        // blocking.
        co_await (listeners.v4.async_wait(tcp::acceptor::wait_read, as_result) ||
                  listeners.v6->async_wait(tcp::acceptor::wait_read, as_result));
        if (co_await cancelled()) co_return std::unexpected(AuthError::cancelled());
        tcp::acceptor* order[2] = {&listeners.v4, &*listeners.v6};
        if (coin() % 2 != 0) std::swap(order[0], order[1]);
        for (tcp::acceptor* acceptor : order) {
            // Non-blocking, so an accept on a listener whose connection has already gone, or that
            // was never ready, returns would_block instead of stalling the coroutine.
            acceptor->non_blocking(true);
            boost::system::error_code error;
            tcp::socket socket = acceptor->accept(error);
            if (!error) co_return std::move(socket);
            // would_block or try_again only means this listener had nothing, so the other one is
            // tried and then the loop waits again.
            if (error != asio::error::would_block && error != asio::error::try_again) {
                co_return std::unexpected(AuthError::network(error.message()));
            }
        }
    }
}

// Collects one request head: reads until the blank line that ends it, until the peer closes,
// or until the head is too long to be a redirect. None when the connection failed or stayed
// silent past the read limit.
asio::awaitable<std::optional<std::string>> read_request(tcp::socket& socket, const ReceiverTimings& timings) {
    std::array<char, receive_buffer_size> buffer{};
    std::string request;
    request.reserve(receive_buffer_size);
    asio::steady_timer limit(socket.get_executor());
    for (;;) {
        // The timer is reset before each read, so read_limit bounds the silence between reads, not
        // the total time.
        limit.expires_after(timings.read_limit);
        auto result = co_await (socket.async_read_some(asio::buffer(buffer), as_result) || limit.async_wait(as_result));
        // Index 1 means the timer finished first, and the read was cancelled.
        if (co_await cancelled() || result.index() == 1) co_return std::nullopt;
        const auto [error, size] = std::get<0>(result);
        // When the peer closes, whatever has been collected is returned. Empty text later yields
        // no GET line and no answer.
        if (error == asio::error::eof) break;
        if (error) co_return std::nullopt;
        request.append(buffer.data(), size);
        // Fewer than 4 bytes cannot hold the "\r\n\r\n" terminator.
        if (request.size() < 4) continue;
        // Example: with a limit of 16383 bytes, a head that reaches 16384 bytes without a blank
        // line stops here and is interpreted as it is.
        if (request.find("\r\n\r\n") != std::string::npos || request.size() > request_head_limit) break;
    }
    co_return request;
}

// Each kind of answer ends with the socket closed, whether or not anything was written.
asio::awaitable<void> answer(tcp::socket& socket, Answer kind) {
    // The outcome never depends on the browser getting its answer: write failures are ignored.
    boost::system::error_code ignored;
    if (kind == Answer::NotFound) {
        co_await asio::async_write(socket, asio::buffer(not_found_response), as_result);
    } else if (kind != Answer::None) {
        const std::string page = result_page_response(kind == Answer::SuccessPage);
        co_await asio::async_write(socket, asio::buffer(page), as_result);
        // After the page is written, shutting down the sending side tells the browser the response
        // is complete before the close.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    }
    socket.close(ignored);
}

asio::awaitable<std::expected<std::string, AuthError>> serve_until_outcome(LoopbackListeners& listeners,
                                                                          std::string expected_state,
                                                                          ReceiverTimings timings) {
    // Each pass serves exactly one connection. A request without an outcome leaves the loop
    // waiting for the next browser request.
    for (;;) {
        auto socket = co_await accept_either(listeners);
        if (!socket) co_return std::unexpected(std::move(socket.error()));
        if (co_await cancelled()) co_return std::unexpected(AuthError::cancelled());
        const auto request = co_await read_request(*socket, timings);
        if (co_await cancelled()) co_return std::unexpected(AuthError::cancelled());
        if (!request) continue;  // the socket closes unanswered as it goes out of scope
        Verdict verdict = interpret_request(*request, expected_state);
        co_await answer(*socket, verdict.answer);
        // An outcome is present only when the state matched and the request carried an error or a
        // code.
        if (verdict.outcome) co_return std::move(*verdict.outcome);
    }
}

}  // namespace

// The response has an empty body and asks the browser to close the connection.
const std::string_view not_found_response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The URI names "localhost", which may resolve to either loopback address. That is why both
// listeners share one port.
std::string LoopbackListeners::redirect_uri() const { return "http://localhost:" + std::to_string(port) + "/"; }

// Port 0 lets the system pick a free IPv4 port, and IPv6 is then bound to that same number. An
// IPv4 failure ends the call at once without any retry.
std::expected<LoopbackListeners, AuthError> bind_loopback(const asio::any_io_executor& executor) {
    boost::system::error_code last_error;
    for (int attempt = 0; attempt < bind_attempts; ++attempt) {
        auto v4 = listen_on(executor, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        if (!v4) return std::unexpected(AuthError::network(v4.error().message()));
        boost::system::error_code error;
        const tcp::endpoint local = v4->local_endpoint(error);
        if (error) return std::unexpected(AuthError::network(error.message()));
        auto v6 = listen_on(executor, tcp::endpoint(asio::ip::address_v6::loopback(), local.port()));
        if (v6) return LoopbackListeners{std::move(*v4), std::move(*v6), local.port()};
        // No IPv6 loopback on this machine, or IPv6 switched off altogether: IPv4 alone will do.
        if (v6.error() == boost::system::errc::address_not_available ||
            v6.error() == boost::system::errc::address_family_not_supported) {
            return LoopbackListeners{std::move(*v4), std::nullopt, local.port()};
        }
        // Any other IPv6 failure, such as the port already being taken on IPv6, drops both
        // listeners and retries with a new port. After the last attempt this error is the one
        // reported.
        last_error = v6.error();
    }
    return std::unexpected(AuthError::network("no free loopback port: " + last_error.message()));
}

// The deadline is an absolute point in time. An outside cancel is checked before the timer result,
// so it is reported as cancelled even if the deadline has passed too.
asio::awaitable<std::expected<std::string, AuthError>> wait_for_redirect(LoopbackListeners& listeners,
                                                                        std::string expected_state,
                                                                        std::chrono::steady_clock::time_point deadline,
                                                                        ReceiverTimings timings) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    auto result = co_await (serve_until_outcome(listeners, std::move(expected_state), timings) ||
                            timer.async_wait(as_result));
    if (co_await cancelled()) co_return std::unexpected(AuthError::cancelled());
    if (result.index() == 1) co_return std::unexpected(AuthError::timed_out());
    co_return std::move(std::get<0>(result));
}

// Splits on "&", skips empty pieces, and percent-decodes names and values. A piece without "="
// gets an empty value. Example: "code=a%2Fb&&state=x&flag" gives (code, a/b), (state, x) and
// (flag, "").
QueryPairs parse_query_pairs(std::string_view query) {
    QueryPairs pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) {
            pairs.emplace_back(percent_decode(piece), std::string());
        } else {
            pairs.emplace_back(percent_decode(piece.substr(0, equals)), percent_decode(piece.substr(equals + 1)));
        }
    }
    return pairs;
}

// "+" becomes a space. "%" is decoded only when two hex digits follow it, so "%4" at the end and
// "%zz" stay as they are. Example: "a%2fb+c" gives "a/b c". The bytes then go through
// core::to_valid_utf8.
std::string percent_decode(std::string_view encoded) {
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hex_digit(encoded[i + 1]) >= 0 && hex_digit(encoded[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(encoded[i + 1]) * 16 + hex_digit(encoded[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return core::to_valid_utf8(bytes);
}

// Content-Length is the body's size in bytes, which counts each multi-byte UTF-8 character in
// full. no-store keeps the page out of the browser cache.
std::string result_page_response(bool ok) {
    const std::string body = result_page_body(ok);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace ombrelin::auth
