/*
 * Runs a TLS HTTP/1.1 server on a loopback port, driven by an io_context on its own thread. Each
 * accepted connection gets a coroutine that reads requests one after another. Each request is
 * recorded through arrive(), may be held until release_held(), and gets an answer chosen by
 * choose_answer(). The answer is a script for its method and target if one exists, otherwise the
 * handler's, otherwise the default. Recorded requests, counters and the answer settings are shared
 * with the test thread under mutex_. held_ is touched only on the io thread.
 */
#include "ombrelin_testing/fake_https_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace ombrelin::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Awaited operations then return their error code instead of throwing, so each failure below ends
// only its own coroutine.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first line is split on whitespace into method and target. Header names are lower-cased and
// values lose their leading spaces and trailing '\r'. Lines without a colon are skipped, and a
// repeated header keeps its last value. Parsing stops at the blank "\r" line.
RecordedRequest parse_head(const std::string& head) {
    RecordedRequest request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    while (std::getline(lines, line) && line != "\r") {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        request.headers[lower(line.substr(0, colon))] = value;
    }
    return request;
}

std::size_t content_length(const RecordedRequest& request) {
    const auto found = request.headers.find("content-length");
    std::size_t length = 0;
    // A missing or non-numeric header leaves length at 0, because from_chars writes nothing when
    // it fails.
    if (found != request.headers.end()) std::from_chars(found->second.data(), found->second.data() + found->second.size(), length);
    return length;
}

// Matches only a whole "connection: close" line with a CRLF before and after it, so the text
// passed in must keep the CRLF that ends its last header.
bool asks_to_close(std::string_view head) { return lower(std::string(head)).find("\r\nconnection: close\r\n") != std::string::npos; }

}  // namespace

// Sets no Connection header, so the connection stays open for further requests unless the request
// asks to close it.
std::string http_answer(std::string_view status_line, std::string_view body, std::string_view content_type) {
    return "HTTP/1.1 " + std::string(status_line) + "\r\nContent-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

FakeHttpsServer::FakeHttpsServer(const ServerCertificate& certificate) : tls_(asio::ssl::context::tls_server) {
    tls_.use_certificate_chain_file(certificate.certificate.string());
    tls_.use_private_key_file(certificate.key.string(), asio::ssl::context::pem);
    // Port 0 lets the kernel pick a free port, which is read back into port_.
    auto acceptor = std::make_shared<tcp::acceptor>(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port_ = acceptor->local_endpoint().port();
    // One connection: requests one after another until either side closes.
    auto serve = [this](tcp::socket socket, std::size_t connection) -> asio::awaitable<void> {
        // Answers go out at once, as a real server's do: without this, the last segment of an
        // answer can wait for the client's delayed acknowledgement.
        boost::system::error_code ignored_option;
        // A failure to set the option is ignored; only the timing of answers depends on it.
        socket.set_option(tcp::no_delay(true), ignored_option);
        asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
        auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_result);
        if (handshake_error) co_return;
        std::string data;
        for (;;) {
            auto [head_error, head_size] =
                co_await asio::async_read_until(stream, asio::dynamic_buffer(data), "\r\n\r\n", as_result);
            if (head_error) co_return;
            const std::string head = data.substr(0, head_size);
            RecordedRequest request = parse_head(head);
            request.connection = connection;
            const std::size_t length = content_length(request);
            // Reads only the part of the body that is still missing: with length 10 and 4 bytes
            // already past the head, it reads exactly 6 more.
            if (data.size() - head_size < length) {
                auto [body_error, body_size] = co_await asio::async_read(
                    stream, asio::dynamic_buffer(data), asio::transfer_exactly(length - (data.size() - head_size)),
                    as_result);
                if (body_error) co_return;
            }
            request.body = data.substr(head_size, length);
            // Keeps any bytes of a pipelined next request for the next turn of the loop.
            data.erase(0, head_size + length);
            if (arrive(request)) {
                // A timer set to the largest time point never fires on its own. release_held()
                // cancels it, the wait ends with an error that is ignored, and the request is then
                // answered.
                auto gate = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
                held_.push_back(gate);
                co_await gate->async_wait(as_result);
            }
            const CannedAnswer answer = choose_answer(request);
            if (answer.delay.count() > 0) {
                asio::steady_timer delay(io_, answer.delay);
                co_await delay.async_wait(as_result);
            }
            // at_once_ drops before the write starts, so a request the client sends after reading
            // this answer is not counted as overlapping it.
            answered();
            auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(answer.raw), as_result);
            if (write_error) co_return;
            // Cuts the answer just after the CRLF that ends its last header, so asks_to_close can
            // still match a Connection line placed last.
            const std::string_view answer_head = std::string_view(answer.raw).substr(0, answer.raw.find("\r\n\r\n") + 2);
            if (asks_to_close(head) || asks_to_close(answer_head)) break;
        }
        boost::system::error_code ignored;
        stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    };
    asio::co_spawn(
        io_,
        [this, acceptor, serve]() -> asio::awaitable<void> {
            for (;;) {
                auto [error, socket] = co_await acceptor->async_accept(as_result);
                if (error) co_return;
                // Connection numbers start at 1 and are only incremented on the io thread.
                asio::co_spawn(acceptor->get_executor(), serve(std::move(socket), ++connections_), asio::detached);
            }
        },
        asio::detached);
    // The constructor returns while requests are served on runner_. The destructor stops the
    // io_context and joins the thread, so held or delayed requests are never answered.
    runner_ = std::thread([this] { io_.run(); });
}

