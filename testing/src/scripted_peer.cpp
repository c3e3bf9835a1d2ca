#include <ombrelin_testing/scripted_peer.hpp>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace ombrelin::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct PeerConnection::Impl {
    // The certificate and key are loaded only when given. tls_1_1_only drops OpenSSL to security
    // level 0 and pins both ends of the version range to TLS 1.1, otherwise TLS 1.2 is the
    // minimum.
    Impl(asio::io_context& io, const PeerOptions& peer_options)
        : options(peer_options), socket(io), tls_context(asio::ssl::context::tls_server) {
        if (options.certificate) {
            tls_context.use_certificate_chain_file(options.certificate->certificate.string());
            tls_context.use_private_key_file(options.certificate->key.string(), asio::ssl::context::pem);
        }
        SSL_CTX* context = tls_context.native_handle();
        if (options.tls_1_1_only) {
            SSL_CTX_set_security_level(context, 0);
            SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(context, TLS1_1_VERSION);
            SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
        } else {
            SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        }
    }

    void wait_readable() {
        // TLS bytes can already sit inside the TLS layer (decrypted, or received with the end of
        // the handshake and not yet decrypted) while the socket itself has nothing new.
        if (tls) {
            SSL* ssl = tls->native_handle();
            // Data may wait in the decrypted buffer, in an unprocessed record, or in the read BIO,
            // and poll on the socket would miss all three.
            if (SSL_pending(ssl) > 0 || SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0) return;
        }
        pollfd watch{socket.native_handle(), POLLIN, 0};
        int ready = ::poll(&watch, 1, static_cast<int>(options.read_timeout.count()));
        // A timeout and a poll error both become "client silent". wait_for_close tells this apart
        // from a closed connection by the message prefix.
        if (ready <= 0) throw std::runtime_error("client silent");
    }

    std::size_t read_some(char* data, std::size_t size) {
        wait_readable();
        boost::system::error_code error;
        // End of stream reaches asio as an error code, so a client that hangs up turns into
        // "client closed: ...".
        auto count = tls ? tls->read_some(asio::buffer(data, size), error) : socket.read_some(asio::buffer(data, size), error);
        if (error) throw std::runtime_error("client closed: " + error.message());
        // received keeps every byte read, including plaintext later dropped by start_tls.
        received.append(data, count);
        return count;
    }

    void fill() {
        char chunk[16384];
        auto count = read_some(chunk, sizeof chunk);
        pending.append(chunk, count);
    }

    PeerOptions options;
    tcp::socket socket;
    asio::ssl::context tls_context;
    // This stays null until start_tls runs. The stream holds socket by reference, so socket must
    // outlive it.
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
    std::string pending;   // read but not yet handed to the script
    std::string received;  // everything read
};

void PeerConnection::send(std::string_view bytes) {
    if (impl_.tls) {
        asio::write(*impl_.tls, asio::buffer(bytes.data(), bytes.size()));
    } else {
        asio::write(impl_.socket, asio::buffer(bytes.data(), bytes.size()));
    }
}

std::string PeerConnection::read_line() {
    std::size_t end;
    while ((end = impl_.pending.find("\r\n")) == std::string::npos) impl_.fill();
    auto line = impl_.pending.substr(0, end + 2);
    impl_.pending.erase(0, end + 2);
    return line;
}

std::string PeerConnection::read_exact(std::size_t count) {
    while (impl_.pending.size() < count) impl_.fill();
    auto bytes = impl_.pending.substr(0, count);
    impl_.pending.erase(0, count);
    return bytes;
}

// The result is true only when the client closed. A silent client ends it with false, and other
// exception types propagate.
bool PeerConnection::wait_for_close() {
    try {
        for (;;) impl_.fill();
    } catch (const std::runtime_error& error) {
        return std::string_view(error.what()).starts_with("client closed");
    }
}

void PeerConnection::start_tls() {
    // Plaintext read but not yet consumed is dropped, so no byte from before the handshake comes
    // back through later reads.
    impl_.pending.clear();
    // The handshake itself blocks without a limit: a client that never begins one fails here.
    impl_.wait_readable();
    impl_.tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(impl_.socket, impl_.tls_context);
    impl_.tls->handshake(asio::ssl::stream_base::server);
}

std::string PeerConnection::server_name() const {
    if (!impl_.tls) return {};
    // This is the SNI host name the client sent. It is empty without TLS or without SNI.
    const char* name = SSL_get_servername(impl_.tls->native_handle(), TLSEXT_NAMETYPE_host_name);
    return name ? name : "";
}

void PeerConnection::close() {
    boost::system::error_code ignored;
    // Errors are ignored, so closing an already closed or reset socket does nothing more.
    impl_.socket.shutdown(tcp::socket::shutdown_both, ignored);
    impl_.socket.close(ignored);
}

struct ScriptedPeer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // The destructor sets stopping. Only the accept loop reads it, once every 20 ms.
    std::atomic<bool> stopping{false};
    std::string received;
    std::string failure;
};

ScriptedPeer::ScriptedPeer(Script script, PeerOptions options) : state_(std::make_unique<State>()) {
    // Port 0 picks a free port. Listening starts before the thread, and port_ is known before the
    // constructor returns, so a client can connect at once and queue.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    thread_ = std::thread([state = state_.get(), script = std::move(script), options = std::move(options)] {
        // The connection state lives on the thread's stack. Only its received text is copied out
        // to the shared state.
        PeerConnection::Impl impl(state->io, options);
        try {
            // Bounded like every read, so that join() ends even when the client failed before
            // connecting.
            const auto give_up = std::chrono::steady_clock::now() + options.read_timeout;
            for (;;) {
                // The wait for a client ends after read_timeout even without a stop request.
                if (state->stopping || std::chrono::steady_clock::now() >= give_up) {
                    throw std::runtime_error("no client came");
                }
                pollfd watch{state->acceptor.native_handle(), POLLIN, 0};
                if (::poll(&watch, 1, 20) > 0) break;
            }
            state->acceptor.accept(impl.socket);
            PeerConnection connection(impl);
            if (options.implicit_tls) connection.start_tls();
            script(connection);
        } catch (const std::exception& error) {
            // A failed script still records received below, so tests can see how far the exchange
            // got.
            state->failure = error.what();
        }
        state->received = impl.received;
        boost::system::error_code ignored;
        impl.socket.close(ignored);
    });
}

// Stopping only ends the wait for a client. A script already running goes on until it finishes or
// a read times out.
ScriptedPeer::~ScriptedPeer() {
    state_->stopping = true;
    join();
}

void ScriptedPeer::join() {
    if (thread_.joinable()) thread_.join();
}

const std::string& ScriptedPeer::received() {
    join();
    return state_->received;
}

const std::string& ScriptedPeer::failure() {
    join();
    return state_->failure;
}

// Returns the text before the first space, e.g. "A1 LOGIN x" gives "A1". A line with no space is
// returned whole.
std::string tag_of(std::string_view line) { return std::string(line.substr(0, line.find(' '))); }

}  // namespace ombrelin::testing
