// SMTP submission against a real SMTP server (aiosmtpd) on loopback with a throwaway CA.

#include "mail_proto/compose.hpp"
#include "mail_proto/smtp.hpp"

#include <ombrelin_testing/run_awaitable.hpp>
#include <ombrelin_testing/smtp_server.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <gtest/gtest.h>

namespace ombrelin::proto {
namespace {

using namespace std::chrono_literals;

const MailCredentials password{MailCredentials::Password{"alice", "secret"}};

using testing::SmtpServer;

// Maps the client's security mode to the server's; any value other than tls maps to start_tls.
testing::SmtpMode mode_of(core::Security security) {
    return security == core::Security::tls ? testing::SmtpMode::tls : testing::SmtpMode::start_tls;
}

class SmtpServerTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::TestCa ca{dir.path()};
    // The client trusts only the throwaway CA that signs the test server's certificate.
    SmtpOptions options{std::make_shared<TlsClientConfig>(std::vector<std::string>{ca.certificate_pem()}), 10s, 10s};

    std::string send(const SmtpServer& server, core::Security security, const MailCredentials& credentials,
                     const std::string& from, const std::vector<std::string>& to, const std::string& bytes) {
        const core::ServerConfig config{"localhost", server.port(), security};
        auto result = testing::run_awaitable(smtp_send(config, credentials, from, to, bytes, options));
        return result ? "" : fmt_proto_error(result.error());
    }
};

// Exercises To, Cc and Bcc, a non-ASCII subject, and body lines that start with dots, so that
// dot-stuffing is round-tripped.
OutgoingMessage composed() {
    OutgoingMessage message;
    message.from = core::Address{"Alice", "alice@example.com"};
    message.to = {core::Address{std::nullopt, "bob@example.com"}};
    message.cc = {core::Address{"Carol", "carol@example.com"}};
    message.bcc = {core::Address{std::nullopt, "dave@example.com"}};
    message.subject = "Grüße";
    message.text = "First line\n.a line that starts with a dot\n.\n..\nlast line\n";
    return message;
}

TEST_F(SmtpServerTest, DeliversTheStoredBytesInBothSecurityModes) {
    const OutgoingMessage message = composed();
    const std::string bytes = build_message(message).value();
    // The envelope from all_recipients is compared with the server's RCPT list, so every address
    // it returns must reach the server.
    const std::vector<std::string> envelope = all_recipients(message);
    for (const auto security : {core::Security::tls, core::Security::start_tls}) {
        // A fresh server is used for each mode, so received() holds only that mode's message.
        SmtpServer server(ca, mode_of(security));
        EXPECT_EQ(send(server, security, password, "alice@example.com", envelope, bytes), "");
        const auto received = server.received();
        ASSERT_EQ(received.size(), 1U);
        EXPECT_EQ(received[0].mail_from, "alice@example.com");
        EXPECT_EQ(received[0].rcpt_tos, envelope);
        // The built bytes need neither SMTPUTF8 nor 8BITMIME, so MAIL FROM carries no options.
        EXPECT_TRUE(received[0].mail_options.empty());
        // An exact match means the dots the client added were removed again by the server, so the
        // dotted lines arrive unchanged.
        EXPECT_EQ(received[0].data, bytes);
    }
}

TEST_F(SmtpServerTest, LogsInWithEachMechanismAndSortsRefusals) {
    struct Case {
        const char* what;
        core::Security security;
        std::vector<std::string> excluded;
        MailCredentials credentials;
        std::string error;
    };
    // excluded lists mechanisms the server will not offer; leaving out PLAIN forces the LOGIN
    // exchange. The wrong password and the stale token are both sorted as refused logins.
    const Case cases[] = {
        {"LOGIN only", core::Security::start_tls, {"PLAIN"}, password, ""},
        {"XOAUTH2", core::Security::tls, {}, {MailCredentials::OAuth2{"alice", "token-123"}}, ""},
        {"wrong password", core::Security::tls, {}, {MailCredentials::Password{"alice", "wrong"}},
         "login rejected: permanent error (535): 5.7.8 Authentication credentials invalid"},
        {"wrong token", core::Security::start_tls, {}, {MailCredentials::OAuth2{"alice", "stale"}},
         "login rejected: permanent error (535): 5.7.8 Authentication credentials invalid"},
    };
    for (const Case& c : cases) {
        SmtpServer server(ca, mode_of(c.security), c.excluded);
        EXPECT_EQ(send(server, c.security, c.credentials, "alice@example.com", {"bob@example.com"}, "Subject: x\r\n\r\nx\r\n"),
                  c.error)
            << c.what;
        // A refused login delivers nothing.
        EXPECT_EQ(server.received().size(), c.error.empty() ? 1U : 0U) << c.what;
    }
}

TEST_F(SmtpServerTest, AsksForSmtpUtf8And8BitMimeOnlyWhenNeeded) {
    SmtpServer server(ca, testing::SmtpMode::tls);
    const std::string eight_bit = "Subject: Grüße\r\n\r\nGrüße\r\n";
    // A non-ASCII sender address needs SMTPUTF8 and nothing else.
    EXPECT_EQ(send(server, core::Security::tls, password, "jörg@example.com", {"bob@example.com"}, "Subject: x\r\n\r\nx\r\n"), "");
    // An ASCII sender with an 8-bit body needs only BODY=8BITMIME, and the bytes arrive unchanged.
    EXPECT_EQ(send(server, core::Security::tls, password, "alice@example.com", {"bob@example.com"}, eight_bit), "");
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[0].mail_options, std::vector<std::string>{"SMTPUTF8"});
    EXPECT_EQ(received[0].mail_from, "jörg@example.com");
    EXPECT_EQ(received[1].mail_options, std::vector<std::string>{"BODY=8BITMIME"});
    EXPECT_EQ(received[1].data, eight_bit);
}

TEST_F(SmtpServerTest, TrustsOnlyItsRoots) {
    SmtpServer server(ca, testing::SmtpMode::tls);
    options.tls = nullptr;  // the compiled-in roots do not include the test CA
    const std::string error = send(server, core::Security::tls, password, "alice@example.com", {"bob@example.com"}, "x\r\n");
    // The failure comes from certificate checking, before anything is submitted.
    EXPECT_TRUE(error.starts_with("SMTP: tls error: ")) << error;
    EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace ombrelin::proto
