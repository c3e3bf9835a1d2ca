/*
 * Checks each ProtoError alternative against its fmt_proto_error text, then checks how
 * core_error_from_proto maps errors into core errors. A refused login becomes an authentication
 * error that carries only the inner text. Every other alternative becomes a network error whose
 * detail is the full rendered text.
 */
#include <mail_proto/proto_error.hpp>

#include <gtest/gtest.h>

namespace ombrelin::proto {
namespace {

// Each row pairs one error value with its expected text. The IMAP rows show the "IMAP: " prefix
// placed ahead of the ImapError's own form, where an absent code or info prints as "none" and
// present info is quoted.
TEST(ProtoError, TextForms) {
    struct Case {
        ProtoError error;
        std::string text;
    };
    // The validate rows show how the offending character is printed: a newline becomes the escape
    // \n, a space stays literal, and the byte 0xC3 becomes an uppercase hex escape.
    const Case cases[] = {
        {ProtoError::Connect{"mail.example", timed_out_error()}, "connection to mail.example failed: timed out"},
        {ProtoError::Tls{"bad host", invalid_dns_name_error()}, "TLS handshake with bad host failed: invalid dns name"},
        {ProtoError::LoginRejected{"no response: code: AUTHENTICATIONFAILED, info: \"nope\""},
         "login rejected: no response: code: AUTHENTICATIONFAILED, info: \"nope\""},
        {ProtoError::Imap{ImapError::no(std::nullopt, "STARTTLS off")},
         "IMAP: no response: code: none, info: \"STARTTLS off\""},
        {ProtoError::Imap{ImapError::bad("CLIENTBUG", std::nullopt)}, "IMAP: bad response: code: CLIENTBUG, info: none"},
        {ProtoError::Imap{ImapError::other_status("BYE", std::nullopt, "bye")},
         "IMAP: io: status: BYE, code: none, information: \"bye\""},
        {ProtoError::Imap{ImapError::connection_lost()}, "IMAP: connection lost"},
        {ProtoError::Imap{ImapError::parse("unexpected byte")}, "IMAP: parse: unexpected byte"},
        {ProtoError::Imap{ImapError::validate('\n')}, "IMAP: validate: invalid character in input: '\\n'"},
        {ProtoError::Imap{ImapError::validate(' ')}, "IMAP: validate: invalid character in input: ' '"},
        {ProtoError::Imap{ImapError::validate('\xc3')}, "IMAP: validate: invalid character in input: '\\xC3'"},
        {ProtoError::Imap{ImapError::append()}, "IMAP: could not append mail to mailbox"},
        {ProtoError::Imap{ImapError::io(timed_out_error())}, "IMAP: io: timed out"},
        {ProtoError::Smtp{"550 no"}, "SMTP: 550 no"},
        {ProtoError::Build{"no recipients"}, "message could not be built: no recipients"},
        {ProtoError::Protocol{"connection closed before greeting"},
         "server response not understood: connection closed before greeting"},
    };
    // EXPECT rather than ASSERT, so every mismatching row is reported in one run instead of
    // stopping at the first.
    for (const auto& c : cases) EXPECT_EQ(fmt_proto_error(c.error), c.text);
}

TEST(ProtoError, RefusedLoginBecomesAuthWithoutPrefix) {
    // The "login rejected: " prefix that fmt_proto_error adds is dropped, and fmt_core_error
    // supplies "authentication failed: " in its place ahead of the inner text.
    auto core = core_error_from_proto(ProtoError::LoginRejected{"no response: code: none, info: \"x\""});
    EXPECT_EQ(core::fmt_core_error(core), "authentication failed: no response: code: none, info: \"x\"");
}

TEST(ProtoError, EverythingElseBecomesNetworkWithFullText) {
    // One value for each alternative other than LoginRejected; Imap is covered only through
    // connection_lost.
    const ProtoError errors[] = {
        ProtoError::Connect{"h", timed_out_error()}, ProtoError::Tls{"h", invalid_dns_name_error()},
        ProtoError::Imap{ImapError::connection_lost()}, ProtoError::Smtp{"x"}, ProtoError::Build{"x"},
        ProtoError::Protocol{"x"}};
    for (const auto& e : errors) {
        auto core = core_error_from_proto(e);
        EXPECT_EQ(core.kind, core::CoreErrorKind::Network);
        // The detail is the whole fmt_proto_error text, so context such as "connection to h
        // failed" survives the mapping.
        EXPECT_EQ(core.detail, fmt_proto_error(e));
    }
    // fmt_core_error then puts "network: " ahead of that detail.
    EXPECT_EQ(core::fmt_core_error(core_error_from_proto(ProtoError::Connect{"h", timed_out_error()})),
              "network: connection to h failed: timed out");
}

}  // namespace
}  // namespace ombrelin::proto
