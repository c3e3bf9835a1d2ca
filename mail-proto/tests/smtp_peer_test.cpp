// SMTP submission against scripted servers: the refusals and odd servers a real one cannot play.

#include "mail_proto/smtp.hpp"

#include <ombrelin_testing/free_port.hpp>
#include <ombrelin_testing/run_awaitable.hpp>
#include <ombrelin_testing/scripted_peer.hpp>
#include <ombrelin_testing/temp_dir.hpp>

#include <gtest/gtest.h>

namespace ombrelin::proto {
namespace {

using namespace std::chrono_literals;
using testing::PeerConnection;
using testing::ScriptedPeer;

// The password credentials lead to PLAIN or LOGIN in these tests; the OAuth2 token leads only to
// XOAUTH2.
const MailCredentials password{MailCredentials::Password{"alice", "secret"}};
const MailCredentials token{MailCredentials::OAuth2{"alice", "token-123"}};
// base64("\0alice\0secret") and base64("user=alice\x01" "auth=Bearer token-123\x01\x01")
const std::string plain_response = "AGFsaWNlAHNlY3JldA==";
const std::string xoauth2_response = "dXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2tlbi0xMjMBAQ==";
// The message already ends in CRLF, so the client's terminator follows directly. That is why the
// peers read message.size() + 3 bytes: the message plus ".\r\n".
const std::string message = "Subject: x\r\n\r\nbody\r\n";

// Each test gets a temporary directory and a CA created inside it. options trusts only that CA's
// PEM, and its two durations are the client's timeouts, one of which (reply_timeout) is shortened
// in one test.
class SmtpPeer : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::TestCa ca{dir.path()};
    SmtpOptions options{std::make_shared<TlsClientConfig>(std::vector<std::string>{ca.certificate_pem()}), 10s, 10s};

    // Runs smtp_send against the peer; "" on success, else the error's text form.
    std::string send(const ScriptedPeer& peer, core::Security security, const MailCredentials& credentials,
                     std::vector<std::string> to = {"bob@example.com"}) {
        // Always connects to "localhost" on the peer's port, using whichever security mode the
        // test asks for.
        const core::ServerConfig server{"localhost", peer.port(), security};
        auto result = testing::run_awaitable(smtp_send(server, credentials, "alice@example.com", to, message, options));
        return result ? "" : fmt_proto_error(result.error());
    }

    // With implicit_tls the peer starts TLS at once, matching Security::tls. The STARTTLS tests
    // pass only the certificate, so the handshake waits for the STARTTLS command.
    testing::PeerOptions tls_peer() { return {.certificate = ca.issue(), .implicit_tls = true}; }
};

// The EHLO exchange with the given extension lines (each without the "250-" prefix).
void ehlo(PeerConnection& c, const std::vector<std::string>& extensions) {
    // The client names itself with the bracketed loopback address, and the peer expects exactly
    // that line.
    EXPECT_EQ(c.read_line(), "EHLO [127.0.0.1]\r\n");
    // Every line but the last uses "250-", and the last uses "250 ". For example, {"STARTTLS",
    // "AUTH LOGIN"} gives "250-test", "250-STARTTLS", "250 AUTH LOGIN", while an empty list gives
    // the single line "250 test".
    std::string reply = "250";
    reply += extensions.empty() ? " " : "-";
    reply += "test\r\n";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        reply += (i + 1 == extensions.size() ? "250 " : "250-") + extensions[i] + "\r\n";
    }
    c.send(reply);
}

void greet(PeerConnection& c, const std::vector<std::string>& extensions) {
    c.send("220 test ESMTP\r\n");
    ehlo(c, extensions);
}

// Every scripted path ends here, including the ones where the client gives up early.
void expect_quit(PeerConnection& c) {
    EXPECT_EQ(c.read_line(), "QUIT\r\n");
    c.send("221 bye\r\n");
}

