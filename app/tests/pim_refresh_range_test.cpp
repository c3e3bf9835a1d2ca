// The refresh on request and the events of a calendar view with the remembered ranges.
#include "pim_commands_fixture.hpp"

#include <functional>

namespace ombrelin::app::test {
namespace {

using core::Provider;
using sync::PimRange;

// The exact text that a 401 from Microsoft Graph turns into, both as the answer and in the failed
// announcement.
const std::string graph_denied = "authentication failed: Microsoft Graph verweigert den Zugriff (nein). Fehlt die "
                                 "Admin-Zustimmung für Calendars.ReadWrite / Contacts.ReadWrite?";

PimRange range(std::string_view from, std::string_view to) { return PimRange{instant(from), instant(to)}; }

// The events command's payload, with both bounds formatted as UTC times.
std::string events_payload(const PimRange& request) {
    return R"({"start": ")" + core::format_utc_time(request.from) + R"(", "end": ")" + core::format_utc_time(request.to) +
           R"("})";
}

std::string shown(const std::optional<PimRange>& remembered) {
    if (!remembered) return "none";
    return core::format_utc_time(remembered->from) + " " + core::format_utc_time(remembered->to);
}

class RefreshAndRanges : public PimCommandsTest {
protected:
    // Everything a refresh asks for: one calendar "cal" with one event, no contacts.
    void script_refresh(Provider provider) {
        // A refresh lists calendars, then the events of "cal" over the fixture's window, then
        // contacts; each is scripted here.
        list_calendars(provider, {calendar_item(provider, "cal", "Kalender")});
        list_events(provider, "cal", window, {event_item(provider, "w1", at("2026-03-10T09:00:00Z"), at("2026-03-10T10:00:00Z"))});
        list_contacts(provider, {});
    }

    // Counts calendar-list requests for either provider; each refresh that reaches a provider
    // makes exactly one, so the count equals the number of refreshes.
    std::size_t calendar_lists(const std::vector<std::string>& requests) {
        return static_cast<std::size_t>(std::ranges::count_if(requests, [](const std::string& request) {
            return request.find("/calendarList") != std::string::npos || request.find("/me/calendars?") != std::string::npos;
        }));
    }

    // The expected log line when an account's range fetch fails and the events command falls back
    // to the cache.
    std::string info_line(const store::Account& account, const std::string& error_text) {
        return "info event range fetch failed, using cache: " + error_text + " account=" + core::to_string(account.id);
    }
};

TEST_F(RefreshAndRanges, SyncPimRefreshesTheChosenAccountsOneAfterAnother) {
    // calls is how many times sync_pim is sent with the same payload; calendar_lists is how many
    // refreshes must reach a provider.
    struct Case {
        std::string name;
        std::function<std::vector<store::Account>()> arrange;  // the accounts, in store order
        std::function<std::string(const std::vector<store::Account>&)> payload;
        std::function<std::string(const std::vector<store::Account>&)> answer;
        std::function<std::vector<std::string>(const std::vector<store::Account>&)> announced;
        std::vector<bool> blocked_after;
        int calls = 1;
        std::size_t calendar_lists = 0;
    };
    const auto all = [](const std::vector<store::Account>&) { return std::string("{}"); };
    const auto first = [](const std::vector<store::Account>& a) {
        return R"({"account": ")" + core::to_string(a[0].id) + R"("})";
    };
    const auto null = [](const std::vector<store::Account>&) { return std::string("null"); };
    // First case: Microsoft's 401 makes the answer that error and leaves Microsoft blocked, yet
    // Gmail is still refreshed, giving two calendar lists. Naming a blocked account refreshes and
    // unblocks it. Two quick calls refresh twice. Naming an iCloud account is refused with nothing
    // sent. Password-only accounts answer null with nothing sent.
    const Case cases[] = {
        {"the first refused, the second still refreshed",
         [&] {
             script_refresh(Provider::gmail);
             graph.refuse("GET", calendars_target(Provider::microsoft), 401, "nein");
             return std::vector<store::Account>{pim_account(Provider::microsoft), pim_account(Provider::gmail)};
         },
         all, [](const auto&) { return error(graph_denied); },
         [](const auto& a) { return std::vector<std::string>{failed(a[0], graph_denied), changed(a[1])}; },
         {true, false}, 1, 2},
        {"a blocked account refreshed on request and unblocked",
         [&] {
             script_refresh(Provider::microsoft);
             const store::Account account = pim_account(Provider::microsoft);
             engine->set_pim_blocked(account.id, true);
             return std::vector<store::Account>{account};
         },
         first, null, [](const auto& a) { return std::vector<std::string>{changed(a[0])}; }, {false}, 1, 1},
        {"two calls in quick succession both refresh",
         [&] {
             script_refresh(Provider::gmail);
             return std::vector<store::Account>{pim_account(Provider::gmail)};
         },
         all, null, [](const auto& a) { return std::vector<std::string>{changed(a[0]), changed(a[0])}; }, {false}, 2, 2},
        {"an account without calendars named",
         [&] { return std::vector<store::Account>{password_account(Provider::icloud)}; }, first,
         [](const auto&) { return error("invalid input: Kalender und Kontakte gibt es für iCloud noch nicht"); },
         [](const auto& a) {
             return std::vector<std::string>{failed(a[0], "invalid input: Kalender und Kontakte gibt es für iCloud noch nicht")};
         },
         {false}, 1, 0},
        {"no account with calendars",
         [&] {
             return std::vector<store::Account>{password_account(Provider::gmail), password_account(Provider::microsoft)};
         },
         all, null, [](const auto&) { return std::vector<std::string>{}; }, {false, false}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM accounts");
        const std::vector<store::Account> accounts = c.arrange();
        channel();
        sent();
        // Every call must give the expected answer, not only the last.
        for (int i = 0; i < c.calls; ++i) EXPECT_EQ(call("sync_pim", c.payload(accounts)), c.answer(accounts));
        EXPECT_EQ(channel(), c.announced(accounts));
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            EXPECT_EQ(sync::is_pim_blocked(*engine, accounts[i].id), c.blocked_after[i]) << i;
        }
        // The calendar-list count shows how many refreshes actually reached a provider.
        EXPECT_EQ(calendar_lists(sent()), c.calendar_lists);
    }
}

