// The four reads: calendars, hiding one, the accounts with calendar access, the address book.
#include "pim_commands_fixture.hpp"

#include <algorithm>

namespace ombrelin::app::test {
namespace {

using core::Provider;

// One line per calendar as "account name", with " hidden" appended for hidden ones, so order,
// grouping and the hidden flag compare in a single vector.
std::vector<std::string> calendar_lines(const std::string& answer) {
    std::vector<std::string> lines;
    for (const Json& calendar : Json::parse(answer)) {
        lines.push_back(calendar.at("account_id").get<std::string>() + " " + calendar.at("name").get<std::string>() +
                        (calendar.at("hidden").get<bool>() ? " hidden" : ""));
    }
    return lines;
}

// Grouped by the account id's text, whatever the account order; the default calendar first,
// then by name without regard to case; hidden ones included.
TEST_F(PimCommandsTest, CalendarsComeByAccountIdTextWithTheDefaultFirst) {
    const store::Account bob = pim_account(Provider::microsoft);
    const store::Account carol = pim_account(Provider::gmail);
    // Low and high are chosen by comparing the id texts, not by the order of creation.
    const auto& [low, high] = core::to_string(bob.id) < core::to_string(carol.id) ? std::pair(bob, carol)
                                                                                  : std::pair(carol, bob);
    // The account list puts the one with the higher id first.
    exec("UPDATE accounts SET sort_order = 1 WHERE id = '" + core::to_string(low.id) + "'");
    // Each account gets "b", "zeta" and "A" in that order, with "zeta" marked default, so the
    // expected order does not follow creation.
    for (const store::Account& account : {high, low}) {
        calendar_of(account, "b");
        const store::Calendar main = calendar_of(account, "zeta");
        calendar_of(account, "A");
        exec("UPDATE pim_calendars SET is_default = 1 WHERE id = " + std::to_string(main.id));
    }
    // The expected lines show that this is low's "b".
    const std::int64_t hidden = stored_calendars(low).back().id;

    EXPECT_EQ(call("set_calendar_hidden", R"({"id": )" + std::to_string(hidden) + R"(, "hidden": true})"), "null");
    // Hiding an unknown id also answers null rather than an error.
    EXPECT_EQ(call("set_calendar_hidden", R"({"id": 999999, "hidden": true})"), "null");

    const std::string l = core::to_string(low.id);
    const std::string h = core::to_string(high.id);
    EXPECT_EQ(calendar_lines(call("calendars", "{}")),
              (std::vector<std::string>{l + " Kalender zeta", l + " Kalender A", l + " Kalender b hidden",
                                        h + " Kalender zeta", h + " Kalender A", h + " Kalender b"}));
    // Reading and hiding announce nothing and send nothing to a provider.
    EXPECT_EQ(channel(), std::vector<std::string>{});
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

// Only Gmail and Microsoft accounts signed in through OAuth, in the store's order, each with its
// block.
TEST_F(PimCommandsTest, PimAccountsListsTheCalendarCapableAccountsWithTheirBlock) {
    // Password accounts of the same providers are created alongside the OAuth ones and must not
    // appear in the list.
    password_account(Provider::gmail);
    const store::Account carol = pim_account(Provider::gmail);
    password_account(Provider::icloud);
    const store::Account bob = pim_account(Provider::microsoft);
    password_account(Provider::microsoft);
    password_account(Provider::custom);
    engine->set_pim_blocked(carol.id, true);

    EXPECT_EQ(call("pim_accounts", "{}"), R"([{"account":")" + core::to_string(bob.id) + R"(","blocked":false},)" +
                                             R"({"account":")" + core::to_string(carol.id) + R"(","blocked":true}])");
    // Once the OAuth accounts are gone, only password accounts remain and the list is empty.
    exec("DELETE FROM accounts WHERE auth = 'o_auth2'");
    EXPECT_EQ(call("pim_accounts", "{}"), "[]");
}

TEST_F(PimCommandsTest, TheAddressBookSearchesLowerCaseTextAnywhere) {
    const store::Account bob = pim_account(Provider::microsoft);
    const store::Account carol = pim_account(Provider::gmail);
    core::ContactFields vivian;
    vivian.display_name = "VIVIAN Example";
    core::ContactFields anna;
    anna.given_name = "Anna";
    anna.surname = "Berg";
    anna.emails = {core::ContactEmail{"anna.vivi@example.org", std::nullopt}};
    core::ContactFields hall;
    hall.company = "Halle 50";
    core::ContactFields other;
    other.display_name = "Vivi Google";
    cache_contact(bob, "c1", vivian);
    cache_contact(bob, "c2", anna);
    cache_contact(bob, "c3", hall);
    cache_contact(carol, "people/c4", other);
    const std::string b = core::to_string(bob.id);

    struct Case {
        std::string payload;
        std::vector<std::string> names;
    };
    // "  Vivi  " is trimmed and lower-cased; it matches the display name "VIVIAN Example", Anna's
    // e-mail "anna.vivi@…" and "Vivi Google". Naming bob's account drops carol's contact. "%_"
    // drops to an empty query, which matches every contact. An unknown account matches none.
    const Case cases[] = {
        {R"({"account": null, "query": "  Vivi  "})", {"Anna Berg", "Vivi Google", "VIVIAN Example"}},
        {R"({"account": ")" + b + R"(", "query": "  Vivi  "})", {"Anna Berg", "VIVIAN Example"}},
        // "%" and "_" are dropped, not matched literally.
        {R"({"query": "50%"})", {"Halle 50"}},
        {R"({"query": "%_"})", {"Anna Berg", "Halle 50", "Vivi Google", "VIVIAN Example"}},
        {R"({"account": "0f8fad5b-d9cb-469f-a165-70867728950e", "query": ""})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(members(call("address_book", c.payload), "name"), c.names);
    }
}

}  // namespace
}  // namespace ombrelin::app::test
