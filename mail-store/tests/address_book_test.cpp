/*
 * Tests the contact store behind address suggestions, with a clock that moves one second per
 * reading so that last-use times and recency order are fixed. It covers merging of differently
 * cased spellings, how names are kept, prefix matching with LIKE wildcards taken as plain text,
 * limits, and ranking.
 */
#include "store_fixture.hpp"

#include "mail_store/address_book.hpp"

namespace ombrelin::store::test {
namespace {

using namespace std::chrono;

class AddressBookTest : public StoreTest {
protected:
    void SetUp() override {
        // Each reading of the clock is one second later than the last, so the third use records
        // 00:00:02.
        store.set_clock([this] { return system_clock::time_point(sys_days(2025y / 1 / 1) + seconds(tick++)); });
    }
    void use(const char* email, std::optional<std::string_view> name, bool sent) {
        ASSERT_TRUE(record_contact_use(store, email, name, sent));
    }
    std::vector<std::string> suggest(std::string_view text, std::uint32_t limit = 8) {
        const auto addresses = suggest_addresses(store, text, limit).value();
        std::vector<std::string> emails;
        for (const auto& address : addresses) emails.push_back(address.email);
        return emails;
    }
    int tick = 0;
};

TEST_F(AddressBookTest, UsesAreCountedOnTheFirstStoredSpelling) {
    use("Anna.Berg@Example.org", std::nullopt, false);
    use("anna.berg@example.org", "Anna Berg", false);
    use("ANNA.BERG@EXAMPLE.ORG", std::nullopt, true);
    // The three spellings collapse onto the first one stored. The name comes from the only use
    // that gave one, a use with no name keeps it, two uses count as seen and one as sent.
    EXPECT_EQ(query_text(store, "SELECT email, name, times_sent, times_seen, last_used_at FROM contacts"),
              "Anna.Berg@Example.org|Anna Berg|1|2|2025-01-01T00:00:02Z");
    use("anna.berg@example.org", "A. Berg", false);
    use("anna.berg@example.org", "", true);  // an empty name is a name
    // "A. Berg" replaced "Anna Berg", and the empty name then replaced that.
    EXPECT_EQ(query_text(store, "SELECT name, times_sent, times_seen FROM contacts"), "|2|3");
}

TEST_F(AddressBookTest, SuggestionsMatchPrefixesOfAddressesNamesAndLaterWords) {
    use("andrea@example.org", std::nullopt, false);
    use("x1@example.org", "anton Meier", false);
    use("x2@example.org", "Maria Anders", false);
    use("x3@example.org", "Brandt", false);         // "an" inside a word only
    use("x4@example.org", std::nullopt, false);      // no name, address does not match
    use("ab@example.org", std::nullopt, false);
    // "an" matches andrea by address, anton by the first word of a name and Anders by a later
    // word, but not Brandt, where it sits inside a word.
    EXPECT_EQ(suggest("an").size(), 3U);
    EXPECT_EQ(suggest("AN").size(), 3U);
    EXPECT_EQ(suggest("a_b%"), std::vector<std::string>{"ab@example.org"});  // wildcards are text, not patterns
    EXPECT_EQ(suggest("").size(), 6U);
    // A query made only of wildcards strips to nothing and matches every contact, as the empty
    // query does.
    EXPECT_EQ(suggest("%_").size(), 6U);
    EXPECT_EQ(suggest("", 2).size(), 2U);
    EXPECT_EQ(strip_like_wildcards("50%_Rabatt für A_B"), "50Rabatt für AB");
}

TEST_F(AddressBookTest, SuggestionsRankSentThenSeenThenRecentUse) {
    use("old@example.org", std::nullopt, false);
    use("seen-twice@example.org", std::nullopt, false);
    use("seen-twice@example.org", std::nullopt, false);
    use("sent@example.org", std::nullopt, true);
    use("recent@example.org", std::nullopt, false);
    // The sent address outranks the one seen twice, which outranks those seen once; between those
    // two, the later use ("recent") ranks above "old".
    EXPECT_EQ(suggest(""), (std::vector<std::string>{"sent@example.org", "seen-twice@example.org",
                                                     "recent@example.org", "old@example.org"}));
}

}  // namespace
}  // namespace ombrelin::store::test
