/*
 * Tests the Dovecot fixture with the openssl client and doveadm: both listeners must present
 * certificates from the test CA, and seeded messages must be stored in the order given.
 */
#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/process.hpp>

#include <gtest/gtest.h>

namespace ombrelin::testing {
namespace {

// Both listeners present the certificate of the test CA, which openssl accepts for 127.0.0.1
// only when given that CA; and a client without the CA is refused.
TEST(Dovecot, ServesBothListenersWithTheTestCertificate) {
    TempDir dir;
    TestCa ca(dir.path());
    Dovecot dovecot(ca);
    auto tls = run_process({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(dovecot.tls_port()),
                            "-CAfile", ca.certificate().string(), "-verify_return_error", "-verify_ip", "127.0.0.1",
                            "-brief"});
    EXPECT_EQ(tls.exit_code, 0) << tls.output;
    // The STARTTLS listener is first spoken to in IMAP, then upgraded; this check verifies the
    // chain but not the address.
    auto starttls = run_process({"openssl", "s_client", "-connect",
                                 "127.0.0.1:" + std::to_string(dovecot.starttls_port()), "-starttls", "imap",
                                 "-CAfile", ca.certificate().string(), "-verify_return_error", "-brief"});
    EXPECT_EQ(starttls.exit_code, 0) << starttls.output;
    TempDir other;
    // A CA made in another directory has its own key, so the server's chain does not lead to it
    // and -verify_return_error makes s_client exit non-zero.
    TestCa stranger(other.path());
    auto refused = run_process({"openssl", "s_client", "-connect",
                                "127.0.0.1:" + std::to_string(dovecot.tls_port()), "-CAfile",
                                stranger.certificate().string(), "-verify_return_error", "-brief"});
    EXPECT_NE(refused.exit_code, 0);
}

TEST(Dovecot, SeededMessagesAreListedInOrder) {
    TempDir dir;
    TestCa ca(dir.path());
    Dovecot dovecot(ca);
    dovecot.seed("alice", "Big", {"Subject: one\r\n\r\nx\r\n", "Subject: two\r\n\r\ny\r\n"}, "S");
    auto listing = dovecot.doveadm({"fetch", "-u", "alice", "uid hdr.subject", "mailbox", "Big", "all"});
    // Seeding in list order gives the first message UID 1 and the second UID 2; each search
    // matches the uid and subject lines of one message as doveadm prints them.
    auto one = listing.find("uid: 1\nhdr.subject: one");
    auto two = listing.find("uid: 2\nhdr.subject: two");
    EXPECT_NE(one, std::string::npos) << listing;
    EXPECT_NE(two, std::string::npos) << listing;
}

}  // namespace
}  // namespace ombrelin::testing
