/*
 * Opens TCP connections and wraps a TCP or TLS stream in Connection, which bounds each read and
 * write with an inactivity limit. connect_tcp uses an address literal directly or resolves the
 * host, then tries the endpoints in order, all under one Watchdog that cancels the resolver and
 * closes the socket when the total limit passes. Connection holds a variant of TcpSocket and
 * TlsStream plus one Watchdog whose action closes the lowest socket. Because that action captures
 * this, every constructor, the move constructor included, rebinds it. read_some and write_all arm
 * the watchdog around their awaits and map errors to IoError kinds.
 */
#include <mail_proto/transport.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace ombrelin::proto {
namespace {

namespace asio = boost::asio;
constexpr auto use_result = asio::as_tuple(asio::use_awaitable);

ProtoError connect_error(std::string_view host, IoError error) {
    return ProtoError::Connect{std::string(host), std::move(error)};
}

}  // namespace

asio::awaitable<std::expected<TcpSocket, ProtoError>> connect_tcp(std::string_view host, std::uint16_t port,
                                                                  std::chrono::steady_clock::duration limit) {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::resolver resolver(executor);
    TcpSocket socket(executor);
    // One deadline covers resolution and every connection attempt together, not each step on its
    // own.
    Watchdog watchdog(executor, [&] {
        resolver.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    watchdog.arm(limit);

    std::vector<asio::ip::tcp::endpoint> endpoints;
    boost::system::error_code literal_error;
    auto literal = asio::ip::make_address(std::string(host), literal_error);
    if (!literal_error) {
        endpoints.emplace_back(literal, port);
    } else {
        auto [error, results] = co_await resolver.async_resolve(std::string(host), std::to_string(port), use_result);
        // The time-out is checked before the resolver's error, because cancellation also produces
        // an error.
        if (watchdog.expired()) co_return std::unexpected(connect_error(host, timed_out_error()));
        if (!error) {
            for (const auto& entry : results) endpoints.push_back(entry.endpoint());
        }
    }
    // A resolver error and an empty result end the same way, as NotFound.
    if (endpoints.empty()) {
        co_return std::unexpected(connect_error(host, {IoErrorKind::NotFound, "could not resolve to any address"}));
    }
    // The endpoint list is non-empty here, so the loop runs at least once and sets last before it
    // can be returned.
    IoError last;
    for (const auto& endpoint : endpoints) {
        boost::system::error_code ignored;
        // Closes whatever the previous attempt left open or failed, so each async_connect starts
        // on a fresh socket.
        socket.close(ignored);
        auto [error] = co_await socket.async_connect(endpoint, use_result);
        if (watchdog.expired()) co_return std::unexpected(connect_error(host, timed_out_error()));
        if (!error) {
            watchdog.disarm();
            // Turns off Nagle's algorithm so short command lines go out at once; if setting the
            // option fails, the error is ignored.
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            co_return std::move(socket);
        }
        // Only the last endpoint's failure is reported, and a refusal keeps its own kind.
        last = {error == asio::error::connection_refused ? IoErrorKind::ConnectionRefused : IoErrorKind::Other,
                error.message()};
    }
    co_return std::unexpected(connect_error(host, std::move(last)));
}

// The watchdog is created with no action because its executor comes from the stream;
// rebind_watchdog gives it an action once the object exists.
Connection::Connection(TcpSocket socket, std::chrono::steady_clock::duration inactivity)
    : stream_(std::move(socket)), inactivity_(inactivity), watchdog_(lowest_layer().get_executor(), nullptr) {
    rebind_watchdog();
}

Connection::Connection(TlsStream stream, std::chrono::steady_clock::duration inactivity)
    : stream_(std::move(stream)), inactivity_(inactivity), watchdog_(lowest_layer().get_executor(), nullptr) {
    rebind_watchdog();
}

// The moved watchdog still holds an action that captured other; rebinding points it at this
// object's stream.
Connection::Connection(Connection&& other) noexcept
    : stream_(std::move(other.stream_)), inactivity_(other.inactivity_), watchdog_(std::move(other.watchdog_)) {
    rebind_watchdog();
}

Connection::~Connection() = default;

TcpSocket& Connection::lowest_layer() {
    // For TLS the lowest layer is the TCP socket under the TLS stream, so closing it cuts both
    // layers.
    if (auto* tls = std::get_if<TlsStream>(&stream_)) return tls->next_layer();
    return std::get<TcpSocket>(stream_);
}

void Connection::rebind_watchdog() {
    watchdog_.set_action([this] {
        boost::system::error_code ignored;
        lowest_layer().close(ignored);
    });
}

IoError Connection::error_from(const boost::system::error_code& error) const {
    // A time-out takes precedence over whatever error the closed socket produced.
    if (watchdog_.expired()) return timed_out_error();
    // A peer closing or resetting the connection, or a TLS stream that ends without a proper
    // close, all count as an unexpected end.
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
        error == asio::error::connection_reset || error == asio::error::broken_pipe) {
        return {IoErrorKind::UnexpectedEof, error.message()};
    }
    return {IoErrorKind::Other, error.message()};
}

asio::awaitable<std::expected<std::size_t, IoError>> Connection::read_some(std::span<char> buffer) {
    // The limit covers this read alone; disarming afterwards keeps the watchdog from closing a
    // connection that sits idle between calls.
    watchdog_.arm(inactivity_);
    // std::visit picks the plain or the TLS stream; both give (error, count) through use_result.
    auto [error, count] = co_await std::visit(
        [&](auto& stream) { return stream.async_read_some(asio::buffer(buffer.data(), buffer.size()), use_result); },
        stream_);
    watchdog_.disarm();
    if (error) co_return std::unexpected(error_from(error));
    co_return count;
}

asio::awaitable<std::expected<void, IoError>> Connection::write_all(std::string_view bytes) {
    watchdog_.arm(inactivity_);
    while (!bytes.empty()) {
        auto [error, count] = co_await std::visit(
            [&](auto& stream) { return stream.async_write_some(asio::buffer(bytes.data(), bytes.size()), use_result); },
            stream_);
        if (error) {
            watchdog_.disarm();
            co_return std::unexpected(error_from(error));
        }
        // Each partial write resets the inactivity time, so a long write fails only when a single
        // step stalls for the whole limit.
        watchdog_.touch();
        bytes.remove_prefix(count);
    }
    watchdog_.disarm();
    co_return std::expected<void, IoError>{};
}

// Valid only while the stream is plain TCP; on a TLS stream std::get throws
// std::bad_variant_access.
TcpSocket Connection::take_socket() { return std::move(std::get<TcpSocket>(stream_)); }

void Connection::close() {
    boost::system::error_code ignored;
    lowest_layer().close(ignored);
}

}  // namespace ombrelin::proto
