#pragma once
// A real SMTP server for tests: aiosmtpd on a free loopback port with a certificate of the test CA,
// recording every accepted message. Users: alice with the password "secret" (PLAIN, LOGIN) and the
// access token "token-123" (XOAUTH2). It can be told to answer a chosen reply at one stage.

#include "ombrelin_testing/process.hpp"
#include "ombrelin_testing/temp_dir.hpp"
#include "ombrelin_testing/test_ca.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::testing {

enum class SmtpMode { tls, start_tls };

// The reply the server gives to every command of a stage, whatever the client sent: "auth" (in
// place of the outcome of every AUTH), "mail", "rcpt" or "data".
struct SmtpAnswer {
    std::string stage;
    std::string reply;  // a whole reply line, such as "550 5.1.1 no such user"
};

struct ReceivedMail {
    std::string mail_from;
    std::vector<std::string> mail_options;
    std::vector<std::string> rcpt_tos;
    std::string data;
};

class SmtpServer {
public:
    // `excluded` names AUTH mechanisms the server does not offer (for example "PLAIN").
    SmtpServer(const TestCa& ca, SmtpMode mode, std::vector<std::string> excluded = {},
               std::vector<SmtpAnswer> answers = {});

    std::uint16_t port() const { return port_; }
    std::vector<ReceivedMail> received() const;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::optional<ChildProcess> server_;
};

}  // namespace ombrelin::testing
