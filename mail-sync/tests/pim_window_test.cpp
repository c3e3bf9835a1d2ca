// One calendar's events fetched over a window into the real store, at both providers.
#include "pim_fixture.hpp"

namespace ombrelin::sync::test {
namespace {

using core::Provider;

// Every window test runs once per provider, Graph first and then Google, against the same fixture
// store.
const std::vector<Provider> providers{Provider::microsoft, Provider::gmail};

// Gives the label for SCOPED_TRACE, so a failure names the provider it happened with.
std::string name_of(Provider provider) { return provider == Provider::microsoft ? "Graph" : "Google"; }

// A week from 2026-01-05T08:00:00Z.
const std::int64_t from = at("2026-01-05T08:00:00Z");
// Seven days of 86400 seconds each, so to = from + 604800.
const std::int64_t to = from + 7 * 86400;
// Both ends have zero nanoseconds, unlike the fractional range used further down.
const PimRange week{core::UtcTime{from, 0}, core::UtcTime{to, 0}};

// The events fetched replace only those that overlap the half-open week: "ends-at-from" ends
// exactly at from and "starts-at-to" starts exactly at to, and both survive. "straddles-from" and
// "inside" go, and the neighbour calendar is untouched.
TEST_F(PimTest, TheWindowsEventsAreReplacedAndTheRestStays) {
    for (const Provider provider : providers) {
        SCOPED_TRACE(name_of(provider));
        const store::Account account = pim_account(provider);
        const store::Calendar calendar = add_calendar(account, "cal/1", "Arbeit");
        const store::Calendar neighbour = add_calendar(account, "cal-2", "Privat");
        add_event(calendar, "before", from - 7200, from - 3600);
        add_event(calendar, "ends-at-from", from - 3600, from);
        add_event(calendar, "straddles-from", from - 3600, from + 3600);
        add_event(calendar, "inside", from + 7200, from + 10800);
        add_event(calendar, "starts-at-to", to, to + 3600);
        add_event(calendar, "after", to + 3600, to + 7200);
        add_event(neighbour, "neighbour", from + 7200, from + 10800);

        // No events: the overlapping ones go, the others stay.
        list_events(provider, "cal/1", week, {});
        ASSERT_TRUE(fetch(account, calendar, week));
        // cached_events lists each event as "name start end title", ordered by name. Only the four
        // events that do not overlap the week are left after the empty answer.
        EXPECT_EQ(cached_events(calendar),
                  (std::vector<std::string>{"after " + std::to_string(to + 3600) + " " + std::to_string(to + 7200) + " after",
                                            "before " + std::to_string(from - 7200) + " " + std::to_string(from - 3600) +
                                                " before",
                                            "ends-at-from " + std::to_string(from - 3600) + " " + std::to_string(from) +
                                                " ends-at-from",
                                            "starts-at-to " + std::to_string(to) + " " + std::to_string(to + 3600) +
                                                " starts-at-to"}));

        // The answer: the straddling one again, one id twice (the later wins), a series master
        // (not stored), an item without times (skipped), over three pages.
        list_events(provider, "cal/1", week,
                    {event_item(provider, "straddles-from", from - 1800, from + 1800),
                     event_item(provider, "twice", from + 100, from + 200, "first"),
                     series_master_item(provider, "master", from + 300, from + 400), R"({"id":"no-times"})",
                     event_item(provider, "twice", from + 500, from + 600, "second")});
        // The second answer spans three pages, and the fetch stores it as a whole.
        ASSERT_TRUE(fetch(account, calendar, week));
        const std::string straddling =
            "straddles-from " + std::to_string(from - 1800) + " " + std::to_string(from + 1800) + " straddles-from";
        // "twice" appears twice in the answer, and only the later item, titled "second" with times
        // from+500..from+600, is kept.
        const std::string twice = "twice " + std::to_string(from + 500) + " " + std::to_string(from + 600) + " second";
        const std::vector<std::string> kept = cached_events(calendar);
        // Six events: the four outside the week, plus straddles-from and one "twice". The series
        // master and the item without times are not stored.
        EXPECT_EQ(kept.size(), 6u);
        EXPECT_NE(std::ranges::find(kept, straddling), kept.end());
        EXPECT_NE(std::ranges::find(kept, twice), kept.end());
        // The fetch clears only its own calendar, so the neighbour's event inside the same week is
        // still there.
        EXPECT_EQ(cached_events(neighbour).size(), 1u) << "another calendar's events stay";
    }
}

// The two providers get different forms of a sub-second range. Graph's query has whole seconds,
// while Google's carries .500 and .250 with the colons and "+00:00" percent-encoded.
TEST_F(PimTest, AFractionOfASecondReachesGoogleOnly) {
    // 500'000'000 ns is 0.5 s past from and 250'000'000 ns is 0.25 s past to.
    const PimRange fractional{core::UtcTime{from, 500'000'000}, core::UtcTime{to, 250'000'000}};
    struct Row {
        Provider provider;
        std::string target;
    };
    const std::vector<Row> rows{
        {Provider::microsoft, "/v1.0/me/calendars/c/calendarView?startDateTime=2026-01-05T08:00:00Z&endDateTime="
                              "2026-01-12T08:00:00Z&$top=250&$select=" +
                                  std::string(pim::graph_event_fields)},
        {Provider::gmail, "/calendar/v3/calendars/c/events?singleEvents=true&maxResults=2500&timeMin="
                          "2026-01-05T08%3A00%3A00.500%2B00%3A00&timeMax=2026-01-12T08%3A00%3A00.250%2B00%3A00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(name_of(row.provider));
        const store::Account account = pim_account(row.provider);
        const store::Calendar calendar = add_calendar(account, "c", "Kalender");
        add_event(calendar, "starts-at-to", to, to + 60);
        add_event(calendar, "inside", from + 60, from + 120);
        // Each provider gets an empty listing in its own shape: Graph wraps its items in "value",
        // and Google gets an empty object.
        fake(row.provider).answer("GET", row.target, 200, row.provider == Provider::microsoft ? R"({"value":[]})" : "{}");
        ASSERT_TRUE(fetch(account, calendar, fractional));
        // The request must match the target exactly, query order and encoding included.
        EXPECT_EQ(fake(row.provider).requests().back().target, row.target);
        // The store counts whole seconds: an event starting at the whole second of "to" stays.
        EXPECT_EQ(cached_events(calendar).size(), 1u);
        // "starts-at-to " is 13 characters long, so this checks the name of the one event left.
        // "inside" was removed.
        EXPECT_EQ(cached_events(calendar).front().substr(0, 13), "starts-at-to ");
    }
}

// Pages are fetched before the cache is touched, so a refusal on page 2 leaves the earlier
// "inside" event in place. Items a, b and c from page 1 are not stored.
TEST_F(PimTest, AFailingPageLeavesTheCacheAsItWas) {
    for (const Provider provider : providers) {
        SCOPED_TRACE(name_of(provider));
        const store::Account account = pim_account(provider);
        const store::Calendar calendar = add_calendar(account, "cal", "Kalender");
        add_event(calendar, "inside", from + 60, from + 120);
        list_events(provider, "cal", week,
                    {event_item(provider, "a", from, from + 60), event_item(provider, "b", from, from + 60),
                     event_item(provider, "c", from, from + 60)});
        // The second page fails.
        const std::string second = provider == Provider::microsoft
                                       ? graph.page_url(events_target(provider, "cal", week), 2).substr(graph.origin().size())
                                       : google.page_target(events_target(provider, "cal", week), 2);
        // Graph's next page is an absolute URL, so its origin is cut off above to get the target
        // the fake records, while Google's page target needs no cutting. A 503 on that target is
        // the failure.
        fake(provider).refuse("GET", second, 503, "later");
        const Done fetched = fetch(account, calendar, week);
        ASSERT_FALSE(fetched);
        // The 503 comes back as a Network error, and that error is what the fetch returns.
        EXPECT_EQ(fetched.error().kind, core::CoreErrorKind::Network);
        EXPECT_EQ(cached_events(calendar),
                  std::vector<std::string>{"inside " + std::to_string(from + 60) + " " + std::to_string(from + 120) + " inside"});
    }
}

// reload_calendar_window uses the range stored by set_pim_fetched_range when there is one, and the
// fixture's `window` otherwise. The reload itself never stores a range.
TEST_F(PimTest, AReloadFetchesTheRangeLastFetchedOrElseTheWindow) {
    for (const Provider provider : providers) {
        SCOPED_TRACE(name_of(provider));
        const store::Account account = pim_account(provider);
        const store::Calendar calendar = add_calendar(account, "cal", "Kalender");

        // Nothing fetched yet: the window around the clock's now.
        list_events(provider, "cal", window, {event_item(provider, "w", from, from + 60)});
        ASSERT_TRUE(run(reload_calendar_window(engine, client_for(account), calendar)));
        EXPECT_EQ(fake(provider).requests().back().target, events_target(provider, "cal", window));
        // A reload without a remembered range stores none afterwards.
        EXPECT_FALSE(engine->pim_fetched_range(account.id)) << "a reload remembers nothing";

        // A remembered range: only it is fetched; occurrences of the changed series outside it stay.
        engine->set_pim_fetched_range(account.id, week);
        // Three occurrences of series "s": one the day before the week, one inside it and one the
        // day after it.
        add_event(calendar, "s-0", from - 86400, from - 86000, "s");
        add_event(calendar, "s-1", from + 86400, from + 87000, "s");
        add_event(calendar, "s-9", to + 86400, to + 87000, "s");
        // The answer moves s-1 to from+90000, still inside the week. s-0 and s-9 lie outside the
        // fetched range, so they must stay.
        list_events(provider, "cal", week, {event_item(provider, "s-1", from + 90000, from + 91000)});
        ASSERT_TRUE(run(reload_calendar_window(engine, client_for(account), calendar)));
        EXPECT_EQ(fake(provider).requests().back().target, events_target(provider, "cal", week));
        // Cached ids are prefixed with the calendar's remote id, which gives "cal/s-0" and so on.
        EXPECT_EQ(cached_event_ids(account), (std::vector<std::string>{"cal/s-0", "cal/s-1", "cal/s-9"}));
        // The reload left the remembered range as it was.
        EXPECT_EQ(engine->pim_fetched_range(account.id), week);
    }
}

}  // namespace
}  // namespace ombrelin::sync::test
