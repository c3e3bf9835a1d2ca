/*
 * Sets up client-side TLS over a TCP socket that is already connected. TlsClientConfig builds one
 * OpenSSL context limited to TLS 1.2 and 1.3, whose trust store holds the bundled roots plus any
 * extra PEM roots, and tls_client_config shares one default instance. tls_connect classifies the
 * host with server_name_for and sets SNI and a host-name check for a DNS name, or an IP check for
 * an address literal. It then runs the handshake under a Watchdog that closes the socket once the
 * limit passes. Each failure closes the socket and returns ProtoError::Tls naming the host.
 */
#include <mail_proto/tls.hpp>

#include <mail_proto/watchdog.hpp>

#include "root_certificates.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace ombrelin::proto {
namespace {

namespace asio = boost::asio;
// Awaited operations hand back their error code in a tuple instead of throwing, so failures are
// inspected as values.
constexpr auto use_result = asio::as_tuple(asio::use_awaitable);

void add_pem_roots(X509_STORE* store, std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) throw std::bad_alloc();
    // Reads certificate after certificate until PEM_read_bio_X509 finds no further block and
    // returns null; one string may therefore carry a whole bundle.
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);  // a duplicate is refused harmlessly
        // The store keeps its own reference to each added certificate, so the copy that was read
        // is freed on every pass.
        X509_free(certificate);
    }
    BIO_free(bio);
    ERR_clear_error();  // the end of the PEM data leaves a "no start line" error behind
}

// A label has 1 to 63 characters and neither starts nor ends with a hyphen; "-mail" and a
// 64-character label fail, while "mail_1" passes.
bool is_ldh_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_') return false;
    }
    return true;
}

// Letters, digits, hyphens (and underscores, which real names carry) in dot-separated labels,
// an optional final dot, a last label that is not all digits (that would be an IPv4 address).
bool is_valid_dns_name(std::string_view host) {
    // One trailing dot is removed before the 253-byte check, so "mail.example.org." is measured as
    // 16 characters.
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty() || host.size() > 253) return false;
    std::string_view last;
    while (true) {
        auto dot = host.find('.');
        auto label = host.substr(0, dot);
        if (!is_ldh_label(label)) return false;
        last = label;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return last.find_first_not_of("0123456789") != std::string_view::npos;
}

std::string handshake_error_text(const boost::system::error_code& error, SSL* ssl) {
    // A peer that closes in mid-handshake gets its own message; otherwise a failed certificate
    // check is named before the generic error text is used.
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) return "tls handshake eof";
    auto verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
        return "invalid peer certificate: " + std::string(X509_verify_cert_error_string(verify));
    }
    return error.message();
}

}  // namespace

// Both limits are set on the native context, so this one context refuses any handshake below TLS
// 1.2 or above 1.3.
TlsClientConfig::TlsClientConfig(const std::vector<std::string>& extra_roots_pem)
    : context_(asio::ssl::context::tls_client) {
    SSL_CTX* context = context_.native_handle();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    // Bundled roots go in first, then the caller's extra roots; std::bad_alloc from add_pem_roots
    // escapes this constructor.
    for (auto pem : detail::root_certificates_pem()) add_pem_roots(store, pem);
    for (const auto& pem : extra_roots_pem) add_pem_roots(store, pem);
    // SSL_VERIFY_PEER with no callback makes the handshake fail whenever the peer's chain does not
    // verify against this store.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
}

std::shared_ptr<const TlsClientConfig> tls_client_config() {
    // A function-local static is built on the first call, and every later call returns the same
    // shared instance.
    static const std::shared_ptr<const TlsClientConfig> shared = std::make_shared<const TlsClientConfig>();
    return shared;
}

std::optional<ServerName> server_name_for(std::string_view host) {
    // DNS names are tried first; anything else must parse as an IPv4 or IPv6 address, and its
    // canonical text is kept, so "::0:1" becomes "::1".
    if (is_valid_dns_name(host)) return ServerName{ServerName::Kind::Dns, std::string(host)};
    boost::system::error_code error;
    auto address = asio::ip::make_address(std::string(host), error);
    if (!error) return ServerName{ServerName::Kind::Ip, address.to_string()};
    return std::nullopt;
}

asio::awaitable<std::expected<TlsStream, ProtoError>> tls_connect(std::string_view host, TcpSocket socket,
                                                                  std::shared_ptr<const TlsClientConfig> config,
                                                                  std::chrono::steady_clock::duration limit) {
    auto name = server_name_for(host);
    // A host that is neither a DNS name nor an address ends the attempt before any TLS bytes are
    // sent; the socket handed over is closed here.
    if (!name) {
        boost::system::error_code ignored;
        socket.close(ignored);
        co_return std::unexpected(ProtoError::Tls{std::string(host), invalid_dns_name_error()});
    }
    // A null config falls back to the shared default from tls_client_config.
    if (!config) config = tls_client_config();
    TlsStream stream(std::move(socket), config->context());
    SSL* ssl = stream.native_handle();
    if (name->kind == ServerName::Kind::Dns) {
        // SSL_set_tlsext_host_name is a macro with a C cast; this is the call it makes.
        SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name->text.data());
        // Wildcards may stand only for a whole label, so "*.example.org" can match but
        // "m*.example.org" cannot.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // The peer certificate must carry this name; it is checked during verification in the
        // handshake.
        SSL_set1_host(ssl, name->text.c_str());
    } else {
        // For an address literal the certificate must list that IP address, not a DNS name.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name->text.c_str());
    }
    // Closing the underlying socket makes the pending handshake complete with an error, and that
    // is how the limit is enforced.
    Watchdog watchdog(co_await asio::this_coro::executor, [&stream] {
        boost::system::error_code ignored;
        stream.lowest_layer().close(ignored);
    });
    watchdog.arm(limit);
    auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::client, use_result);
    // Disarmed as soon as the handshake returns, so the timer cannot close a stream that has just
    // succeeded.
    watchdog.disarm();
    if (watchdog.expired() || error) {
        // expired() is read before the error, because a timed-out handshake also reports an error
        // from the closed socket and the time-out is the cause to report.
        IoError io = watchdog.expired() ? timed_out_error() : IoError{IoErrorKind::Other, handshake_error_text(error, ssl)};
        boost::system::error_code ignored;
        stream.lowest_layer().close(ignored);
        co_return std::unexpected(ProtoError::Tls{std::string(host), std::move(io)});
    }
    co_return std::move(stream);
}

}  // namespace ombrelin::proto
