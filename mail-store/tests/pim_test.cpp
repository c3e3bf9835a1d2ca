/*
 * Exercises the store's calendar and contact functions: events are written per calendar and time
 * window and read back by range or id, calendars are synced per account, and contacts are searched
 * and offered as address suggestions. The fixture gives two accounts one synced calendar each. The
 * tests call the public functions, then check both their results and the raw pim_events and
 * pim_contacts rows through SQL.
 */
#include "store_fixture.hpp"

#include "mail_store/pim.hpp"

namespace ombrelin::store::test {
namespace {

constexpr std::int64_t hour = 3600;
constexpr std::int64_t from = 1'710'064'800;  // 2024-03-10T10:00:00Z
constexpr std::int64_t to = from + 24 * hour;

// Both ends get zero nanoseconds, and the subject copies the remote id so that either column
// identifies the row.
core::Event timed(std::string remote_id, std::int64_t start, std::int64_t end) {
    core::Event event;
    event.remote_id = std::move(remote_id);
    event.subject = event.remote_id;
    event.time.value = core::EventTime::Timed{.start = {start, 0}, .end = {end, 0}};
    return event;
}

// calendar and other hold the store ids of the calendars that SetUp syncs for accounts a and b.
class PimTest : public StoreTest {
protected:
    void SetUp() override {
        add_account_row(store, account_a);
        add_account_row(store, account_b, "bert@example.org");
        calendar = sync_calendars(store, a, std::vector{calendar_named("work", "Arbeit")}).value().front().id;
        other = sync_calendars(store, b, std::vector{calendar_named("home", "Zuhause")}).value().front().id;
    }
    static Calendar calendar_named(std::string remote_id, std::string name, bool is_default = false) {
        Calendar c;
        c.remote_id = std::move(remote_id);
        c.name = std::move(name);
        c.is_default = is_default;
        return c;
    }
    // Returns the remote ids of events in every calendar between whole-second bounds, in the order
    // the store gives them.
    std::vector<std::string> in_range(std::int64_t start, std::int64_t end) {
        std::vector<std::string> ids;
        const auto events = events_in_range(store, {start, 0}, {end, 0}, std::nullopt).value();
        for (const auto& e : events) ids.push_back(e.remote_id);
        return ids;
    }
    const core::AccountId a = account_id(account_a);
    const core::AccountId b = account_id(account_b);
    std::int64_t calendar = 0;
    std::int64_t other = 0;
};

TEST_F(PimTest, EventsAreStoredAtWholeSecondsAndReadInAWidenedRange) {
    core::Event fraction = timed("fraction", from, from + hour);
    // The start carries 0.9 s and the end 0.1 s. The expected row 'fraction 0 3600' shows both
    // fractions dropped, not rounded.
    fraction.time.value = core::EventTime::Timed{.start = {from, 900'000'000}, .end = {from + hour, 100'000'000}};
    core::Event all_day = timed("all-day", 0, 0);
    // The start is expected to be stored 36000 s (10 h) before from, with a length of 86400 s, one
    // whole day.
    all_day.time.value = core::EventTime::AllDay{.start = {2024, 3, 10}, .end = {2024, 3, 11}};
    const std::vector<core::Event> events{
        fraction, all_day, timed("backwards", from + hour, from),
        timed("ends-13h-before", from - 20 * hour, from - 13 * hour),
        timed("ends-14h-before", from - 20 * hour, from - 14 * hour),
        timed("starts-13h-after", to + 13 * hour, to + 14 * hour),
        timed("point-14h-before", from - 14 * hour, from - 14 * hour),
    };
    ASSERT_TRUE(replace_events_in_window(store, calendar, {from - 30 * hour, 0}, {to + 30 * hour, 0}, events));
    // Prints each start relative to from, plus its length. 'backwards' ends an hour before it
    // starts, and is stored with length 0.
    EXPECT_EQ(query_rows(store, "SELECT remote_id || ' ' || (start_ts - " + std::to_string(from) + ") || ' ' || "
                                "(end_ts - start_ts) FROM pim_events WHERE remote_id IN ('fraction', 'all-day', 'backwards') "
                                "ORDER BY id"),
              (std::vector<std::string>{"fraction 0 3600", "all-day -36000 86400", "backwards 3600 0"}));
    // The read widens the window. An event ending 13 hours before from is returned, but one ending
    // 14 hours before is not, nor is the zero-length event at that same point. An event starting
    // 13 hours after to is returned. Results come in start order.
    EXPECT_EQ(in_range(from, to), (std::vector<std::string>{"ends-13h-before", "all-day", "fraction", "backwards",
                                                            "starts-13h-after"}));

    // The stored JSON never decides the ids of the event that is read back.
    const auto id = save_event(store, other, timed("x", from, from + hour)).value();
    // The ids read back come from the calendar the event was saved into, which is account b's.
    const auto read = event_by_id(store, id).value();
    EXPECT_EQ(read.calendar_id, other);
    EXPECT_EQ(read.account_id, b);
    EXPECT_EQ(event_by_id(store, 424242).error().kind, StoreErrorKind::NotFound);
}

// Events ending exactly at from or starting exactly at to only touch the window, so they survive.
// The spanning and inner events are replaced by 'new', and the event in the other calendar is
// untouched.
TEST_F(PimTest, AWindowReplacesOnlyWhatOverlapsItInItsCalendar) {
    const std::vector<core::Event> before{timed("ends-at-from", from - hour, from), timed("starts-at-to", to, to + hour),
                                          timed("spans", from - hour, to + hour), timed("inside", from + hour, from + 2 * hour)};
    ASSERT_TRUE(replace_events_in_window(store, calendar, {from - 10 * hour, 0}, {to + 10 * hour, 0}, before));
    ASSERT_TRUE(save_event(store, other, timed("other-calendar", from + hour, from + 2 * hour)));
    ASSERT_TRUE(replace_events_in_window(store, calendar, {from, 0}, {to, 0}, std::vector{timed("new", from, from + hour)}));
    EXPECT_EQ(query_rows(store, "SELECT remote_id FROM pim_events ORDER BY remote_id"),
              (std::vector<std::string>{"ends-at-from", "new", "other-calendar", "starts-at-to"}));
}

// Refreshing account a drops the calendar the server no longer lists, together with its events.
// The remaining calendar keeps its id and hidden flag while its name is updated. Account b's
// calendar is left alone, giving three calendars in all.
TEST_F(PimTest, CalendarRefreshKeepsIdsAndTheHiddenFlag) {
    const auto first = sync_calendars(store, a, std::vector{calendar_named("work", "Arbeit"), calendar_named("b", "beta")})
                           .value();
    ASSERT_TRUE(update_calendar_hidden(store, calendar, true));
    ASSERT_TRUE(save_event(store, first[1].id, timed("gone-with-calendar", from, from + hour)));
    const auto refreshed =
        sync_calendars(store, a, std::vector{calendar_named("work", "Arbeit neu"), calendar_named("d", "Alpha", true)})
            .value();
    ASSERT_EQ(refreshed.size(), 2U);
    EXPECT_EQ(refreshed[0].name, "Alpha");  // the default calendar first
    EXPECT_EQ(refreshed[1].id, calendar);
    EXPECT_TRUE(refreshed[1].hidden);
    EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM pim_events"), 0);
    EXPECT_EQ(list_calendars(store, std::nullopt).value().size(), 3U);
    EXPECT_EQ(calendar_by_id(store, 424242).error().kind, StoreErrorKind::NotFound);
}

TEST_F(PimTest, ContactsAreSearchedAndSuggestedByNameWordsAndAddressStarts) {
    Contact raro;
    raro.remote_id = "r1";
    raro.fields.display_name = "Raro Voze";
    raro.fields.given_name = "Vivi";
    raro.fields.surname = "Vuzo";
    raro.fields.company = "ACME";
    raro.fields.emails = {{.address = "R.Voze@Example.org", .name = "Arbeit"}, {.address = "zz@acme.test", .name = std::nullopt}};
    Contact given;
    given.remote_id = "g1";
    given.fields.display_name = "Given Surname";
    given.fields.emails = {{.address = "given@example.org", .name = std::nullopt},
                           {.address = "other@example.org", .name = std::nullopt}};
    Contact nameless;
    nameless.remote_id = "n1";
    nameless.fields.emails = {{.address = "", .name = std::nullopt}, {.address = "surfer@example.org", .name = std::nullopt}};
    ASSERT_TRUE(replace_pim_contacts(store, a, std::vector{raro, given}));
    ASSERT_TRUE(save_pim_contact(store, b, nameless));

    // The search column holds the names, company and addresses, lowercased and joined by single
    // spaces. Email labels are left out.
    EXPECT_EQ(query_text(store, "SELECT search FROM pim_contacts WHERE remote_id = 'r1'"),
              "raro voze vivi vuzo acme r.voze@example.org zz@acme.test");
    EXPECT_EQ(search_pim_contacts(store, std::nullopt, "  VUZO ").value().size(), 1U);
    // The expected counts show that '%' and '_' act neither as wildcards nor as literals. They are
    // dropped, leaving an empty query that matches every contact: two in account a and three
    // overall.
    EXPECT_EQ(search_pim_contacts(store, a, "%").value().size(), 2U);
    EXPECT_EQ(search_pim_contacts(store, std::nullopt, "_").value().size(), 3U);
    EXPECT_EQ(search_pim_contacts(store, std::nullopt, "r_o").value().size(), 1U);  // "ro" in "raro"

    using Addresses = std::vector<core::Address>;
    // A suggestion matches where the query starts an address or a word of the display name,
    // ignoring case. n1's second address matches by its start, and both addresses of 'Given
    // Surname' match by the word 'Surname'.
    EXPECT_EQ(pim_address_suggestions(store, "SU", 8).value(),
              (Addresses{{.name = std::nullopt, .email = "surfer@example.org"},
                         {.name = "Given Surname", .email = "given@example.org"},
                         {.name = "Given Surname", .email = "other@example.org"}}));
    EXPECT_EQ(pim_address_suggestions(store, "r.v", 8).value(),
              (Addresses{{.name = "Raro Voze", .email = "R.Voze@Example.org"}}));
    EXPECT_EQ(pim_address_suggestions(store, "   ", 8).value(), Addresses{});
    // The last argument caps the count, so with 1 only the first match is returned.
    EXPECT_EQ(pim_address_suggestions(store, "gi", 1).value(), (Addresses{{.name = "Given Surname", .email = "given@example.org"}}));
}

}  // namespace
}  // namespace ombrelin::store::test
