#pragma once
// An HTTPS server for tests that stands in for the web services the system talks to (the OAuth
// token endpoint, the calendar and contact APIs): 127.0.0.1, a certificate of the test CA,
// HTTP/1.1 with keep-alive. It records every request and answers from scripts: an answer per
// method and exact raw target, else a handler, else a default answer.

#include "ombrelin_testing/test_ca.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ombrelin::testing {

struct RecordedRequest {
    std::string method;
    std::string target;                          // as sent: path and query, nothing decoded
    std::map<std::string, std::string> headers;  // names in lower case, values as sent
    std::string body;
    std::size_t connection = 0;                  // which connection carried it, counted from 1
};

struct CannedAnswer {
    std::string raw;  // written as is; a "Connection: close" header in it closes the connection after
    std::chrono::milliseconds delay{0};  // before the answer is written
};

// "HTTP/1.1 <status line>" with Content-Type and Content-Length, then the body; the connection
// stays open.
std::string http_answer(std::string_view status_line, std::string_view body,
                        std::string_view content_type = "application/json");

class FakeHttpsServer {
public:
    // Asked for a request that no script answers; none leaves it to the default answer.
    using Handler = std::function<std::optional<CannedAnswer>(const RecordedRequest&)>;
    // Called when a request has arrived, before it is answered; true holds the request until
    // release_held().
    using ArrivalHook = std::function<bool(const RecordedRequest&)>;

    explicit FakeHttpsServer(const ServerCertificate& certificate);
    ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer&) = delete;
    FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

    void set_answer(CannedAnswer answer);
    void script(std::string method, std::string target, CannedAnswer answer);
    void set_handler(Handler handler);
    void set_arrival_hook(ArrivalHook hook);
    void release_held();

    std::vector<RecordedRequest> requests();
    // The most requests that were being answered at the same time (from arrival until just
    // before the answer goes out, so a request caused by an answer never overlaps it).
    std::size_t most_at_once();
    // Blocks until at least `count` requests have arrived.
    void wait_for_requests(std::size_t count);

private:
    CannedAnswer choose_answer(const RecordedRequest& request);
    bool arrive(const RecordedRequest& request);
    void answered();

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    std::uint16_t port_ = 0;
    std::size_t connections_ = 0;  // touched on the server's thread only
    std::vector<std::shared_ptr<boost::asio::steady_timer>> held_;  // likewise
    std::mutex mutex_;
    std::condition_variable arrived_;
    CannedAnswer answer_;
    std::map<std::pair<std::string, std::string>, CannedAnswer> scripts_;
    Handler handler_;
    ArrivalHook arrival_hook_;
    std::vector<RecordedRequest> requests_;
    std::size_t at_once_ = 0;
    std::size_t most_at_once_ = 0;
    std::thread runner_;
};

}  // namespace ombrelin::testing