FakeHttpsServer::~FakeHttpsServer() {
    io_.stop();
    runner_.join();
}

// Returns true when the arrival hook asks to hold this request. The hook is copied under the lock
// and called outside it, so the hook may call this class's locking methods without deadlocking on
// the non-recursive mutex. The notify wakes wait_for_requests.
bool FakeHttpsServer::arrive(const RecordedRequest& request) {
    ArrivalHook hook;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        most_at_once_ = std::max(most_at_once_, ++at_once_);
        hook = arrival_hook_;
    }
    arrived_.notify_all();
    return hook && hook(request);
}

void FakeHttpsServer::answered() {
    std::lock_guard lock(mutex_);
    --at_once_;
}

std::size_t FakeHttpsServer::most_at_once() {
    std::lock_guard lock(mutex_);
    return most_at_once_;
}

// A script for the exact method and target wins. Otherwise the handler, called outside the lock,
// may answer, and an empty result from it falls through to the default answer.
CannedAnswer FakeHttpsServer::choose_answer(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        const auto scripted = scripts_.find({request.method, request.target});
        if (scripted != scripts_.end()) return scripted->second;
        handler = handler_;
    }
    if (handler) {
        if (auto answer = handler(request)) return std::move(*answer);
    }
    std::lock_guard lock(mutex_);
    return answer_;
}

void FakeHttpsServer::set_answer(CannedAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

void FakeHttpsServer::script(std::string method, std::string target, CannedAnswer answer) {
    std::lock_guard lock(mutex_);
    scripts_[{std::move(method), std::move(target)}] = std::move(answer);
}

void FakeHttpsServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeHttpsServer::set_arrival_hook(ArrivalHook hook) {
    std::lock_guard lock(mutex_);
    arrival_hook_ = std::move(hook);
}

// Posted so held_ is only changed on the io thread. A gate added after this post runs stays held
// until the next call.
void FakeHttpsServer::release_held() {
    asio::post(io_, [this] {
        for (auto& gate : held_) gate->cancel();
        held_.clear();
    });
}

std::vector<RecordedRequest> FakeHttpsServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Blocks with no time limit until at least count requests have arrived.
void FakeHttpsServer::wait_for_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return requests_.size() >= count; });
}

}  // namespace ombrelin::testing
