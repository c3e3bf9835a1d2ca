#include <mail_proto/transport.hpp>

#include <ombrelin_testing/run_awaitable.hpp>
#include <ombrelin_testing/scripted_peer.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ombrelin::proto {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::PeerConnection;
using testing::PeerOptions;
using testing::run_awaitable;
using testing::ScriptedPeer;

class TlsTransport : public ::testing::Test {
protected:
    // Members are built in declaration order: the directory exists before the CA writes into it,
    // and the CA exists before its certificate is read into trusting.
    testing::TempDir dir;
    testing::TestCa ca{dir.path()};
    std::shared_ptr<const TlsClientConfig> trusting = std::make_shared<TlsClientConfig>(
        std::vector<std::string>{ca.certificate_pem()});

    // Connects over TCP, then runs the handshake; returns the error text or "" on success.
    std::string handshake(const std::string& host, std::uint16_t port,
                          std::shared_ptr<const TlsClientConfig> config,
                          std::chrono::steady_clock::duration limit = 10s) {
        // The coroutine captures the arguments by reference, so it has to finish inside
        // run_awaitable before handshake returns.
        return run_awaitable([&]() -> asio::awaitable<std::string> {
            // The address is fixed; `host` reaches only tls_connect, where it decides the SNI and
            // the name the certificate is checked against.
            auto socket = co_await connect_tcp("127.0.0.1", port);
            // A failed TCP connect is reported as it is, and no TLS is tried.
            if (!socket) co_return fmt_proto_error(socket.error());
            auto stream = co_await tls_connect(host, std::move(*socket), config, limit);
            co_return stream ? "" : fmt_proto_error(stream.error());
        }());
    }
};

TEST_F(TlsTransport, SendsSniForNamesOnlyAndChecksTheAddress) {
    for (auto [host, expected_sni] : {std::pair{"localhost", "localhost"}, {"127.0.0.1", ""}}) {
        // "unset" matches neither expected value, so a peer callback that never ran fails the
        // check.
        std::string seen_sni = "unset";
        ScriptedPeer peer([&](PeerConnection& c) { seen_sni = c.server_name(); c.send("hello"); },
                          {.certificate = ca.issue(), .implicit_tls = true});
        EXPECT_EQ(handshake(host, peer.port(), trusting), "") << host;
        // seen_sni is written by the peer's callback, so the peer is joined before the value is
        // compared.
        peer.join();
        EXPECT_EQ(seen_sni, expected_sni) << host;
    }
}

TEST_F(TlsTransport, RefusesServersItCannotTrust) {
    struct Case {
        const char* what;
        std::shared_ptr<const TlsClientConfig> config;
        testing::CertificateNames names;
        bool tls_1_1_only;
        const char* host;
        const char* text;
    };
    // The first case uses the default configuration; its expected text shows that this
    // configuration does not accept the test CA.
    const Case cases[] = {
        {"private CA not trusted", tls_client_config(), {}, false, "localhost",
         "TLS handshake with localhost failed: invalid peer certificate: unable to get local issuer certificate"},
        {"name not in certificate", trusting, {{"other.example"}, {}}, false, "localhost",
         "TLS handshake with localhost failed: invalid peer certificate: hostname mismatch"},
        {"address not in certificate", trusting, {{"localhost"}, {}}, false, "127.0.0.1",
         "TLS handshake with 127.0.0.1 failed: invalid peer certificate: IP address mismatch"},
        {"TLS 1.1 only", trusting, {}, true, "localhost", "TLS handshake with localhost failed: "},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer([](PeerConnection&) {},
                          {.certificate = ca.issue(c.names), .implicit_tls = true, .tls_1_1_only = c.tls_1_1_only});
        auto text = handshake(c.host, peer.port(), c.config);
        // The TLS 1.1 case gives only the prefix, and the ends_with check requires some reason
        // after it. An error with empty detail therefore fails every case.
        EXPECT_TRUE(text.starts_with(c.text) && !text.ends_with(": ")) << c.what << ": " << text;
    }
}

TEST_F(TlsTransport, HostThatIsNoServerNameFailsBeforeAnyByte) {
    // The peer sends nothing and records what it receives. "bad host" has to be rejected before
    // the client writes any handshake bytes, which leaves received() empty.
    ScriptedPeer peer([](PeerConnection& c) { c.wait_for_close(); });
    EXPECT_EQ(handshake("bad host", peer.port(), trusting), "TLS handshake with bad host failed: invalid dns name");
    EXPECT_EQ(peer.received(), "");
}

