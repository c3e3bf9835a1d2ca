#pragma once
// A token endpoint stand-in for tests: HTTPS on 127.0.0.1 with a certificate of the test CA,
// answering every request with a canned raw HTTP answer and recording what it received.

#include "ombrelin_testing/test_ca.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrelin::testing {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct CannedAnswer {
    std::string raw;  // written as is, then the connection is closed
    std::chrono::milliseconds delay{0};
};

// "HTTP/1.1 <status>\r\nContent-Type: ...\r\nContent-Length: <body size>\r\n\r\n<body>"
std::string http_answer(std::string_view status_line, std::string_view body,
                        std::string_view content_type = "application/json");

class FakeTokenServer {
public:
    explicit FakeTokenServer(const ServerCertificate& certificate);
    ~FakeTokenServer();
    FakeTokenServer(const FakeTokenServer&) = delete;
    FakeTokenServer& operator=(const FakeTokenServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    void set_answer(CannedAnswer answer);
    std::vector<RecordedRequest> requests();
    // The most requests that were being answered at the same time.
    std::size_t most_at_once();

private:
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    CannedAnswer answer_;
    std::vector<RecordedRequest> requests_;
    std::size_t at_once_ = 0;
    std::size_t most_at_once_ = 0;
    std::thread runner_;
};

}  // namespace ombrelin::testing
