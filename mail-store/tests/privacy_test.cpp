/*
 * Checks the remote-content allow list. Permissions are stored lowercased as a scope and a value,
 * with duplicates collapsed. A sender is allowed when its whole address matches a sender entry, or
 * when the part after its last '@' exactly matches a domain entry, ignoring case.
 */
#include "store_fixture.hpp"

#include "mail_store/privacy.hpp"

namespace ombrelin::store::test {
namespace {

TEST_F(StoreTest, RemoteContentPermissionsMatchSendersAndDomainsInAnyCase) {
    EXPECT_EQ(remote_content_allowed(store, "anna@example.org"), false);  // empty list

    // Two spellings of one sender leave a single lowercased row, as the expected rows show.
    // Non-ASCII capitals are lowered too.
    ASSERT_TRUE(allow_remote_content(store, AllowScope::sender, "Anna@Example.org"));
    ASSERT_TRUE(allow_remote_content(store, AllowScope::sender, "anna@example.org"));
    ASSERT_TRUE(allow_remote_content(store, AllowScope::domain, "News.Example.COM"));
    ASSERT_TRUE(allow_remote_content(store, AllowScope::sender, "ÄRGER@Beispiel.de"));
    ASSERT_TRUE(allow_remote_content(store, AllowScope::sender, "no-at-sign"));
    // Rows come back as 'scope|value'. The 'ä' entry sorts last because its bytes rank above
    // ASCII.
    EXPECT_EQ(query_rows(store, "SELECT scope, value FROM remote_content_allow ORDER BY value"),
              (std::vector<std::string>{"sender|anna@example.org", "domain|news.example.com", "sender|no-at-sign",
                                        "sender|ärger@beispiel.de"}));

    struct Case {
        const char* sender;
        bool allowed;
    };
    const Case cases[] = {
        {"ANNA@EXAMPLE.ORG", true},
        {"bert@example.org", false},
        {"whoever@news.example.com", true},
        {"x@NEWS.example.com", true},
        {"x@sub.news.example.com", false},   // not its subdomains
        {"a@b@news.example.com", true},      // the domain follows the last "@"
        {"ärger@beispiel.de", true},
        {"Ärger@BEISPIEL.DE", true},         // non-ASCII capitals match their own permission
        {"No-At-Sign", true},
        {"other", false},
    };
    for (const Case& c : cases) EXPECT_EQ(remote_content_allowed(store, c.sender), c.allowed) << c.sender;
}

TEST_F(StoreTest, EmptyDomainPermissionCoversAddressesWithoutDomain) {
    // An empty domain entry matches addresses with no '@' or with nothing after it, but not an
    // address with a real domain.
    ASSERT_TRUE(allow_remote_content(store, AllowScope::domain, ""));
    EXPECT_EQ(remote_content_allowed(store, "nobody"), true);
    EXPECT_EQ(remote_content_allowed(store, "nobody@"), true);
    EXPECT_EQ(remote_content_allowed(store, "a@x.de"), false);
}

}  // namespace
}  // namespace ombrelin::store::test
