/*
 * Runs a TLS loopback server that reads exactly one HTTP request per connection, records it and
 * then closes. Every request gets a copy of the single canned answer that is current when it
 * arrives, sent after that answer's delay. Like the general fake server, it runs its io_context on
 * a separate thread and guards the recorded requests, answer and overlap counters with mutex_. It
 * also tracks the highest number of requests waiting for an answer at one time.
 */
#include "ombrelin_testing/fake_token_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <sstream>

namespace ombrelin::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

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
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        request.headers[lower(line.substr(0, colon))] = value;
    }
    return request;
}

}  // namespace

// Every answer asks the client to close, matching the one request per connection served here.
std::string http_answer(std::string_view status_line, std::string_view body, std::string_view content_type) {
    return "HTTP/1.1 " + std::string(status_line) + "\r\nContent-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

FakeTokenServer::FakeTokenServer(const ServerCertificate& certificate) : tls_(asio::ssl::context::tls_server) {
    tls_.use_certificate_chain_file(certificate.certificate.string());
    tls_.use_private_key_file(certificate.key.string(), asio::ssl::context::pem);
    auto acceptor = std::make_shared<tcp::acceptor>(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port_ = acceptor->local_endpoint().port();
    auto serve = [this](tcp::socket socket) -> asio::awaitable<void> {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
        auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_result);
        if (handshake_error) co_return;
        std::string data;
        auto [head_error, head_size] = co_await asio::async_read_until(stream, asio::dynamic_buffer(data), "\r\n\r\n", as_result);
        if (head_error) co_return;
        RecordedRequest request = parse_head(data.substr(0, head_size));
        // A missing Content-Length means no body is read.
        const std::size_t length = request.headers.contains("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        if (data.size() - head_size < length) {
            // Reads only the missing part of the body, the same way the general server does.
            co_await asio::async_read(stream, asio::dynamic_buffer(data), asio::transfer_exactly(length - (data.size() - head_size)),
                                      as_result);
        }
        request.body = data.substr(head_size, length);
        CannedAnswer answer;
        {
            std::lock_guard lock(mutex_);
            // The answer is copied in the same locked step that records the request, so a later
            // set_answer affects only requests that arrive after it.
            requests_.push_back(std::move(request));
            answer = answer_;
            most_at_once_ = std::max(most_at_once_, ++at_once_);
        }
        // A delay of zero or less lets the timer complete at once.
        asio::steady_timer delay(io_, answer.delay);
        co_await delay.async_wait(as_result);
        {
            // Before the answer goes out, so a request caused by this answer never overlaps it.
            std::lock_guard lock(mutex_);
            --at_once_;
        }
        co_await asio::async_write(stream, asio::buffer(answer.raw), as_result);
        boost::system::error_code ignored;
        // Shutting down after the single answer is what ends the connection, as the Connection:
        // close header announces.
        stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    };
    asio::co_spawn(
        io_,
        [acceptor, serve]() -> asio::awaitable<void> {
            for (;;) {
                auto [error, socket] = co_await acceptor->async_accept(as_result);
                if (error) co_return;
                // Each connection runs on its own coroutine, so delayed answers overlap and
                // at_once_ can rise above 1.
                asio::co_spawn(acceptor->get_executor(), serve(std::move(socket)), asio::detached);
            }
        },
        asio::detached);
    runner_ = std::thread([this] { io_.run(); });
}

FakeTokenServer::~FakeTokenServer() {
    io_.stop();
    runner_.join();
}

void FakeTokenServer::set_answer(CannedAnswer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::size_t FakeTokenServer::most_at_once() {
    std::lock_guard lock(mutex_);
    return most_at_once_;
}

std::vector<RecordedRequest> FakeTokenServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace ombrelin::testing
