// The refresh of an account's calendars, events and contacts into the real store, its failures,
// and the account run's due check.
#include "pim_fixture.hpp"

#include <mail_auth/oauth_endpoints.hpp>

#include <functional>

namespace ombrelin::sync::test {
namespace {

using namespace std::chrono_literals;
using core::Provider;

// Labels the scoped traces; every provider other than microsoft reads as Google.
std::string name_of(Provider provider) { return provider == Provider::microsoft ? "Graph" : "Google"; }

// The one event a successful refresh is expected to send for the account.
std::vector<core::SyncEvent> changed(const core::AccountId& account) {
    return {core::SyncEvent(core::sync_event::PimChanged{account})};
}

// The one event a failed refresh is expected to send, carrying the displayed error text.
std::vector<core::SyncEvent> failed(const core::AccountId& account, const std::string& message) {
    return {core::SyncEvent(core::sync_event::PimFailed{account, message})};
}

std::vector<std::string> names_of(const std::vector<store::Calendar>& calendars) {
    std::vector<std::string> names;
    // Hidden calendars get a suffix, so order, names and hidden flags are compared in a single
    // vector.
    for (const store::Calendar& calendar : calendars) names.push_back(calendar.name + (calendar.hidden ? " (hidden)" : ""));
    return names;
}

// An instant inside the fixture's window, used for every event that should count as in range.
const std::int64_t inside = at("2026-02-01T10:00:00Z");

TEST_F(PimTest, ARefreshReplacesCalendarsEventsAndContacts) {
    // One fixture serves both providers; each pass creates its own account, and requests are
    // counted from a mark so the passes do not mix.
    for (const Provider provider : {Provider::microsoft, Provider::gmail}) {
        SCOPED_TRACE(name_of(provider));
        // Graph's token comes from a real refresh grant; Google's from the cache.
        const bool on_graph = provider == Provider::microsoft;
        // The token answer is set on both passes, but only the Graph account, left without a
        // cached token, asks for it; the final check expects exactly one grant.
        token_endpoint->set_answer({testing::http_answer("200 OK", R"({"access_token":"fresh-token","expires_in":3600})")});
        const store::Account account = pim_account(provider, !on_graph);
        // Remote id a starts hidden under an old name; after the refresh it must carry the listed
        // name, keep its row id and stay hidden.
        const store::Calendar renamed = add_calendar(account, "a", "Alt");
        ASSERT_TRUE(store::with_cache_update_calendar_hidden(engine->store(), renamed.id, true));
        // gone is never listed, so it and both its events, the one outside the window included,
        // must disappear.
        const store::Calendar gone = add_calendar(account, "gone", "Weg");
        add_event(gone, "in-window", inside, inside + 3600);
        add_event(gone, "long-ago", at("2024-01-01T10:00:00Z"), at("2024-01-01T11:00:00Z"));
        const store::Calendar free_busy = add_calendar(account, "fb", "Nur frei/belegt");
        add_event(free_busy, "busy", inside, inside + 3600);
        add_contact(account, "old", "Alte Adresse");

        std::vector<std::string> calendars{calendar_item(provider, "a", "Arbeit"), calendar_item(provider, "new", "Neu")};
        // Only Google lists fb, as a free/busy-only calendar; on both providers it is expected to
        // be gone afterwards.
        if (!on_graph) calendars.push_back(R"({"id":"fb","summary":"Nur frei/belegt","accessRole":"freeBusyReader"})");
        list_calendars(provider, calendars);
        list_events(provider, "a", window, {event_item(provider, "e1", inside, inside + 3600)});
        list_events(provider, "new", window,
                    {event_item(provider, "e2", inside, inside + 60), series_master_item(provider, "m", inside, inside + 60)});
        list_contacts(provider, {contact_item(provider, "c1", "Anna", "Berg"), contact_item(provider, "c2", "Bert", "")});
        // Marks the fake's request count so the checks below see only this refresh's calls.
        const std::size_t before = fake(provider).requests().size();

        ASSERT_TRUE(refresh(account));

        const std::vector<store::Calendar> stored = stored_calendars(account);
        EXPECT_EQ(names_of(stored), (std::vector<std::string>{"Arbeit (hidden)", "Neu"}));
        // The surviving calendar keeps its stored row id, so the refresh updates calendars by
        // remote id rather than recreating them.
        EXPECT_EQ(stored.front().id, renamed.id);
        EXPECT_EQ(cached_event_ids(account), (std::vector<std::string>{"a/e1", "new/e2"}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM pim_events WHERE remote_id IN ('in-window', 'long-ago', 'busy')"), 0)
            << "a gone calendar's events go with it, also those outside the window";
        EXPECT_EQ(cached_contacts(account), (std::vector<std::string>{"c1 Anna Berg", "c2 Bert"}));
        // The fetched range is recorded as the full window, and the last-refresh stamp is the
        // current monotonic time.
        EXPECT_EQ(engine->pim_fetched_range(account.id), window);
        EXPECT_EQ(engine->pim_last_refresh(account.id), clock->monotonic_now());
        EXPECT_EQ(events(), changed(account.id));
        EXPECT_TRUE(pim_lines().empty());

        // The exact window bounds; the hidden calendar is fetched like the other.
        const auto requests = fake(provider).requests();
        std::vector<std::string> targets;
        for (std::size_t i = before; i < requests.size(); ++i) {
            targets.push_back(requests[i].target);
            // Graph requests use the token from the refresh grant, Google requests the one cached
            // by pim_account.
            EXPECT_EQ(requests[i].headers.at("authorization"), on_graph ? "Bearer fresh-token" : "Bearer google-token");
        }
        // Google's bounds are percent-encoded with a +00:00 offset, while Graph's carry plain Z
        // text; the hidden calendar a must appear among the targets.
        const std::string a_events =
            on_graph ? "/v1.0/me/calendars/a/calendarView?startDateTime=2026-01-05T08:00:00Z&endDateTime=2027-04-10T08:00:00Z"
                    "&$top=250&$select=" + std::string(pim::graph_event_fields)
                  : "/calendar/v3/calendars/a/events?singleEvents=true&maxResults=2500&timeMin=2026-01-05T08%3A00%3A00%2B00%3A00"
                    "&timeMax=2027-04-10T08%3A00%3A00%2B00%3A00";
        EXPECT_NE(std::ranges::find(targets, a_events), targets.end());
        EXPECT_NE(std::ranges::find(targets, events_target(provider, "new", window)), targets.end());
        // The contact listing is the last request, after the events of every calendar.
        EXPECT_EQ(targets.back(), contacts_target(provider));
    }
    // The one refresh grant, for the Graph scopes.
    const auto grants = token_endpoint->requests();
    // Only the Graph pass asked the token endpoint, with a refresh_token grant carrying the Graph
    // scopes.
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_NE(grants[0].body.find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(grants[0].body.find(auth::encode_form({{"scope", std::string(auth::GRAPH_SCOPES)}})), std::string::npos);
}

TEST_F(PimTest, AnAccountWithoutCalendarsLosesItsCachedOnesAndStillGetsItsContacts) {
    for (const Provider provider : {Provider::microsoft, Provider::gmail}) {
        SCOPED_TRACE(name_of(provider));
        const store::Account account = pim_account(provider);
        // The seeded calendar is missing from the empty listing, so it and its event are expected
        // to go while the contacts are still fetched.
        add_event(add_calendar(account, "x", "X"), "e", inside, inside + 60);
        list_calendars(provider, {});
        list_contacts(provider, {contact_item(provider, "c1", "Anna", "Berg")});
        ASSERT_TRUE(refresh(account));
        EXPECT_TRUE(stored_calendars(account).empty());
        EXPECT_EQ(count("SELECT COUNT(*) FROM pim_events"), 0);
        EXPECT_EQ(engine->pim_fetched_range(account.id), window);
        EXPECT_EQ(cached_contacts(account), std::vector<std::string>{"c1 Anna Berg"});
        EXPECT_EQ(events(), changed(account.id));
    }
}

// What the store holds after a failed refresh of the seeded account.
struct CacheState {
    // Calendar names with hidden suffix, as names_of renders them.
    std::vector<std::string> calendars;
    // calendar remote id/event remote id pairs, as cached_event_ids renders them.
    std::vector<std::string> events;
    std::vector<std::string> contacts;
    // No value means the refresh recorded no fetched range.
    std::optional<PimRange> fetched;
};

TEST_F(PimTest, AFailedRefreshKeepsWhatItDidNotReachAndIsStampedAndReported) {
    const Provider provider = Provider::microsoft;
    // unchanged: nothing stored was touched; first_calendar: calendars renamed and only c1's
    // events replaced; all_calendars: every event replaced and the range recorded, with the old
    // contact kept.
    const CacheState unchanged{{"A1", "A2", "A3"}, {"c1/old-1", "c2/old-2", "c3/old-3"}, {"old-c Alt"}, std::nullopt};
    const CacheState first_calendar{{"B1", "B2", "B3"}, {"c1/new-1", "c2/old-2", "c3/old-3"}, {"old-c Alt"}, std::nullopt};
    const CacheState all_calendars{{"B1", "B2", "B3"}, {"c1/new-1", "c2/new-2", "c3/new-3"}, {"old-c Alt"}, window};
    const std::string revoked = R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})";

    struct Row {
        std::string name;
        std::function<store::Account()> account;
        std::function<void()> fault;  // after the fakes were scripted
        std::string error;            // the display text, or its start for the store's own texts
        bool found = true;
        bool blocked = false;
        CacheState state;
    };
    const auto graph_account = [this] { return pim_account(Provider::microsoft); };
    const auto no_fault = [] {};
    // Each returned fault installs a temporary trigger that aborts any insert into the table, so
    // the store's write fails with a storage error.
    const auto trigger = [this](const std::string& table) {
        return [this, table] {
            exec("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
                 " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        };
    };
    const std::vector<Row> rows{
        {"the account is gone",
         [] {
             // An account id that was never stored; found is false, so nothing is seeded for it.
             store::Account removed;
             removed.id = core::new_id();
             return removed;
         },
         no_fault, "not found: account ", false, false, {}},
        {"a Gmail account signed in with a password",
         [this] { return add_account("dave", auth::Secret::password("pw"), Provider::gmail); }, no_fault,
         "invalid input: Kalender und Kontakte gibt es für Gmail noch nicht", true, false, unchanged},
        {"the token refresh is refused",
         [this, revoked] {
             // The token endpoint refuses the grant and no token is cached, so this is the one row
             // expected to leave the account blocked.
             token_endpoint->set_answer({testing::http_answer("400 Bad Request", revoked)});
             return pim_account(Provider::microsoft, false);
         },
         no_fault, "authentication failed: invalid_grant: Token has been expired or revoked.", true, true, unchanged},
        {"the calendar list fails", graph_account,
         [this] { graph.refuse("GET", calendars_target(Provider::microsoft), 500, "kaputt"); },
         "network: Microsoft Graph 500 Internal Server Error: kaputt", true, false, unchanged},
        {"storing the calendars fails", graph_account, trigger("pim_calendars"), "storage: ", true, false, unchanged},
        {"the second of three calendars fails", graph_account,
         [this] { graph.refuse("GET", events_target(Provider::microsoft, "c2", window), 503, "später"); },
         "network: Microsoft Graph 503 Service Unavailable: später", true, false, first_calendar},
        {"the contact list fails", graph_account,
         [this] { graph.refuse("GET", contacts_target(Provider::microsoft), 500, "kaputt"); },
         "network: Microsoft Graph 500 Internal Server Error: kaputt", true, false, all_calendars},
        {"storing the contacts fails", graph_account, trigger("pim_contacts"), "storage: ", true, false, all_calendars},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const store::Account account = row.account();
        if (row.found) {
            // Calendars c1 to c3 each get an old cached event and a listing with a new one, so a
            // partial refresh shows which calendars it reached.
            for (int i = 1; i <= 3; ++i) {
                const std::string n = std::to_string(i);
                add_event(add_calendar(account, "c" + n, "A" + n), "old-" + n, inside, inside + 60);
                list_events(provider, "c" + n, window, {event_item(provider, "new-" + n, inside, inside + 60)});
            }
            add_contact(account, "old-c", "Alt");
        }
        list_calendars(provider, {calendar_item(provider, "c1", "B1"), calendar_item(provider, "c2", "B2"),
                                  calendar_item(provider, "c3", "B3")});
        list_contacts(provider, {contact_item(provider, "new-c", "Neu", "")});
        // The fault runs after the scripting so that a refusal overrides the listing just
        // registered for the same target.
        row.fault();
        // Drains the events from seeding so that the checks below see only the refresh's own.
        events();
        const std::size_t lines_before = pim_lines().size();

        const Done refreshed = refresh(account);

        ASSERT_FALSE(refreshed);
        const std::string shown = core::fmt_core_error(refreshed.error());
        // Only a prefix is compared because the storage and not-found texts continue with detail
        // from the store.
        EXPECT_TRUE(shown.starts_with(row.error)) << shown;
        EXPECT_EQ(is_pim_blocked(*engine, account.id), row.blocked);
        const std::vector<std::string> lines = pim_lines();
        const std::vector<std::string> new_lines(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end());
        if (row.found) {
            // A refresh of an existing account is stamped even when it fails, and logs exactly one
            // warn line with the shown error.
            EXPECT_EQ(engine->pim_last_refresh(account.id), clock->monotonic_now());
            EXPECT_EQ(new_lines, std::vector<std::string>{"warn calendar/contacts: " + shown + " account=" +
                                                          core::to_string(account.id)});
            EXPECT_EQ(events(), failed(account.id, shown)) << "no pim_changed after a failure";
            EXPECT_EQ(names_of(stored_calendars(account)), row.state.calendars);
            EXPECT_EQ(cached_event_ids(account), row.state.events);
            EXPECT_EQ(cached_contacts(account), row.state.contacts);
            EXPECT_EQ(engine->pim_fetched_range(account.id), row.state.fetched);
        } else {
            // A missing account leaves no stamp, no log line and no event.
            EXPECT_FALSE(engine->pim_last_refresh(account.id));
            EXPECT_TRUE(new_lines.empty());
            EXPECT_TRUE(events().empty());
        }
        // The triggers are dropped after every row so that the next row writes normally.
        exec("DROP TRIGGER IF EXISTS fail_pim_calendars; DROP TRIGGER IF EXISTS fail_pim_contacts");
    }
}

TEST_F(PimTest, TheAccountRunRefreshesWhenDueAndNeverABlockedAccount) {
    list_calendars(Provider::microsoft, {});
    list_contacts(Provider::microsoft, {});
    // Only Google's calendar list fails; Graph's listings are empty, so a due Graph refresh
    // succeeds with nothing in it.
    google.refuse("GET", calendars_target(Provider::gmail), 500, "kaputt");
    const std::string google_failure = "network: Google 500 Internal Server Error: kaputt";

    struct Row {
        std::string name;
        std::function<store::Account()> account;
        // How far before now the last refresh is stamped; a negative value puts the stamp in the
        // future.
        std::optional<std::chrono::nanoseconds> stamped_ago;  // none: never refreshed
        bool blocked = false;
        bool refreshes = false;
        std::vector<std::string> lines;  // "{account}" stands for the account's id
    };
    const auto graph_account = [this] { return pim_account(Provider::microsoft); };
    // The 599, 599.9 and 600 second rows expect a refresh only once 600 seconds have passed, and
    // blocked accounts never refresh, however old their stamp.
    const std::vector<Row> rows{
        {"never refreshed", graph_account, std::nullopt, false, true, {}},
        {"599 seconds ago", graph_account, 599s, false, false, {}},
        {"599.9 seconds ago", graph_account, 599900ms, false, false, {}},
        {"600 seconds ago", graph_account, 600s, false, true, {}},
        {"a stamp in the future", graph_account, -10s, false, false, {}},
        {"blocked", graph_account, std::nullopt, true, false, {}},
        {"blocked long ago", graph_account, 100000s, true, false, {}},
        {"a Gmail account with a password", [this] { return add_account("dave", auth::Secret::password("pw"), Provider::gmail); },
         std::nullopt, false, false, {}},
        {"an account of another provider", [this] { return add_account("erin", auth::Secret::oauth2("rt"), Provider::custom); },
         std::nullopt, false, false, {}},
        {"a failing refresh", [this] { return pim_account(Provider::gmail); }, std::nullopt, false, true,
         {"warn calendar/contacts: " + google_failure + " account={account}",
          "info calendar/contacts refresh failed: " + google_failure + " account={account}"}},
        {"an account removed before its refresh",
         [] {
             store::Account removed;
             removed.id = core::new_id();
             removed.provider = Provider::microsoft;
             removed.auth = core::AuthKind::o_auth2;
             return removed;
         },
         std::nullopt, false, false,
         {"info calendar/contacts refresh failed: not found: account {account} account={account}"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const store::Account account = row.account();
        const std::string id = core::to_string(account.id);
        // The stamp is now minus the age, so -10s lands ten seconds after now.
        const auto stamp = row.stamped_ago ? std::optional(clock->monotonic_now() - *row.stamped_ago) : std::nullopt;
        if (stamp) engine->set_pim_last_refresh(account.id, *stamp);
        if (row.blocked) engine->set_pim_blocked(account.id, true);
        // Requests are summed over both fakes, since any provider request counts as a refresh.
        const std::size_t requests_before = graph.requests().size() + google.requests().size();
        const std::size_t lines_before = pim_lines().size();
        events();

        run(refresh_pim_if_due(engine, account));

        EXPECT_EQ(graph.requests().size() + google.requests().size() > requests_before, row.refreshes);
        // A refresh, even a failing one, restamps to now; otherwise the seeded stamp, or none,
        // must stay as it was.
        EXPECT_EQ(engine->pim_last_refresh(account.id), row.refreshes ? std::optional(clock->monotonic_now()) : stamp);
        std::vector<std::string> expected_lines;
        for (std::string line : row.lines) {
            // Replaces every {account} placeholder, nine characters long, with the account's id.
            for (std::size_t at_place; (at_place = line.find("{account}")) != std::string::npos;) line.replace(at_place, 9, id);
            expected_lines.push_back(std::move(line));
        }
        const std::vector<std::string> lines = pim_lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end()),
                  expected_lines);
        const std::vector<core::SyncEvent> sent = events();
        // Events are only checked when no refresh is expected, where none may be sent at all.
        if (!row.refreshes) {
            EXPECT_TRUE(sent.empty());
        }
        // The due check never changes the blocked flag, in either direction.
        EXPECT_EQ(is_pim_blocked(*engine, account.id), row.blocked);
    }
}

}  // namespace
}  // namespace ombrelin::sync::test
