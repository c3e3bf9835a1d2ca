#pragma once
// The byte stream under the mail protocols: a TCP connection made within a deadline, optionally
// upgraded to TLS, with a limit on silence while the caller waits for the server.

#include <mail_proto/proto_error.hpp>
#include <mail_proto/tls.hpp>
#include <mail_proto/watchdog.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

namespace ombrelin::proto {

struct TransportLimits {
    // Name resolution and the TCP connection set-up together.
    std::chrono::steady_clock::duration connect = std::chrono::seconds(20);
    // The whole TLS handshake.
    std::chrono::steady_clock::duration handshake = std::chrono::seconds(30);
    // Silence while a read or write is outstanding; every byte moved starts it again.
    std::chrono::steady_clock::duration inactivity = std::chrono::seconds(120);
};

struct TransportOptions {
    // Null: the process-wide configuration with the compiled-in roots.
    std::shared_ptr<const TlsClientConfig> tls;
    TransportLimits limits;
};

// Resolves `host` (an IP literal is used as it is; other names go to the system resolver, off
// the caller's threads) and connects to the first address that accepts, within `limit`.
// Failures: ProtoError::Connect with "could not resolve to any address", "timed out" or the
// last attempt's system error text.
boost::asio::awaitable<std::expected<TcpSocket, ProtoError>> connect_tcp(
    std::string_view host, std::uint16_t port,
    std::chrono::steady_clock::duration limit = std::chrono::seconds(20));

// One connection, plain or TLS. Reads and writes fail with an IoError; an orderly or abrupt end
// of the peer is IoErrorKind::UnexpectedEof, silence beyond the inactivity limit TimedOut.
class Connection {
public:
    Connection(TcpSocket socket, std::chrono::steady_clock::duration inactivity);
    Connection(TlsStream stream, std::chrono::steady_clock::duration inactivity);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    bool is_tls() const { return std::holds_alternative<TlsStream>(stream_); }
    std::chrono::steady_clock::duration inactivity_limit() const { return inactivity_; }

    boost::asio::awaitable<std::expected<std::size_t, IoError>> read_some(std::span<char> buffer);
    boost::asio::awaitable<std::expected<void, IoError>> write_all(std::string_view bytes);

    // The plain socket back for a TLS upgrade (STARTTLS); only valid on a plain connection. The
    // connection is empty afterwards.
    TcpSocket take_socket();

    void close();

private:
    TcpSocket& lowest_layer();
    void rebind_watchdog();
    IoError error_from(const boost::system::error_code& error) const;

    std::variant<TcpSocket, TlsStream> stream_;
    std::chrono::steady_clock::duration inactivity_;
    Watchdog watchdog_;
};

}  // namespace ombrelin::proto
