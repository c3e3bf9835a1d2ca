/*
 * Scripts the Graph and Google fakes with provider-shaped JSON, builds the request targets those
 * fakes are keyed by, seeds and reads the store, and collects the PIM log lines for the refresh
 * tests. Each helper branches on is_graph, so microsoft takes the Graph form and every other
 * provider the Google form. The list_* helpers register pages on a fake under the same text that
 * the *_target helpers build, so a scripted answer is only served when the engine requests exactly
 * that target. The store helpers write through the store's own calls and read back through raw
 * SQL, joining columns into one string per row.
 */
#include "pim_fixture.hpp"

#include <mail_pim/ids.hpp>
#include <mail_store/pim.hpp>

#include <nlohmann/json.hpp>

namespace ombrelin::sync::test {

namespace {

using nlohmann::json;

// Only microsoft counts as Graph; gmail and custom both fall to the Google branches below.
bool is_graph(core::Provider provider) { return provider == core::Provider::microsoft; }

// Graph's wall-clock form of a UTC instant, as it answers when asked for UTC.
std::string graph_time(std::int64_t seconds) {
    std::string text = core::format_utc_time(core::UtcTime{seconds, 0});
    // Drops the last character of the formatted UTC text and appends seven zero fraction digits;
    // the zone then travels in the separate timeZone member.
    text.pop_back();
    return text + ".0000000";
}

json time_member(core::Provider provider, std::int64_t seconds) {
    // Graph pairs the wall-clock text with timeZone UTC, while Google gets one dateTime holding
    // the fully formatted instant.
    if (is_graph(provider)) return json{{"dateTime", graph_time(seconds)}, {"timeZone", "UTC"}};
    return json{{"dateTime", core::format_utc_time(core::UtcTime{seconds, 0})}};
}

json event_json(core::Provider provider, const std::string& id, std::int64_t start, std::int64_t end,
                const std::string& subject) {
    // An empty subject falls back to the id, so event_item(provider, "e1", ...) is titled e1.
    const std::string shown = subject.empty() ? id : subject;
    // The title key differs by provider: subject for Graph, summary for Google.
    json event{{"id", id}, {is_graph(provider) ? "subject" : "summary", shown}};
    event["start"] = time_member(provider, start);
    event["end"] = time_member(provider, end);
    return event;
}

}  // namespace

// Both helpers call value() on the parse result, so a malformed literal makes the test throw
// instead of going on with a wrong time.
std::int64_t at(std::string_view rfc3339) { return instant(rfc3339).seconds; }

core::UtcTime instant(std::string_view rfc3339) { return core::parse_rfc3339(rfc3339).value(); }

PimTest::PimTest() {
    // Each provider base URL points at a loopback fake and the CA file at the test CA, so the
    // engine's TLS requests reach the fakes.
    options.clock = clock;
    options.pim.graph_base = graph.base_url();
    options.pim.calendar_base = google.calendar_base_url();
    options.pim.people_base = google.people_base_url();
    options.pim.ca_file = ca.certificate();
    options.pim.total_limit = std::chrono::seconds(20);
    start_token_endpoint();
}

store::Account PimTest::pim_account(core::Provider provider, bool cache_token) {
    // Both kinds of account sign in with the same OAuth2 refresh token; only the user name differs
    // by provider.
    store::Account account = add_account(is_graph(provider) ? "bob" : "carol", auth::Secret::oauth2("refresh-token"), provider);
    if (cache_token) {
        auth::Tokens tokens;
        tokens.access_token = is_graph(provider) ? "graph-token" : "google-token";
        // Graph's token is cached under TokenKind::Graph and Google's under TokenKind::Mail; with
        // cache_token false nothing is cached, which makes a refresh ask the token endpoint, as
        // the first refresh test expects for Graph.
        engine->cache_access_token(account.id, is_graph(provider) ? TokenKind::Graph : TokenKind::Mail, tokens);
    }
    return account;
}

std::string PimTest::calendar_item(core::Provider provider, const std::string& id, const std::string& name) {
    // canEdit true, and the owner role on Google, keep these calendars apart from the
    // freeBusyReader entry that the refresh test expects to be dropped.
    if (is_graph(provider)) return json{{"id", id}, {"name", name}, {"canEdit", true}}.dump();
    return json{{"id", id}, {"summary", name}, {"accessRole", "owner"}}.dump();
}

std::string PimTest::event_item(core::Provider provider, const std::string& id, std::int64_t start, std::int64_t end,
                                const std::string& subject) {
    return event_json(provider, id, start, end, subject).dump();
}

std::string PimTest::series_master_item(core::Provider provider, const std::string& id, std::int64_t start,
                                        std::int64_t end) {
    // The empty subject makes the master's title its own id.
    json master = event_json(provider, id, start, end, "");
    if (is_graph(provider)) {
        // Graph marks a series master by type and Google by a recurrence rule; the refresh test
        // expects neither form among the cached events.
        master["type"] = "seriesMaster";
    } else {
        master["recurrence"] = json::array({"RRULE:FREQ=DAILY"});
    }
    return master.dump();
}

std::string PimTest::contact_item(core::Provider provider, const std::string& id, const std::string& given,
                                  const std::string& surname) {
    if (is_graph(provider)) return json{{"id", id}, {"givenName", given}, {"surname", surname}}.dump();
    // Google contacts are people resources: the id goes into resourceName and the names sit in a
    // one-element array.
    json names = json::array({json{{"givenName", given}, {"familyName", surname}}});
    return json{{"resourceName", id}, {"names", names}}.dump();
}

testing::FakeWebApi& PimTest::fake(core::Provider provider) {
    if (is_graph(provider)) return graph;
    return google;
}

std::string PimTest::calendars_target(core::Provider provider) const {
    // The fakes answer by target, so this text has to equal the engine's request character for
    // character, query order included.
    if (is_graph(provider)) return "/v1.0/me/calendars?$top=100&$select=id,name,hexColor,canEdit,isDefaultCalendar";
    return "/calendar/v3/users/me/calendarList?maxResults=250";
}

std::string PimTest::events_target(core::Provider provider, const std::string& calendar_id, const PimRange& range) const {
    // The id is path-encoded and the bounds formatted with the pim helpers themselves, so a test
    // only names the calendar and the range.
    const std::string calendar = pim::encode_path_id(calendar_id);
    if (is_graph(provider)) {
        return "/v1.0/me/calendars/" + calendar + "/calendarView?startDateTime=" + pim::graph_range_bound(range.from) +
               "&endDateTime=" + pim::graph_range_bound(range.to) + "&$top=250&$select=" +
               std::string(pim::graph_event_fields);
    }
    return "/calendar/v3/calendars/" + calendar + "/events?singleEvents=true&maxResults=2500&timeMin=" +
           pim::google_range_bound(range.from) + "&timeMax=" + pim::google_range_bound(range.to);
}

std::string PimTest::contacts_target(core::Provider provider) const {
    if (is_graph(provider)) return "/v1.0/me/contacts?$top=500&$select=" + std::string(pim::graph_contact_fields);
    return "/v1/people/me/connections?personFields=" + std::string(pim::people_person_fields) +
           "&pageSize=1000&sortOrder=FIRST_NAME_ASCENDING";
}

void PimTest::list_calendars(core::Provider provider, const std::vector<std::string>& items) {
    // Both fakes page two items at a time; Google also needs the name of the JSON array, items
    // here and connections for contacts.
    if (is_graph(provider)) return graph.list(calendars_target(provider), items, 2);
    google.list(calendars_target(provider), "items", items, 2);
}

void PimTest::list_events(core::Provider provider, const std::string& calendar_id, const PimRange& range,
                          const std::vector<std::string>& items) {
    if (is_graph(provider)) return graph.list(events_target(provider, calendar_id, range), items, 2);
    google.list(events_target(provider, calendar_id, range), "items", items, 2);
}

void PimTest::list_contacts(core::Provider provider, const std::vector<std::string>& items) {
    if (is_graph(provider)) return graph.list(contacts_target(provider), items, 2);
    google.list(contacts_target(provider), "connections", items, 2);
}

std::vector<store::Calendar> PimTest::stored_calendars(const store::Account& account) {
    return store::with_cache_list_calendars(engine->store(), account.id).value();
}

store::Calendar PimTest::add_calendar(const store::Account& account, const std::string& remote_id, const std::string& name) {
    // The account's current calendars are passed along with the new one, so earlier calendars are
    // handed to the sync too.
    std::vector<store::Calendar> calendars = stored_calendars(account);
    store::Calendar added;
    added.account_id = account.id;
    added.remote_id = remote_id;
    added.name = name;
    calendars.push_back(added);
    const std::vector<store::Calendar> stored = store::with_cache_sync_calendars(engine->store(), account, calendars).value();
    // The stored copy carries the store-assigned id and is found by remote id; if it is missing
    // the test is marked failed and the unsaved calendar comes back.
    for (const store::Calendar& calendar : stored) {
        if (calendar.remote_id == remote_id) return calendar;
    }
    ADD_FAILURE() << "calendar " << remote_id << " not stored";
    return added;
}

void PimTest::add_event(const store::Calendar& calendar, const std::string& remote_id, std::int64_t start,
                        std::int64_t end, std::optional<std::string> series_id) {
    core::Event event;
    event.remote_id = remote_id;
    // The subject is the remote id, so a cached_events row reads as the remote id, start, end and
    // the remote id again.
    event.subject = remote_id;
    event.series_id = std::move(series_id);
    event.time = core::EventTime{core::EventTime::Timed{core::UtcTime{start, 0}, core::UtcTime{end, 0}}};
    event.calendar_id = calendar.id;
    event.account_id = calendar.account_id;
    auto saved = store::with_cache(engine->store(), [&](store::Connection& c) { return store::save_event(c, calendar.id, event); });
    // ASSERT_TRUE inside a void helper returns only from the helper; the calling test body keeps
    // running.
    ASSERT_TRUE(saved) << core::fmt_core_error(saved.error());
}

void PimTest::add_contact(const store::Account& account, const std::string& remote_id, const std::string& name) {
    store::Contact contact;
    contact.account_id = account.id;
    contact.remote_id = remote_id;
    contact.name = name;
    contact.fields.display_name = name;
    auto saved = store::with_cache_save_pim_contact(engine->store(), account.id, contact);
    ASSERT_TRUE(saved) << core::fmt_core_error(saved.error());
}

std::vector<std::string> PimTest::cached_events(const store::Calendar& calendar) {
    // The columns are joined with spaces in SQL so each row compares as one string; the subject is
    // read from the JSON data column.
    return rows("SELECT remote_id || ' ' || start_ts || ' ' || end_ts || ' ' || json_extract(data, '$.subject') "
                "FROM pim_events WHERE calendar_id = " +
                std::to_string(calendar.id) + " ORDER BY remote_id");
}

std::vector<std::string> PimTest::cached_event_ids(const store::Account& account) {
    // Joining to pim_calendars prefixes each event with its calendar's remote id (a/e1); the
    // account id is compared as quoted text and rows sort by the joined string.
    return rows("SELECT c.remote_id || '/' || e.remote_id FROM pim_events e JOIN pim_calendars c ON c.id = e.calendar_id "
                "WHERE c.account_id = '" +
                core::to_string(account.id) + "' ORDER BY 1");
}

std::vector<std::string> PimTest::cached_contacts(const store::Account& account) {
    return rows("SELECT remote_id || ' ' || name FROM pim_contacts WHERE account_id = '" + core::to_string(account.id) +
                "' ORDER BY 1");
}

std::vector<std::string> PimTest::pim_lines() {
    std::vector<std::string> lines;
    // Keeps only records of the PIM log target and renders each as level, message and then every
    // field as name=value, in recorded order.
    for (const core::KeptLogRecord& record : log.records()) {
        if (record.target != pim_log_target) continue;
        std::string line = std::string(core::to_string(record.level)) + " " + record.message;
        for (const core::LogField& field : record.fields) line += " " + field.name + "=" + field.value;
        lines.push_back(std::move(line));
    }
    return lines;
}

Done PimTest::fetch(const store::Account& account, const store::Calendar& calendar, const PimRange& range) {
    return run(fetch_event_range(engine, client_for(account), calendar, range.from, range.to));
}

pim::PimClient PimTest::client_for(const store::Account& account) {
    // A failed provider check is reported non-fatally, after which value() on the failed result
    // throws out of the test.
    auto client = run(pim_provider_check(engine, account));
    EXPECT_TRUE(client) << core::fmt_core_error(client.error());
    return std::move(client).value();
}

}  // namespace ombrelin::sync::test