TEST_F(TlsTransport, SilentOrClosingServerEndsTheHandshake) {
    ScriptedPeer silent([](PeerConnection& c) { c.wait_for_close(); });
    // The 200ms limit bounds the whole handshake against a peer that never answers; a peer that
    // closes at once yields "tls handshake eof" instead.
    EXPECT_EQ(handshake("localhost", silent.port(), trusting, 200ms), "TLS handshake with localhost failed: timed out");
    ScriptedPeer closing([](PeerConnection& c) { c.close(); });
    EXPECT_EQ(handshake("localhost", closing.port(), trusting), "TLS handshake with localhost failed: tls handshake eof");
}

TEST(TlsClientConfigTest, CompiledInRootsAreLoadedOnceAndShared) {
    auto first = tls_client_config();
    // Equal shared pointers mean repeated calls return the same configuration object rather than
    // loading the roots again.
    EXPECT_EQ(first, tls_client_config());
    auto* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(first->context().native_handle()));
    // More than 100 objects in the store is taken as evidence that the compiled-in roots were
    // loaded.
    EXPECT_GT(sk_X509_OBJECT_num(objects), 100);
}

TEST(ServerNameTest, DnsNameOrAddress) {
    struct Case {
        const char* host;
        std::optional<ServerName::Kind> kind;
    };
    // A trailing dot and an underscore are accepted as DNS names, and IPv4 and IPv6 literals are
    // Ip. A space, the empty string, a leading hyphen and an empty label give no name.
    const Case cases[] = {{"imap.example.com", ServerName::Kind::Dns}, {"localhost", ServerName::Kind::Dns},
                          {"mail-1.ex_ample.de.", ServerName::Kind::Dns}, {"127.0.0.1", ServerName::Kind::Ip},
                          {"::1", ServerName::Kind::Ip}, {"bad host", std::nullopt}, {"", std::nullopt},
                          {"-a.example", std::nullopt}, {"a..b", std::nullopt}};
    for (const auto& c : cases) {
        auto name = server_name_for(c.host);
        EXPECT_EQ(name.has_value(), c.kind.has_value()) << c.host;
        // The kind is compared only when both sides have one; a mismatch in presence is already
        // reported just above.
        if (name && c.kind) {
            EXPECT_EQ(name->kind, *c.kind) << c.host;
        }
    }
}

// A TCP socket bound to a free loopback port, and that port's address; -1 when binding failed.
int bound_loopback_socket(sockaddr_in& address) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves sin_port at 0, so bind picks a free port, and getsockname then
    // writes that port back into `address`.
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return fd;
}

TEST(ConnectTcp, RefusedPortGivesTheSystemText) {
    sockaddr_in address;
    int fd = bound_loopback_socket(address);
    ASSERT_NE(fd, -1);
    auto port = ntohs(address.sin_port);  // bound but not listening: connections are refused
    auto result = run_awaitable(connect_tcp("127.0.0.1", port));
    ::close(fd);
    ASSERT_FALSE(result);
    // The text after the host is the system's message for a refused connection.
    EXPECT_EQ(fmt_proto_error(result.error()), "connection to 127.0.0.1 failed: Connection refused");
}

TEST(ConnectTcp, ServerThatNeverAcceptsTimesOut) {
    // A listener with a full accept queue drops further connection attempts unanswered.
    sockaddr_in address;
    int fd = bound_loopback_socket(address);
    ASSERT_NE(fd, -1);
    ::listen(fd, 0);
    std::vector<int> fillers;
    // Four non-blocking connects fill the backlog-0 accept queue without stalling the test on
    // attempts that are never answered.
    for (int i = 0; i < 4; ++i) {
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    // The name "localhost" is used here, and the error text names the host exactly as it was
    // given.
    auto result = run_awaitable(connect_tcp("localhost", ntohs(address.sin_port), 300ms));
    // The fillers stay open until after the attempt so the queue stays full while connect_tcp
    // waits.
    for (int filler : fillers) ::close(filler);
    ::close(fd);
    ASSERT_FALSE(result);
    EXPECT_EQ(fmt_proto_error(result.error()), "connection to localhost failed: timed out");
}

TEST(ConnectionTest, SilenceEndsAReadButSlowProgressDoesNot) {
    ScriptedPeer peer([](PeerConnection& c) {
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(40ms);
            c.send("x");
        }
        c.wait_for_close();
    });
    auto outcome = run_awaitable([&]() -> asio::awaitable<std::string> {
        auto socket = co_await connect_tcp("127.0.0.1", peer.port());
        // The peer sends eight bytes 40ms apart, about 320ms in all, then stays silent. The read
        // after the last byte therefore ends with "timed out" after 800ms of silence.
        Connection connection(std::move(*socket), 800ms);
        std::string got;
        char buffer[16];
        for (;;) {
            auto read = co_await connection.read_some(buffer);
            if (!read) co_return got + "|" + read.error().text;
            got.append(buffer, *read);
        }
    }());
    // Each received byte is appended in order, and the read error's text follows the '|'.
    EXPECT_EQ(outcome, "xxxxxxxx|timed out");
}

}  // namespace
}  // namespace ombrelin::proto
