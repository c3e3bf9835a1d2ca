#pragma once
// A loopback server that plays one script against one client connection, in its own thread:
// for exact bytes on the wire and for servers that misbehave. Plain, implicit TLS, or plain with
// a later start_tls() (STARTTLS-style upgrades), with a certificate from a TestCa.

#include <ombrelin_testing/test_ca.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace ombrelin::testing {

struct PeerOptions {
    std::optional<ServerCertificate> certificate;  // needed for implicit_tls and start_tls()
    bool implicit_tls = false;
    bool tls_1_1_only = false;  // offer TLS 1.1 and nothing newer
    // Waiting this long for the client to connect, to begin a TLS handshake or to send anything
    // a read waits for fails the script (so a test never hangs).
    std::chrono::milliseconds read_timeout = std::chrono::seconds(10);
};

class PeerConnection {
public:
    struct Impl;
    explicit PeerConnection(Impl& impl) : impl_(impl) {}

    void send(std::string_view bytes);
    // One line including its CRLF. Throws when the client closes or stays silent.
    std::string read_line();
    std::string read_exact(std::size_t count);
    // Waits until the client closes; true when it did within the read timeout.
    bool wait_for_close();
    // Server side of a TLS handshake on the same socket.
    void start_tls();
    // The SNI name the client sent in its TLS handshake (empty when none).
    std::string server_name() const;
    void close();

private:
    Impl& impl_;
};

class ScriptedPeer {
public:
    using Script = std::function<void(PeerConnection&)>;

    explicit ScriptedPeer(Script script, PeerOptions options = {});
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits for the script to end. Then: every byte the client sent (decrypted), and what made
    // the script stop early, if anything (empty when it ran to its end).
    void join();
    const std::string& received();
    const std::string& failure();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The tag of a command line ("a1 LOGIN ..." gives "a1").
std::string tag_of(std::string_view line);

}  // namespace ombrelin::testing
