/*
 * Runs check_address against a table of addresses, where each one is either accepted (empty
 * reason) or refused with one exact reason text. The accepted cases include quoted and non-ASCII
 * local parts, internationalised domains, and bracketed IPv4 and IPv6 literals. The refused cases
 * cover missing parts, stray dots and spaces, CR and LF, angle brackets, underscores in domains,
 * domains that are too long and undecodable bytes.
 */
#include "mail_proto/compose_address.hpp"

#include <gtest/gtest.h>

namespace ombrelin::proto {
namespace {

struct AddressCase {
    std::string address;
    std::string reason;  // empty: accepted
};

class AddressCheck : public testing::TestWithParam<AddressCase> {};

// For an accepted case the failure output shows the refusal text; for a refused case the ASSERT
// stops the test before error() could be read on a success.
TEST_P(AddressCheck, AcceptsOrGivesTheReason) {
    const auto& [address, reason] = GetParam();
    const auto checked = check_address(address);
    if (reason.empty()) {
        EXPECT_TRUE(checked.has_value()) << address << ": " << checked.error();
    } else {
        ASSERT_FALSE(checked.has_value()) << address;
        // The reason must match exactly, so rewording a message in check_address breaks these
        // cases.
        EXPECT_EQ(checked.error(), reason) << address;
    }
}

// An IPv6 literal must carry the "IPv6:" tag, in either case, or it is refused; a domain of four
// 63-byte labels joined by dots (4 × 63 + 3 = 255 bytes) is refused as too long, and a CR LF with
// a second command appended fails on the user part.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressCheck,
    testing::Values(
        AddressCase{"anna@example.org", ""}, AddressCase{"first.last+tag@Sub.Example.ORG", ""},
        AddressCase{"\"quoted.local\"@example.org", ""}, AddressCase{"jörg@example.org", ""},
        AddressCase{"anna@bücher.example", ""}, AddressCase{"anna@[127.0.0.1]", ""},
        AddressCase{"anna@[IPv6:::1]", ""}, AddressCase{"anna@[ipv6:2001:db8::1]", ""},
        AddressCase{"a@b@example.org", "Invalid email user"},  // the last '@' splits
        AddressCase{"localhost@localhost", ""},
        AddressCase{"no-at-sign", "Missing domain or user"}, AddressCase{"@example.org", "Missing domain or user"},
        AddressCase{"anna@", "Missing domain or user"}, AddressCase{"", "Missing domain or user"},
        AddressCase{"an na@example.org", "Invalid email user"}, AddressCase{".anna@example.org", "Invalid email user"},
        AddressCase{"an..na@example.org", "Invalid email user"}, AddressCase{"anna.@example.org", "Invalid email user"},
        AddressCase{"\"a b\"@example.org", "Invalid email user"}, AddressCase{"an\rna@example.org", "Invalid email user"},
        AddressCase{"<anna@example.org>", "Invalid email user"},
        AddressCase{"anna@example.org>", "Unbalanced angle bracket"},
        AddressCase{"anna@exa mple.org", "Invalid email domain"},
        AddressCase{"anna@example.org\r\nRCPT TO:<x@y>", "Invalid email user"},
        AddressCase{"anna@-example.org", "Invalid email domain"}, AddressCase{"anna@example..org", "Invalid email domain"},
        AddressCase{"anna@exam_ple.org", "Invalid email domain"}, AddressCase{"anna@[300.1.1.1]", "Invalid email domain"},
        AddressCase{"anna@[::1]", "Invalid email domain"},
        AddressCase{"anna@" + std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                        std::string(63, 'd'),
                    "Invalid email domain"},  // 255 bytes
        AddressCase{"anna@\xff.org", "Invalid input"}));

}  // namespace
}  // namespace ombrelin::proto