// The calendars stored before the failing event fetch stay stored.
TEST_F(RefreshAndRanges, WhatAFailedRefreshStoredStays) {
    const store::Account account = pim_account(Provider::microsoft);
    list_calendars(Provider::microsoft, {calendar_item(Provider::microsoft, "cal", "Kalender")});
    // The calendar list succeeds, so "cal" is stored before the event fetch fails.
    graph.refuse("GET", events_target(Provider::microsoft, "cal", window), 500, "kaputt");

    const std::string text = "network: Microsoft Graph 500 Internal Server Error: kaputt";
    EXPECT_EQ(call("sync_pim", "{}"), error(text));
    EXPECT_EQ(channel(), std::vector<std::string>{failed(account, text)});
    EXPECT_EQ(members(call("calendars", "{}"), "name"), std::vector<std::string>{"Kalender"});
    // The refresh failed, so no range is remembered.
    EXPECT_EQ(shown(engine->pim_fetched_range(account.id)), "none");
}

// Whether a request is fetched, and what is remembered after it: the request is covered when it
// lies in the remembered range (bounds included, to the nanosecond); a fetched range that overlaps
// or touches the remembered one widens it; one apart from it is not remembered.
TEST_F(RefreshAndRanges, EventsFetchWhatTheRememberedRangeDoesNotCover) {
    const PimRange march = range("2026-03-01T00:00:00Z", "2026-04-01T00:00:00Z");
    struct Case {
        std::string name;
        std::optional<PimRange> remembered;  // none: after a refresh
        PimRange request;
        bool fetched;
        std::string remembered_after;
        bool fetched_again;  // by the same request once more
    };
    // After a refresh, the remembered window covers the first request, so only "w1" is answered.
    // One nanosecond before March forces a fetch and widens the range to that start. Touching at
    // April first widens it to May first. A request wholly beyond the window is fetched but not
    // remembered, so it is fetched again. One crossing the window's end widens it to 2027-05-10.
    const Case cases[] = {
        {"inside a refresh's window", std::nullopt, range("2026-03-02T00:00:00Z", "2026-04-13T00:00:00Z"), false,
         shown(window), false},
        {"equal to the remembered range", march, march, false, shown(march), false},
        {"a nanosecond earlier", march, range("2026-02-28T23:59:59.999999999Z", "2026-04-01T00:00:00Z"), true,
         "2026-02-28T23:59:59.999999999Z 2026-04-01T00:00:00Z", false},
        {"touching at its end", march, range("2026-04-01T00:00:00Z", "2026-05-01T00:00:00Z"), true,
         "2026-03-01T00:00:00Z 2026-05-01T00:00:00Z", false},
        {"wholly beyond the window", window, range("2027-06-01T00:00:00Z", "2027-07-13T00:00:00Z"), true, shown(window),
         true},
        {"from inside the window to beyond it", window, range("2027-03-29T00:00:00Z", "2027-05-10T00:00:00Z"), true,
         "2026-01-05T08:00:00Z 2027-05-10T00:00:00Z", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM accounts");
        const store::Account account = pim_account(Provider::microsoft);
        // A remembered range is set directly on a stored "cal"; without one, a scripted refresh
        // sets the range to the window.
        if (c.remembered) {
            calendar_of(account, "cal");
            engine->set_pim_fetched_range(account.id, *c.remembered);
        } else {
            script_refresh(Provider::microsoft);
            ASSERT_EQ(call("sync_pim", "{}"), "null");
        }
        // Any fetch for this request returns one event, "fetched", starting at the request's
        // start.
        list_events(Provider::microsoft, "cal", c.request,
                    {event_item(Provider::microsoft, "fetched", c.request.from.seconds, c.request.from.seconds + 60)});
        const std::vector<std::string> fetch{"GET " + events_target(Provider::microsoft, "cal", c.request)};
        sent();
        channel();

        const std::vector<std::string> answered = members(call("events", events_payload(c.request)), "remote_id");
        EXPECT_EQ(sent(), c.fetched ? fetch : std::vector<std::string>{});
        // The refresh stored "w1"; a fetch stores "fetched".
        std::vector<std::string> cached;
        if (c.fetched) cached = {"fetched"};
        // After a refresh the view answers "w1" from the cache, and no fetch happens in those
        // cases.
        if (!c.remembered) cached = {"w1"};
        EXPECT_EQ(answered, cached);
        EXPECT_EQ(shown(engine->pim_fetched_range(account.id)), c.remembered_after);
        // Repeating the request shows whether the remembered range now covers it.
        call("events", events_payload(c.request));
        EXPECT_EQ(sent(), c.fetched_again ? fetch : std::vector<std::string>{});
        // The events command announces nothing, whether it fetched or not.
        EXPECT_EQ(channel(), std::vector<std::string>{});
    }
}

// Blocked accounts and accounts without calendar access are left alone, silently; their cached
// events are answered all the same, hidden calendars' too, series masters never.
TEST_F(RefreshAndRanges, EventsAnswerTheCacheOfEveryAccountAndCalendar) {
    const store::Account blocked = pim_account(Provider::microsoft);
    // Blocked: its calendars are answered from the cache but never fetched.
    engine->set_pim_blocked(blocked.id, true);
    const store::Account icloud = password_account(Provider::icloud);
    const store::Account carol = pim_account(Provider::gmail);
    const store::Calendar work = calendar_of(blocked, "work");
    const store::Calendar old = calendar_of(icloud, "old");
    const store::Calendar hidden = calendar_of(carol, "hidden");
    EXPECT_EQ(call("set_calendar_hidden", R"({"id": )" + std::to_string(hidden.id) + R"(, "hidden": true})"), "null");
    const std::int64_t nine = at("2026-03-10T09:00:00Z");
    cache_event(work, "blocked-event", nine, nine + 3600);
    cache_event(old, "icloud-event", nine + 60, nine + 3600);
    // A cached series master inside the day must not be answered.
    cache_event(work, "master", nine - 60, nine + 7200, core::EventKind::series_master);
    const PimRange day = range("2026-03-10T00:00:00Z", "2026-03-11T00:00:00Z");
    // The hidden Gmail calendar is still fetched; its occurrence is answered, while its series
    // master is not.
    list_events(Provider::gmail, "hidden", day,
                {occurrence_json(Provider::gmail, "occurrence", "master", nine + 120, nine + 180).dump(),
                 PimCommandsTest::series_master_item(Provider::gmail, "google-master", nine - 120, nine + 240)});
    sent();

    EXPECT_EQ(members(call("events", events_payload(day)), "remote_id"),
              (std::vector<std::string>{"blocked-event", "icloud-event", "occurrence"}));
    // Only carol's calendar is asked; the blocked account and iCloud are not.
    EXPECT_EQ(sent(), std::vector<std::string>{"GET " + events_target(Provider::gmail, "hidden", day)});
    EXPECT_EQ(pim_lines(), std::vector<std::string>{});
    // The blocked account fetched nothing, so it remembers nothing, while carol remembers the day.
    EXPECT_EQ(shown(engine->pim_fetched_range(blocked.id)), "none");
    EXPECT_EQ(shown(engine->pim_fetched_range(carol.id)), shown(day));
}

// The first failing calendar ends the account's fetch: the calendars before it keep their new
// rows, the ones after it are not asked, one info line, nothing remembered.
TEST_F(RefreshAndRanges, AFailingCalendarEndsTheAccountsFetchAndNothingIsRemembered) {
    const store::Account account = pim_account(Provider::microsoft);
    const store::Calendar first = calendar_of(account, "k1");
    const store::Calendar second = calendar_of(account, "k2");
    const store::Calendar third = calendar_of(account, "k3");
    const std::int64_t nine = at("2026-03-10T09:00:00Z");
    cache_event(first, "old-1", nine, nine + 60);
    cache_event(second, "old-2", nine, nine + 60);
    cache_event(third, "old-3", nine, nine + 60);
    const PimRange day = range("2026-03-10T00:00:00Z", "2026-03-11T00:00:00Z");
    // k2 fails and k3 is scripted, but k3 must not be asked.
    list_events(Provider::microsoft, "k1", day, {event_item(Provider::microsoft, "new-1", nine, nine + 60)});
    graph.refuse("GET", events_target(Provider::microsoft, "k2", day), 500, "kaputt");
    list_events(Provider::microsoft, "k3", day, {event_item(Provider::microsoft, "new-3", nine, nine + 60)});
    const std::vector<std::string> fetches{"GET " + events_target(Provider::microsoft, "k1", day),
                                           "GET " + events_target(Provider::microsoft, "k2", day)};
    sent();

    // new-1 replaced k1's cached row; k2 and k3 keep their old rows.
    EXPECT_EQ(members(call("events", events_payload(day)), "remote_id"),
              (std::vector<std::string>{"new-1", "old-2", "old-3"}));
    EXPECT_EQ(sent(), fetches);
    EXPECT_EQ(pim_lines(), std::vector<std::string>{info_line(
                               account, "network: Microsoft Graph 500 Internal Server Error: kaputt")});
    EXPECT_EQ(shown(engine->pim_fetched_range(account.id)), "none");
    EXPECT_EQ(channel(), std::vector<std::string>{});
    // Nothing was remembered, so the same view fetches again.
    call("events", events_payload(day));
    // The same two requests are sent again, k1 and then the failing k2.
    EXPECT_EQ(sent(), fetches);
}

// With no stored calendar there is nothing to fetch, and the range counts as fetched.
TEST_F(RefreshAndRanges, AnAccountWithoutCalendarsHasTheRangeRemembered) {
    const store::Account account = pim_account(Provider::gmail);
    const PimRange day = range("2026-03-10T00:00:00Z", "2026-03-11T00:00:00Z");
    // No stored calendar, so nothing is fetched and the answer is empty.
    EXPECT_EQ(call("events", events_payload(day)), "[]");
    EXPECT_EQ(sent(), std::vector<std::string>{});
    EXPECT_EQ(shown(engine->pim_fetched_range(account.id)), shown(day));
}

// The cache answers 14 hours (50,400 seconds) around the request, in whole seconds: a fraction of
// the start is dropped.
TEST_F(RefreshAndRanges, EventsReach50400SecondsAroundTheRequest) {
    const store::Account account = pim_account(Provider::microsoft);
    const store::Calendar calendar = calendar_of(account, "cal");
    // The window covers the request, so everything is answered from the cache without a fetch.
    engine->set_pim_fetched_range(account.id, window);
    const std::int64_t start = at("2026-03-10T00:00:00Z");
    const std::int64_t end = at("2026-03-11T00:00:00Z");
    // With start S and end E, an event ending exactly at S−50400 is left out and one ending at
    // S−50399 is in; one starting at E+50399 is in and one starting at E+50400 is left out.
    cache_event(calendar, "ends-at-the-margin", start - 50400 - 3600, start - 50400);
    cache_event(calendar, "ends-a-second-later", start - 50400 - 3600, start - 50399);
    cache_event(calendar, "starts-a-second-earlier", end + 50399, end + 53999);
    cache_event(calendar, "starts-at-the-margin", end + 50400, end + 54000);
    const std::vector<std::string> inside{"ends-a-second-later", "starts-a-second-earlier"};

    // A start of 00:00:00.75 gives the same answer as 00:00:00 because the fraction is dropped.
    for (const std::string from : {"2026-03-10T00:00:00Z", "2026-03-10T00:00:00.75Z"}) {
        SCOPED_TRACE(from);
        EXPECT_EQ(members(call("events", R"({"start": ")" + from + R"(", "end": ")" + rfc3339(end) + R"("})"), "remote_id"),
                  inside);
    }
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrelin::app::test