void accept_envelope_and_data(PeerConnection& c, const std::vector<std::string>& recipients) {
    EXPECT_EQ(c.read_line(), "MAIL FROM:<alice@example.com>\r\n");
    c.send("250 ok\r\n");
    for (const std::string& recipient : recipients) {
        EXPECT_EQ(c.read_line(), "RCPT TO:<" + recipient + ">\r\n");
        c.send("250 ok\r\n");
    }
    EXPECT_EQ(c.read_line(), "DATA\r\n");
    c.send("354 go on\r\n");
    // read_exact is used because the body is not read line by line. The expected bytes show that
    // no dot-stuffing happened (no line starts with a dot) and that the terminator was appended.
    EXPECT_EQ(c.read_exact(message.size() + 3), message + ".\r\n");
    c.send("250 queued\r\n");
    expect_quit(c);
}

TEST_F(SmtpPeer, StartTlsIsRequiredAndNothingFromBeforeTheHandshakeIsUsed) {
    // This peer offers AUTH but no STARTTLS, so the client must quit before authenticating instead
    // of carrying on in the clear.
    ScriptedPeer refusing(
        [](PeerConnection& c) {
            greet(c, {"AUTH PLAIN LOGIN", "8BITMIME"});
            expect_quit(c);
        },
        {.certificate = ca.issue()});
    EXPECT_EQ(send(refusing, core::Security::start_tls, password),
              "SMTP: internal client error: STARTTLS is not supported on this server");
    refusing.join();
    EXPECT_EQ(refusing.failure(), "");

    // The plain EHLO offers AUTH LOGIN only and a line is slipped in behind the 220 reply: after
    // the handshake the client asks again and uses PLAIN as the encrypted EHLO offers.
    ScriptedPeer upgrading(
        [](PeerConnection& c) {
            greet(c, {"STARTTLS", "AUTH LOGIN"});
            EXPECT_EQ(c.read_line(), "STARTTLS\r\n");
            // The extra 250 line arrives in the same write as the 220, before the handshake. The
            // client must discard it, or it would be taken as the reply to the encrypted EHLO.
            c.send("220 go ahead\r\n250 injected before the handshake\r\n");
            c.start_tls();
            // A second EHLO follows the handshake with a different AUTH list, and the client must
            // choose its mechanism from this list alone.
            ehlo(c, {"AUTH PLAIN LOGIN"});
            EXPECT_EQ(c.read_line(), "AUTH PLAIN " + plain_response + "\r\n");
            c.send("235 ok\r\n");
            accept_envelope_and_data(c, {"bob@example.com"});
        },
        {.certificate = ca.issue()});
    EXPECT_EQ(send(upgrading, core::Security::start_tls, password), "");
    upgrading.join();
    EXPECT_EQ(upgrading.failure(), "");
}

