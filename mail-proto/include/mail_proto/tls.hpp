#pragma once
// The one TLS client configuration of the mail protocol clients and the client handshake.
// TLS 1.2 and 1.3 only; the server's chain must lead to a compiled-in root (or to a root handed
// to the constructor) and its certificate must be valid for the host name or IP address.

#include <mail_proto/proto_error.hpp>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::proto {

using TcpSocket = boost::asio::ip::tcp::socket;
using TlsStream = boost::asio::ssl::stream<TcpSocket>;

class TlsClientConfig {
public:
    // The compiled-in roots, plus `extra_roots_pem` (PEM certificates) trusted beside them: the
    // only way to trust anything else, meant for tests with their own certificate authority.
    explicit TlsClientConfig(const std::vector<std::string>& extra_roots_pem = {});

    // Read-only after construction; OpenSSL allows sharing it between threads for new sessions.
    boost::asio::ssl::context& context() const { return context_; }

private:
    mutable boost::asio::ssl::context context_;
};

// The process-wide configuration with the compiled-in roots only, built once on first use.
std::shared_ptr<const TlsClientConfig> tls_client_config();

// What the TLS layer checks the certificate against.
struct ServerName {
    enum class Kind { Dns, Ip };
    Kind kind;
    std::string text;
};
// A valid DNS name, else an IPv4 or IPv6 address, else nothing.
std::optional<ServerName> server_name_for(std::string_view host);

// Runs the client handshake over `socket` (taken over; closed on failure), with SNI only for DNS
// names. `config` null means the process-wide configuration. The handshake must finish within
// `limit`, else it fails with "timed out".
boost::asio::awaitable<std::expected<TlsStream, ProtoError>> tls_connect(
    std::string_view host, TcpSocket socket, std::shared_ptr<const TlsClientConfig> config,
    std::chrono::steady_clock::duration limit = std::chrono::seconds(30));

}  // namespace ombrelin::proto
