#pragma once
// One HTTPS request at a time over libcurl, awaited from Boost.Asio: the transport under the
// OAuth token endpoint and the calendar and contact providers. TLS peer and host checks stay on,
// only HTTPS is spoken, redirects are not followed, and one limit bounds the whole request.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::core {

// Open connections and TLS sessions kept between the requests that carry the same object, so
// that the pages of a listing reuse one connection. Safe to share between threads.
class HttpConnections {
public:
    // Fails with libcurl's text when its share handle cannot be made.
    static std::expected<std::shared_ptr<HttpConnections>, std::string> create();

    ~HttpConnections();
    HttpConnections(const HttpConnections&) = delete;
    HttpConnections& operator=(const HttpConnections&) = delete;

    struct State;

private:
    friend struct HttpConnectionsAccess;
    explicit HttpConnections(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Whole header lines ("Name: value"). Headers and body are wiped from memory once the
    // transfer is over: they carry tokens and secrets.
    std::vector<std::string> headers;
    std::optional<std::string> body;
    std::filesystem::path ca_file;  // trust anchors; empty means the system's store
    std::chrono::milliseconds total_limit = std::chrono::seconds(30);  // connecting to the last body byte
    std::shared_ptr<HttpConnections> connections;                      // none: a connection of its own
};

struct HttpReply {
    long status = 0;
    std::string body;  // the bytes as received
};

struct HttpFailure {
    bool cancelled = false;  // the awaiting side gave up first
    std::string message;     // libcurl's text of what went wrong
};

// Runs the transfer on a thread of its own and completes on the caller's executor without
// holding its work: the caller's io_context may end as soon as the result is in. Cancelling the
// awaiting side completes at once with `cancelled`; the abandoned transfer stops soon after.
boost::asio::awaitable<std::expected<HttpReply, HttpFailure>> http_transfer(HttpRequest request);

// "Bad Gateway" for 502 and so on; "<unknown status code>" for codes without a standard phrase.
std::string_view http_reason_phrase(long status);

}  // namespace ombrelin::core