TEST_F(SmtpPeer, ChoosesTheMechanismByCredentials) {
    // One row per offer. An empty auth_line means the peer expects QUIT straight after EHLO, and
    // error holds the expected failure text.
    struct Case {
        const char* what;
        const MailCredentials& credentials;
        std::string offered;
        std::string auth_line;  // empty: no AUTH may be sent
        std::string error;
    };
    // The rows show that PLAIN is chosen even when LOGIN is listed first, that the "AUTH=" form is
    // accepted, and that a token never falls back to PLAIN or LOGIN.
    const Case cases[] = {
        {"PLAIN over LOGIN", password, "AUTH LOGIN PLAIN", "AUTH PLAIN " + plain_response, ""},
        {"old AUTH= form", password, "AUTH=PLAIN", "AUTH PLAIN " + plain_response, ""},
        {"XOAUTH2 for a token", token, "AUTH PLAIN XOAUTH2", "AUTH XOAUTH2 " + xoauth2_response, ""},
        {"no AUTH at all", password, "8BITMIME", "",
         "SMTP: internal client error: No compatible authentication mechanism was found"},
        {"token without XOAUTH2", token, "AUTH PLAIN LOGIN", "",
         "SMTP: internal client error: No compatible authentication mechanism was found"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(
            [&](PeerConnection& p) {
                greet(p, {c.offered});
                // Returning the void call ends the script right after the QUIT exchange.
                if (c.auth_line.empty()) return expect_quit(p);
                EXPECT_EQ(p.read_line(), c.auth_line + "\r\n");
                p.send("235 ok\r\n");
                accept_envelope_and_data(p, {"bob@example.com"});
            },
            tls_peer());
        // The row name is streamed into the failure message so a failing row can be identified.
        EXPECT_EQ(send(peer, core::Security::tls, c.credentials), c.error) << c.what;
        peer.join();
        EXPECT_EQ(peer.failure(), "") << c.what;
    }
}

TEST_F(SmtpPeer, LoginAnswersThePrompts) {
    ScriptedPeer peer(
        [](PeerConnection& c) {
            // With LOGIN the client sends the bare command and then answers each 334 prompt with a
            // single encoded line, in the order the peer sends them.
            greet(c, {"AUTH LOGIN"});
            EXPECT_EQ(c.read_line(), "AUTH LOGIN\r\n");
            c.send("334 VXNlcm5hbWU6\r\n");
            EXPECT_EQ(c.read_line(), "YWxpY2U=\r\n");
            c.send("334 UGFzc3dvcmQ6\r\n");
            EXPECT_EQ(c.read_line(), "c2VjcmV0\r\n");
            c.send("235 ok\r\n");
            accept_envelope_and_data(c, {"bob@example.com"});
        },
        tls_peer());
    EXPECT_EQ(send(peer, core::Security::tls, password), "");
    peer.join();
    EXPECT_EQ(peer.failure(), "");
}

// Server replies and how they are sorted: a 5xx mentioning "auth" is a refused login.
TEST_F(SmtpPeer, SortsRefusals) {
    // at names the step that gets the scripted reply: "RCPT1" and "RCPT2" are the first and second
    // recipients, and "END" is the reply after the data terminator.
    struct Case {
        const char* what;
        const MailCredentials& credentials;
        std::string at;     // the command that gets the reply
        std::string reply;  // the full reply line
        std::string error;
    };
    // A 535 on AUTH and a 550 on MAIL both become login rejected, while a 454 and a 550 on a
    // recipient stay SMTP errors. A reply that quotes the encoded credentials has them replaced by
    // [redacted], and a non-numeric line is a response error.
    const Case cases[] = {
        {"334 after XOAUTH2", token, "AUTH", "334 eyJzdGF0dXMiOiI0MDEifQ==",
         "SMTP: internal client error: This mechanism does not expect a challenge"},
        {"535 on AUTH", password, "AUTH", "535 5.7.8 Authentication credentials invalid",
         "login rejected: permanent error (535): 5.7.8 Authentication credentials invalid"},
        {"454 on AUTH", password, "AUTH", "454 4.7.0 Temporary authentication failure",
         "SMTP: transient error (454): 4.7.0 Temporary authentication failure"},
        {"550 on MAIL, not authorized", password, "MAIL", "550 5.7.1 Client not authorized to send",
         "login rejected: permanent error (550): 5.7.1 Client not authorized to send"},
        {"550 on the second recipient", password, "RCPT2", "550 5.1.1 <carol@example.com>: Recipient unknown",
         "SMTP: permanent error (550): 5.1.1 <carol@example.com>: Recipient unknown"},
        {"552 after the data", password, "END", "552 5.3.4 Message too big",
         "SMTP: permanent error (552): 5.3.4 Message too big"},
        {"server quotes the secret", password, "AUTH", "535 5.7.8 Authentication failed for " + plain_response,
         "login rejected: permanent error (535): 5.7.8 Authentication failed for [redacted]"},
        {"garbage reply", password, "AUTH", "hello there", "SMTP: response error: invalid reply line"},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(
            [&](PeerConnection& p) {
                // Sends the scripted reply if this is the chosen step, otherwise the normal
                // success line. It returns false after a scripted reply so the script jumps to
                // QUIT.
                const auto answer = [&](std::string_view step, std::string ok) {
                    p.send((c.at == step ? c.reply : ok) + "\r\n");
                    return c.at != step;
                };
                greet(p, {"AUTH PLAIN XOAUTH2"});
                // The command is read and discarded unchecked; the other tests check its exact
                // text.
                p.read_line();
                if (!answer("AUTH", "235 ok")) return expect_quit(p);
                p.read_line();
                if (!answer("MAIL", "250 ok")) return expect_quit(p);
                p.read_line();
                if (!answer("RCPT1", "250 ok")) return expect_quit(p);
                p.read_line();
                if (!answer("RCPT2", "250 ok")) return expect_quit(p);
                // DATA is reached only when both recipients were accepted.
                EXPECT_EQ(p.read_line(), "DATA\r\n");
                p.send("354 go on\r\n");
                p.read_exact(message.size() + 3);
                // Even after a refusal at END the script goes on to QUIT, because the transaction
                // is already finished.
                answer("END", "250 ok");
                expect_quit(p);
            },
            tls_peer());
        // Two recipients are sent so that the RCPT2 row has a second recipient to refuse.
        const std::string error = send(peer, core::Security::tls, c.credentials, {"bob@example.com", "carol@example.com"});
        EXPECT_EQ(error, c.error) << c.what;
        peer.join();
        // The password only ever goes out encoded, so the plain word must not appear in any
        // received bytes on any path.
        EXPECT_EQ(peer.received().find("secret"), std::string::npos);
        if (c.at == "RCPT2") {
            // A refused recipient ends the transaction before DATA rather than delivering to the
            // recipient that was accepted.
            EXPECT_EQ(peer.received().find("DATA"), std::string::npos) << c.what;
        }
    }
}

TEST_F(SmtpPeer, ServerThatStopsAnsweringTimesOut) {
    // A short reply timeout keeps the test quick. The peer reads the AUTH line and then never
    // answers.
    options.reply_timeout = 300ms;
    ScriptedPeer peer(
        [](PeerConnection& c) {
            greet(c, {"AUTH PLAIN"});
            c.read_line();
            // Holds the connection open without replying until the client closes it.
            c.wait_for_close();
        },
        tls_peer());
    const std::string error = send(peer, core::Security::tls, password);
    EXPECT_TRUE(error.starts_with("SMTP: network error: ")) << error;
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    // The timeout error text must not carry the AUTH payload.
    EXPECT_EQ(error.find(plain_response), std::string::npos);
    peer.join();
}

TEST_F(SmtpPeer, RefusesBeforeConnecting) {
    // A free loopback port with nothing listening on it. The address and host checks fail before
    // any connection is made, and only the last call reaches the port and gets refused.
    const core::ServerConfig nowhere{"127.0.0.1", testing::free_loopback_port(), core::Security::tls};
    const auto text = [&](const core::ServerConfig& server, std::string from, std::vector<std::string> to) {
        auto result = testing::run_awaitable(smtp_send(server, password, from, to, message, options));
        return result ? "" : fmt_proto_error(result.error());
    };
    EXPECT_EQ(text(nowhere, "alice", {"bob@example.com"}), "message could not be built: alice: Missing domain or user");
    EXPECT_EQ(text(nowhere, "alice@example.com", {"bob@example.com", "bad@exa mple.com"}),
              "message could not be built: bad@exa mple.com: Invalid email domain");
    EXPECT_EQ(text(nowhere, "alice@example.com", {}),
              "message could not be built: missing destination address, invalid envelope");
    // An unusable host name fails as a TLS name error without a connection being tried.
    EXPECT_EQ(text({"bad host", nowhere.port, core::Security::tls}, "alice@example.com", {"bob@example.com"}),
              "SMTP: tls error: invalid dns name");
    EXPECT_EQ(text(nowhere, "alice@example.com", {"bob@example.com"}), "SMTP: Connection error: Connection refused");
}

}  // namespace
}  // namespace ombrelin::proto
