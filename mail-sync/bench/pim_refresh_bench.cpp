// The calendar and contact refresh of one Microsoft and one Google account against the loopback
// fakes of Graph and Google (TLS with a test CA), into real store files. Each account has three
// calendars of 5,000 events in the window (timed, all-day and occurrences; about 2 KB each with
// body lines, three attendees and a meeting link) and 10,000 contacts (about 0.7 KB each). The
// fakes' pages are rendered once, before anything is timed. Per account:
//   - refresh_pim into an empty store, and again into the filled store;
//   - the wire's share: the same pages fetched through core's HTTPS transfer alone;
//   - the conversion alone of the saved page texts (UTF-8 check, JSON tree, reader), in MB/s;
//   - the three store steps alone (calendars, the events of three calendars, contacts);
//   - the peak heap of a refresh into an empty store.
//   ./dev bench pim_refresh_bench
#include "../tests/block_on.hpp"
#include "allocation_peak.hpp"
#include "stopwatch.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_core/http_client.hpp>
#include <mail_core/json_reader.hpp>
#include <mail_core/remote_event.hpp>
#include <mail_core/unicode.hpp>
#include <mail_pim/google_events.hpp>
#include <mail_pim/google_people.hpp>
#include <mail_pim/graph_contacts.hpp>
#include <mail_pim/graph_events.hpp>
#include <mail_pim/lenient_json.hpp>
#include <mail_pim/operations.hpp>
#include <mail_store/access.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/pim.hpp>
#include <mail_sync/runtime.hpp>

#include <ombrelin_testing/fake_web_apis.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>

namespace {

namespace asio = boost::asio;
using namespace ombrelin;
using nlohmann::json;
using Done = std::expected<void, core::CoreError>;
using sync::test::block_on;
using bench::Lap;
using bench::load_average;
using bench::Stopwatch;

// Each account holds 3 × 5,000 = 15,000 events and 10,000 contacts.
constexpr std::size_t calendars_per_account = 3;
constexpr std::size_t events_per_calendar = 5000;
constexpr std::size_t contacts_per_account = 10000;
// The providers' page sizes as the client asks for them.
constexpr std::size_t graph_event_page = 250;
constexpr std::size_t graph_contact_page = 500;
// With these sizes, a calendar is 20 Graph pages or 2 Google pages, and the contacts are 20 Graph
// pages or 10 People pages. Every count divides evenly, as the URL loops in script require: they
// count size / page size pages, so a partial last page would be left out.
constexpr std::size_t google_event_page = 2500;
constexpr std::size_t people_page = 1000;

// Seconds per day. This snaps all-day events to midnight UTC and keeps the first and last events a
// day inside the window.
const std::int64_t day = 86400;

// Turns a failed core result into an exception that names the step, so an error stops the run
// instead of being timed as a success.
void check(const Done& done, const std::string& what) {
    if (!done) throw std::runtime_error(what + ": " + core::fmt_core_error(done.error()));
}

// ---- The accounts' data, as each provider writes it ----

// Body lines of about `length` bytes, whole sentences.
std::string text_of(std::size_t length, std::size_t seed) {
    // The sentences are cycled starting at the seed, so neighbouring events get differently
    // ordered bodies.
    static const std::array<std::string_view, 5> sentences{
        "Bitte denkt an die Unterlagen für die Quartalsplanung und die Zahlen aus dem Vertrieb.",
        "Wir sprechen außerdem über die offenen Punkte aus der letzten Runde.",
        "Die Agenda liegt im gemeinsamen Ordner, Ergänzungen bitte bis Donnerstag.",
        "Themen: Urlaubsplanung, Budget, Einstellungen und die nächsten Meilensteine.",
        "Viele Grüße und bis dann!",
    };
    std::string text;
    // Whole sentences, each followed by CRLF, are appended until the length is reached or passed.
    // The text can therefore run past `length` by up to one sentence.
    for (std::size_t i = seed; text.size() < length; ++i) {
        text += sentences[i % sentences.size()];
        text += "\r\n";
    }
    return text;
}

std::string utc_text(std::int64_t seconds) { return core::format_utc_time(core::UtcTime{seconds, 0}); }

// Drops the last character of core's UTC text and appends seven zero fractional digits.
// graph_event pairs this wall-clock form with a separate "UTC" timeZone field.
std::string graph_wall_clock(std::int64_t seconds) {
    std::string text = utc_text(seconds);
    text.pop_back();
    return text + ".0000000";
}

// The fixed middle makes ids as long as real provider ids. Prefix and number keep them distinct
// per event, contact or series.
std::string long_id(std::string_view prefix, std::size_t n) {
    std::string id(prefix);
    id += "AAMkAGI2TG93AAAuAAAAAAAiQ8W967B7TKBjgx9rVEURAQAiIsqMbYjsT5e-T7KzowPTAAAYNKJzAAA";
    id += std::to_string(n);
    return id;
}

// What kind of event the n-th is: mostly timed, every fifth all-day, every seventh an occurrence.
enum class Shape { timed, all_day, occurrence };
// The fifth-test runs first, so n = 35 is all-day, not an occurrence. n = 0 is all-day, and n = 7
// and n = 14 are occurrences.
Shape shape_of(std::size_t n) {
    if (n % 5 == 0) return Shape::all_day;
    if (n % 7 == 0) return Shape::occurrence;
    return Shape::timed;
}

// Three attendees: the first has accepted and the third is optional. Names repeat across events
// through n % 50 + a.
json attendees_graph(std::size_t n) {
    json list = json::array();
    for (std::size_t a = 0; a < 3; ++a) {
        list.push_back({{"type", a == 2 ? "optional" : "required"},
                        {"status", {{"response", a == 0 ? "accepted" : "none"}, {"time", "2026-01-01T10:00:00Z"}}},
                        {"emailAddress", {{"name", "Teilnehmer " + std::to_string(n % 50 + a)},
                                          {"address", "teilnehmer" + std::to_string(n % 50 + a) + "@example.com"}}}});
    }
    return list;
}

std::string graph_event(std::size_t n, std::int64_t start) {
    const Shape shape = shape_of(n);
    const bool all_day = shape == Shape::all_day;
    // An all-day event starts at its UTC midnight and lasts one day. For example, start 1,000,000
    // gives begin 950,400 and end 1,036,800. A timed event lasts one hour from start.
    const std::int64_t begin = all_day ? start - start % day : start;
    const std::int64_t end = all_day ? begin + day : start + 3600;
    json event{
        {"@odata.etag", "W/\"DwAAABYAAAAiIsqMbYjsT5e/T7KzowPTAAAYNKJz\""},
        {"id", long_id("g", n)},
        {"subject", "Projektbesprechung " + std::to_string(n) + " – Quartalsplanung"},
        {"start", {{"dateTime", graph_wall_clock(begin)}, {"timeZone", "UTC"}}},
        {"end", {{"dateTime", graph_wall_clock(end)}, {"timeZone", "UTC"}}},
        {"isAllDay", all_day},
        {"location", {{"displayName", "Raum 4.12, Hauptgebäude"}, {"locationType", "default"}}},
        {"body", {{"contentType", "text"}, {"content", text_of(450, n)}}},
        {"organizer", {{"emailAddress", {{"name", "Anna Berg"}, {"address", "anna.berg@example.com"}}}}},
        {"isOrganizer", n % 3 == 0},
        {"attendees", attendees_graph(n)},
        {"responseStatus", {{"response", "accepted"}, {"time", "2026-01-01T10:00:00Z"}}},
        {"isCancelled", false},
        {"onlineMeeting", {{"joinUrl", "https://teams.example.com/l/meetup-join/19%3ameeting_" + long_id("m", n) +
                                           "%40thread.v2/0?context=%7b%22Tid%22%3a%22abc%22%7d"}}},
        {"onlineMeetingUrl", nullptr},
        {"isReminderOn", true},
        {"reminderMinutesBeforeStart", 15},
        {"showAs", "busy"},
        {"type", shape == Shape::occurrence ? "occurrence" : "singleInstance"},
        {"seriesMasterId", shape == Shape::occurrence ? json(long_id("s", n % 11)) : json(nullptr)},
        {"recurrence", nullptr},
    };
    // Each event is rendered to compact JSON text once. The fake builds its pages from these
    // strings.
    return event.dump();
}

// Occurrence ids are built from one of 11 series numbers and the start seconds. recurringEventId
// carries the same series number, and every other shape gets a long id.
std::string google_event(std::size_t n, std::int64_t start) {
    const Shape shape = shape_of(n);
    json event{
        {"kind", "calendar#event"},
        {"etag", "\"3391823641816000\""},
        {"id", shape == Shape::occurrence ? "s" + std::to_string(n % 11) + "_" + std::to_string(start) : long_id("e", n)},
        {"status", "confirmed"},
        {"htmlLink", "https://www.google.com/calendar/event?eid=" + long_id("h", n)},
        {"created", "2025-11-02T09:00:00.000Z"},
        {"updated", "2025-11-02T09:00:00.000Z"},
        {"summary", "Projektbesprechung " + std::to_string(n) + " – Quartalsplanung"},
        {"description", text_of(450, n)},
        {"location", "Raum 4.12, Hauptgebäude"},
        {"creator", {{"email", "anna.berg@example.com"}}},
        {"organizer", {{"email", "anna.berg@example.com"}, {"displayName", "Anna Berg"}}},
        {"iCalUID", long_id("i", n) + "@google.com"},
        {"sequence", 0},
        {"hangoutLink", "https://meet.google.com/abc-defg-hij"},
        {"conferenceData",
         {{"entryPoints", json::array({{{"entryPointType", "video"}, {"uri", "https://meet.google.com/abc-defg-hij"},
                                        {"label", "meet.google.com/abc-defg-hij"}}})},
          {"conferenceSolution", {{"key", {{"type", "hangoutsMeet"}}}, {"name", "Google Meet"}}},
          {"conferenceId", "abc-defg-hij"}}},
        {"reminders", {{"useDefault", false}, {"overrides", json::array({{{"method", "popup"}, {"minutes", 10}}})}}},
        {"eventType", "default"},
    };
    if (shape == Shape::all_day) {
        const std::int64_t begin = start - start % day;
        // Date-only values take the first ten characters of core's UTC text, its date part.
        event["start"] = {{"date", utc_text(begin).substr(0, 10)}};
        event["end"] = {{"date", utc_text(begin + day).substr(0, 10)}};
    } else {
        event["start"] = {{"dateTime", utc_text(start)}, {"timeZone", "Europe/Berlin"}};
        event["end"] = {{"dateTime", utc_text(start + 3600)}, {"timeZone", "Europe/Berlin"}};
    }
    if (shape == Shape::occurrence) event["recurringEventId"] = "s" + std::to_string(n % 11);
    json attendees = json::array();
    for (std::size_t a = 0; a < 3; ++a) {
        json attendee{{"email", "teilnehmer" + std::to_string(n % 50 + a) + "@example.com"},
                      {"displayName", "Teilnehmer " + std::to_string(n % 50 + a)},
                      {"responseStatus", a == 0 ? "accepted" : "needsAction"}};
        // Only the second attendee is marked as the account's own entry.
        if (a == 1) attendee["self"] = true;
        attendees.push_back(std::move(attendee));
    }
    event["attendees"] = std::move(attendees);
    return event.dump();
}

// Each contact has two mail addresses and three phone numbers. The numbers are offset by n, so
// they differ between contacts.
std::string graph_contact(std::size_t n) {
    const std::string name = "Kontakt" + std::to_string(n);
    return json{{"@odata.etag", "W/\"EQAAABYAAAAiIsqMbYjsT5e/T7KzowPTAAAYNKJz\""},
                {"id", long_id("c", n)},
                {"displayName", "Berta " + name},
                {"givenName", "Berta"},
                {"surname", name},
                {"emailAddresses", json::array({{{"name", "Berta " + name}, {"address", "berta." + name + "@example.com"}},
                                                {{"name", "Berta privat"}, {"address", name + "@mail.example.org"}}})},
                {"mobilePhone", "+49 170 " + std::to_string(1000000 + n)},
                {"businessPhones", json::array({"+49 30 " + std::to_string(2000000 + n)})},
                {"homePhones", json::array({"+49 30 " + std::to_string(3000000 + n)})},
                {"companyName", "Beispiel GmbH & Co. KG"},
                {"jobTitle", "Leiterin Einkauf"},
                {"birthday", "1980-05-17T11:59:00Z"},
                {"personalNotes", "Kennt man aus dem Projekt Nord."}}
        .dump();
}

std::string people_contact(std::size_t n) {
    const std::string name = "Kontakt" + std::to_string(n);
    const json source{{"primary", true}, {"source", {{"type", "CONTACT"}, {"id", "c" + std::to_string(n)}}}};
    json phones = json::array();
    // Three typed numbers per person, each formed from its prefix and 1,000,000 + n.
    for (const auto& [type, prefix] : {std::pair{"mobile", "+49 170 "}, {"work", "+49 30 2"}, {"home", "+49 30 3"}}) {
        phones.push_back({{"value", prefix + std::to_string(1000000 + n)}, {"type", type}});
    }
    return json{{"resourceName", "people/c" + std::to_string(n)},
                {"etag", "%EgcBAj0DBy4aBAECBQciDFhMN0ZKZ2t3PQ=="},
                {"names", json::array({{{"metadata", source},
                                        {"displayName", "Berta " + name},
                                        {"familyName", name},
                                        {"givenName", "Berta"}}})},
                {"emailAddresses", json::array({{{"value", "berta." + name + "@example.com"}, {"type", "work"}},
                                                {{"value", name + "@mail.example.org"}, {"type", "home"}}})},
                {"phoneNumbers", phones},
                {"organizations", json::array({{{"name", "Beispiel GmbH & Co. KG"}, {"title", "Leiterin Einkauf"}}})},
                {"birthdays", json::array({{{"date", {{"year", 1980}, {"month", 5}, {"day", 17}}}}})}}
        .dump();
}

// ---- The fakes and the engines ----

// The engine's UTC now; the window runs 60 days back and 400 ahead.
const sync::Clock::Utc now = sync::Clock::Utc(std::chrono::sys_days(std::chrono::year(2026) / 3 / 6));

// The name doubles as the key in saved_pages and as the kind that a conversion benchmark asks for.
// All calendars of one provider share a name.
struct Listing {
    std::string name;
    // The URLs are kept in page order, the order in which fetch_pages walks them.
    std::vector<std::string> urls;  // every page, full addresses
};

struct AccountSetup {
    core::Provider provider;
    std::string token;
    std::vector<Listing> event_listings;  // per calendar
    Listing contacts;
    // Filled once by save_pages. Since the calendar listings share a name, the Graph event pages
    // of all three calendars (60) land in one vector.
    std::map<std::string, std::vector<std::string>> saved_pages;  // by kind, filled by the raw fetch
};

// Spreads a calendar's events evenly over the window, one day in from each end. With the 460-day
// window noted above, span is 458 days = 39,571,200 s, and the step is 39,571,200 / 5,000 = 7,914
// s after integer division. n runs on across calendars so ids never repeat.
std::vector<std::string> events_of(core::Provider provider, std::size_t calendar, const sync::PimRange& window) {
    std::vector<std::string> events;
    events.reserve(events_per_calendar);
    const std::int64_t span = window.to.seconds - window.from.seconds - 2 * day;
    for (std::size_t i = 0; i < events_per_calendar; ++i) {
        const std::size_t n = calendar * events_per_calendar + i;
        const std::int64_t start = window.from.seconds + day + span / static_cast<std::int64_t>(events_per_calendar) *
                                                                  static_cast<std::int64_t>(i);
        events.push_back(provider == core::Provider::microsoft ? graph_event(n, start) : google_event(n, start));
    }
    return events;
}

// Built once through fixture(). The members are constructed in declaration order, so the CA uses
// the temp dir, and both fakes hold certificates from that CA before the constructor body points
// the PIM settings at them.
struct Bench {
    Bench() {
        settings.graph_base = graph.base_url();
        settings.calendar_base = google.calendar_base_url();
        settings.people_base = google.people_base_url();
        settings.ca_file = ca.certificate();
        // The clock is fixed at `now`, so every engine computes the same window and asks for the
        // URLs that script registers.
        clock = std::make_shared<sync::ManualClock>(sync::Clock::Monotonic(std::chrono::hours(1000)), now);
        // A throwaway engine exists only so that pim_window can derive the window with these
        // settings and this clock.
        auto probe = open_engine(dir / "probe.db");
        window = sync::pim_window(*probe);
        script(microsoft);
        script(gmail);
    }

    // Removes the file first, so every engine starts on a fresh store. Secrets live in memory
    // only.
    std::shared_ptr<sync::SyncEngine> open_engine(const std::filesystem::path& file) {
        std::filesystem::remove(file);
        auto connection = store::open_store(file);
        if (!connection) throw std::runtime_error("store: " + store::display_text(connection.error()));
        sync::EngineOptions options;
        options.executor = runtime.executor();
        options.clock = clock;
        options.pim = settings;
        auto secrets = std::make_shared<auth::SecretStore>(std::make_shared<auth::MemorySecretBackend>());
        return sync::new_sync_engine(std::move(*connection), secrets, options);
    }

    // A fresh store file with the account, its token cached.
    std::pair<std::shared_ptr<sync::SyncEngine>, store::Account> open_account(const AccountSetup& setup,
                                                                              const std::string& file) {
        // Each call makes a new account id. Reusing a file name replaces the earlier store.
        auto engine = open_engine(dir / file);
        store::Account account;
        account.id = core::new_id();
        account.provider = setup.provider;
        account.auth = core::AuthKind::o_auth2;
        account.address = core::Address{std::nullopt, "anna@example.com"};
        account.username = "anna@example.com";
        account.imap = core::ServerConfig{"localhost", 993, core::Security::tls};
        account.smtp = account.imap;
        if (!store::with_cache(engine->store(), [&](store::Connection& c) { return store::upsert_account(c, account); })) {
            throw std::runtime_error("account not stored");
        }
        auth::Tokens tokens;
        tokens.access_token = setup.token;
        // Microsoft accounts get the token as a Graph token, and Google accounts as a Mail token.
        engine->cache_access_token(account.id, setup.provider == core::Provider::microsoft ? sync::TokenKind::Graph
                                                                                            : sync::TokenKind::Mail,
                                   tokens);
        return {engine, account};
    }

    // Registers one account's calendar list, each calendar's event listing and its contacts on the
    // matching fake, and records the full page URLs. Targets are built from pim's own range bounds
    // and field lists.
    void script(AccountSetup& setup) {
        const bool on_graph = setup.provider == core::Provider::microsoft;
        std::vector<std::string> calendars;
        for (std::size_t c = 0; c < calendars_per_account; ++c) {
            const std::string id = "calendar-" + std::to_string(c);
            calendars.push_back(on_graph ? json{{"id", id}, {"name", "Kalender " + std::to_string(c)}, {"canEdit", true}}.dump()
                                         : json{{"id", id}, {"summary", "Kalender " + std::to_string(c)},
                                                {"accessRole", "owner"}}.dump());
            const std::vector<std::string> events = events_of(setup.provider, c, window);
            Listing listing{on_graph ? "Graph events" : "Google events", {}};
            if (on_graph) {
                const std::string target = "/v1.0/me/calendars/" + id + "/calendarView?startDateTime=" +
                                           pim::graph_range_bound(window.from) + "&endDateTime=" +
                                           pim::graph_range_bound(window.to) + "&$top=250&$select=" +
                                           std::string(pim::graph_event_fields);
                graph.list(target, events, graph_event_page);
                // Pages are numbered from 1. With 5,000 events and pages of 250, this records
                // pages 1 to 20.
                for (std::size_t p = 1; p <= events.size() / graph_event_page; ++p) listing.urls.push_back(graph.page_url(target, p));
            } else {
                const std::string target = "/calendar/v3/calendars/" + id +
                                           "/events?singleEvents=true&maxResults=2500&timeMin=" +
                                           pim::google_range_bound(window.from) + "&timeMax=" +
                                           pim::google_range_bound(window.to);
                google.list(target, "items", events, google_event_page);
                for (std::size_t p = 1; p <= events.size() / google_event_page; ++p) {
                    listing.urls.push_back(google.origin() + google.page_target(target, p));
                }
            }
            setup.event_listings.push_back(std::move(listing));
        }
        std::vector<std::string> contacts;
        contacts.reserve(contacts_per_account);
        for (std::size_t n = 0; n < contacts_per_account; ++n) contacts.push_back(on_graph ? graph_contact(n) : people_contact(n));
        if (on_graph) {
            // The three calendars fit in a single page of 100. Their list is not recorded in any
            // Listing, so raw fetches and conversions leave it out.
            graph.list("/v1.0/me/calendars?$top=100&$select=id,name,hexColor,canEdit,isDefaultCalendar", calendars, 100);
            const std::string target = "/v1.0/me/contacts?$top=500&$select=" + std::string(pim::graph_contact_fields);
            graph.list(target, contacts, graph_contact_page);
            setup.contacts.name = "Graph contacts";
            for (std::size_t p = 1; p <= contacts.size() / graph_contact_page; ++p) setup.contacts.urls.push_back(graph.page_url(target, p));
        } else {
            google.list("/calendar/v3/users/me/calendarList?maxResults=250", "items", calendars, 250);
            const std::string target = "/v1/people/me/connections?personFields=" + std::string(pim::people_person_fields) +
                                       "&pageSize=1000&sortOrder=FIRST_NAME_ASCENDING";
            google.list(target, "connections", contacts, people_page);
            setup.contacts.name = "People contacts";
            for (std::size_t p = 1; p <= contacts.size() / people_page; ++p) {
                setup.contacts.urls.push_back(google.origin() + google.page_target(target, p));
            }
        }
    }

    testing::TempDir dir{"ombrelin-pim-bench"};
    testing::TestCa ca{dir.path()};
    testing::FakeGraph graph{ca.issue()};
    testing::FakeGoogle google{ca.issue()};
    sync::Runtime runtime{4};
    pim::PimSettings settings;
    std::shared_ptr<sync::ManualClock> clock;
    sync::PimRange window;
    AccountSetup microsoft{core::Provider::microsoft, "graph-token", {}, {}, {}};
    AccountSetup gmail{core::Provider::gmail, "google-token", {}, {}, {}};
};

// A function-local static, built on the first call and shared by every benchmark. main calls it
// before any timing.
Bench& fixture() {
    static Bench instance;
    return instance;
}

AccountSetup& setup_of(core::Provider provider) {
    return provider == core::Provider::microsoft ? fixture().microsoft : fixture().gmail;
}

std::string label(core::Provider provider) { return provider == core::Provider::microsoft ? "graph" : "google"; }

// Keyed by step and provider name. summary prints only the keys that the benchmarks which ran have
// filled.
std::map<std::string, double> results;  // for the summary: ms, or MB/s for conversions

double seconds_of(std::chrono::steady_clock::duration time) { return std::chrono::duration<double>(time).count(); }

// ---- Refresh ----

double ms(std::chrono::nanoseconds time) { return std::chrono::duration<double, std::milli>(time).count(); }

// Keeps the mean wall time for the summary and reports the mean CPU time of the process (the
// fake's share included).
void record(benchmark::State& state, const std::string& name, Lap total) {
    // Totals are kept over all iterations and divided here, giving a per-refresh mean.
    const auto iterations = static_cast<double>(state.iterations());
    results[name] = ms(total.wall) / iterations;
    results[name + " cpu"] = ms(total.cpu) / iterations;
    state.counters["process_cpu_ms"] = ms(total.cpu) / iterations;
}

// In the filled case, one untimed refresh fills the store, and every timed iteration refreshes the
// same engine again. In the empty case, each iteration first opens a fresh store and account with
// timing paused.
void refresh(benchmark::State& state, core::Provider provider, bool filled) {
    Bench& b = fixture();
    auto [engine, account] = b.open_account(setup_of(provider), "refresh-" + label(provider) + ".db");
    if (filled) check(block_on(b.runtime.executor(), sync::refresh_pim(engine, account.id)), "first refresh");
    Lap total;
    for (auto _ : state) {
        if (!filled) {
            state.PauseTiming();
            std::tie(engine, account) = b.open_account(setup_of(provider), "refresh-" + label(provider) + ".db");
            state.ResumeTiming();
        }
        const Stopwatch watch;
        check(block_on(b.runtime.executor(), sync::refresh_pim(engine, account.id)), "refresh");
        const Lap lap = watch.lap();
        // Required because the benchmark is registered with UseManualTime. Only the refresh call
        // itself counts toward the reported time.
        state.SetIterationTime(std::chrono::duration<double>(lap.wall).count());
        total += lap;
    }
    record(state, "refresh " + label(provider) + (filled ? " filled" : " empty"), total);
}

// ---- The wire alone ----

asio::awaitable<std::size_t> fetch_pages(std::vector<std::string> urls, std::string token, std::filesystem::path ca_file,
                                         std::vector<std::string>* saved) {
    auto connections = core::HttpConnections::create();
    if (!connections) throw std::runtime_error("connections: " + connections.error());
    std::size_t bytes = 0;
    for (const std::string& url : urls) {
        core::HttpRequest request;
        request.url = url;
        request.headers.push_back("Authorization: Bearer " + token);
        request.ca_file = ca_file;
        request.connections = *connections;
        auto reply = co_await core::http_transfer(std::move(request));
        if (!reply || reply->status != 200) throw std::runtime_error("raw fetch of " + url + " failed");
        bytes += reply->body.size();
        if (saved != nullptr) saved->push_back(std::move(reply->body));
    }
    co_return bytes;
}

// Every calendar's event pages in order, then the contact pages.
std::vector<std::string> all_urls(const AccountSetup& setup) {
    std::vector<std::string> urls;
    for (const Listing& listing : setup.event_listings) urls.insert(urls.end(), listing.urls.begin(), listing.urls.end());
    urls.insert(urls.end(), setup.contacts.urls.begin(), setup.contacts.urls.end());
    return urls;
}

void raw_fetch(benchmark::State& state, core::Provider provider) {
    Bench& b = fixture();
    const AccountSetup& setup = setup_of(provider);
    std::size_t bytes = 0;
    Lap total;
    for (auto _ : state) {
        const Stopwatch watch;
        bytes = block_on(b.runtime.executor(), fetch_pages(all_urls(setup), setup.token, b.settings.ca_file, nullptr));
        total += watch.lap();
    }
    // The byte count of the last iteration stands for all of them, since every iteration fetches
    // the same pages.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    record(state, "raw fetch " + label(provider), total);
}

// Saves every page text of each kind once (untimed), for the conversions.
void save_pages(AccountSetup& setup) {
    // Fetches only once per account. Later calls find the map filled and return at once.
    if (!setup.saved_pages.empty()) return;
    Bench& b = fixture();
    for (const Listing& listing : setup.event_listings) {
        block_on(b.runtime.executor(), fetch_pages(listing.urls, setup.token, b.settings.ca_file, &setup.saved_pages[listing.name]));
    }
    block_on(b.runtime.executor(), fetch_pages(setup.contacts.urls, setup.token, b.settings.ca_file,
                                               &setup.saved_pages[setup.contacts.name]));
}

// ---- Conversion alone ----

// What the client does with a page, in its parts: the UTF-8 check, the tree, the reader over
// each item, and freeing the tree.
struct ConversionTimes {
    double decode = 0;
    double tree = 0;
    double reader = 0;
    double total = 0;
};

template <class Reader>
void convert(const std::string& page, std::string_view item_key, Reader reader, ConversionTimes& times) {
    const auto begin = std::chrono::steady_clock::now();
    {
        auto start = begin;
        // Valid pages are copied unchanged. Others are repaired into a new valid string before
        // parsing.
        std::string text = core::is_valid_utf8(page) ? page : core::to_valid_utf8(page);
        auto lap = std::chrono::steady_clock::now();
        times.decode += seconds_of(lap - start);
        start = lap;
        auto root = core::parse_json_tree(text);
        // A page whose tree fails to parse or fails the end check throws.
        if (!root || !core::check_json_end(text, *root)) throw std::runtime_error("page unreadable");
        lap = std::chrono::steady_clock::now();
        times.tree += seconds_of(lap - start);
        start = lap;
        // A missing or non-array item member yields no records rather than an error.
        if (const auto* items = pim::json_array(pim::json_member(&*root, item_key))) {
            for (const core::JsonNode& item : *items) {
                auto record = reader(item);
                // Keeps the compiler from dropping the reader's result, and with it the work being
                // measured.
                benchmark::DoNotOptimize(record);
            }
        }
        times.reader += seconds_of(std::chrono::steady_clock::now() - start);
    }
    times.total += seconds_of(std::chrono::steady_clock::now() - begin);
}

template <class Reader>
void conversion(benchmark::State& state, core::Provider provider, std::string kind, std::string_view item_key,
                Reader reader) {
    AccountSetup& setup = setup_of(provider);
    save_pages(setup);
    // at() throws if the kind names no saved listing. The kinds must match the Listing names set
    // in script.
    const std::vector<std::string>& pages = setup.saved_pages.at(kind);
    std::size_t bytes = 0;
    for (const std::string& page : pages) bytes += page.size();
    ConversionTimes times;
    for (auto _ : state) {
        for (const std::string& page : pages) convert(page, item_key, reader, times);
    }
    const auto n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    // Throughput is bytes per pass × passes / total seconds / 10^6. For example, 30 MB over 5
    // passes in 2 s gives 75 MB/s.
    results["conversion " + kind] = static_cast<double>(bytes) * n / times.total / 1e6;
    state.counters["decode_ms"] = times.decode / n * 1000;
    state.counters["tree_ms"] = times.tree / n * 1000;
    state.counters["reader_ms"] = times.reader / n * 1000;
    state.counters["free_ms"] = (times.total - times.decode - times.tree - times.reader) / n * 1000;
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / static_cast<double>(pages.size());
}

// ---- The store steps alone ----

struct StoreInput {
    std::vector<store::Calendar> calendars;
    std::vector<std::vector<core::RemoteEvent>> events;  // per calendar
    std::vector<store::Contact> contacts;
};

// Runs the client's list calls once and turns the results into store rows. Store steps then time
// only the writes.
asio::awaitable<StoreInput> provider_records(pim::PimClient client, sync::PimRange window, core::AccountId account) {
    StoreInput input;
    auto calendars = co_await pim::list_remote_calendars(client);
    if (!calendars) throw std::runtime_error("calendars");
    input.calendars = sync::calendar_rows(*calendars, account);
    for (const pim::RemoteCalendar& calendar : *calendars) {
        auto events = co_await pim::list_remote_events(client, calendar.remote_id, window.from, window.to);
        if (!events) throw std::runtime_error("events");
        input.events.push_back(std::move(*events));
    }
    auto contacts = co_await pim::list_remote_contacts(client);
    if (!contacts) throw std::runtime_error("contacts");
    input.contacts = sync::contact_rows(std::move(*contacts), account);
    co_return input;
}

// One engine serves all iterations, so from the second iteration on each step replaces rows
// already stored.
void store_steps(benchmark::State& state, core::Provider provider) {
    Bench& b = fixture();
    auto [engine, account] = b.open_account(setup_of(provider), "steps-" + label(provider) + ".db");
    // The provider check yields the PIM client that provider_records uses to fetch the records
    // once before timing.
    auto client = block_on(b.runtime.executor(), sync::pim_provider_check(engine, account));
    if (!client) throw std::runtime_error("client");
    const StoreInput input = block_on(b.runtime.executor(), provider_records(*client, b.window, account.id));
    double calendars_s = 0;
    double events_s = 0;
    double contacts_s = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto stored = store::with_cache_sync_calendars(engine->store(), account, input.calendars);
        if (!stored) throw std::runtime_error("sync calendars");
        calendars_s += seconds_of(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        // The c-th stored calendar is paired with the c-th fetched event list.
        // with_cache_sync_calendars must therefore return calendars in the order of
        // input.calendars.
        for (std::size_t c = 0; c < stored->size(); ++c) {
            const store::Calendar& calendar = (*stored)[c];
            std::vector<core::Event> rows;
            for (const core::RemoteEvent& event : input.events.at(c)) {
                // Series masters are skipped. Only the other events become rows.
                if (event.kind != core::EventKind::series_master) rows.push_back(core::into_event(event, calendar.id, account.id));
            }
            check(store::with_cache_replace_events_in_window(engine->store(), calendar, b.window.from, b.window.to, rows),
                  "replace events");
        }
        events_s += seconds_of(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        check(store::with_cache_replace_pim_contacts(engine->store(), account, input.contacts), "replace contacts");
        contacts_s += seconds_of(std::chrono::steady_clock::now() - start);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["calendars_ms"] = calendars_s / n * 1000;
    state.counters["events_ms"] = events_s / n * 1000;
    state.counters["contacts_ms"] = contacts_s / n * 1000;
    results["store steps " + label(provider)] = (calendars_s + events_s + contacts_s) / n * 1000;
}

// ---- Peak heap ----

void refresh_peak_heap(benchmark::State& state, core::Provider provider) {
    Bench& b = fixture();
    // Each iteration opens a fresh store untimed. peak_allocation measures the heap peak of the
    // refresh alone. The lambda captures copies of the account id and the engine.
    for (auto _ : state) {
        state.PauseTiming();
        auto [engine, account] = b.open_account(setup_of(provider), "peak-" + label(provider) + ".db");
        state.ResumeTiming();
        const std::size_t peak = bench::peak_allocation([&, id = account.id, e = engine] {
            check(block_on(b.runtime.executor(), sync::refresh_pim(e, id)), "refresh");
        });
        // Bytes are shown in MiB: 8,388,608 bytes is 8.0 MiB.
        state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
        results["peak heap " + label(provider)] = static_cast<double>(peak) / (1024.0 * 1024.0);
    }
}

// Page sizes are printed only for saved kinds, which exist only if a conversion ran. Every other
// line appears only when its result key was recorded.
void summary() {
    std::cout << "load average after: " << load_average() << "\n";
    for (const core::Provider provider : {core::Provider::microsoft, core::Provider::gmail}) {
        const std::string name = label(provider);
        const AccountSetup& setup = setup_of(provider);
        for (const auto& [kind, pages] : setup.saved_pages) {
            std::size_t bytes = 0;
            for (const std::string& page : pages) bytes += page.size();
            std::printf("%s: %zu pages, %.0f bytes per page, %.1f MB\n", kind.c_str(), pages.size(),
                        static_cast<double>(bytes) / static_cast<double>(pages.size()), static_cast<double>(bytes) / 1e6);
        }
        for (const char* variant : {" empty", " filled"}) {
            const std::string key = "refresh " + name + variant;
            if (results.contains(key)) {
                std::printf("%s: %.0f ms, process CPU %.0f ms (goal < 1000 ms)\n", key.c_str(), results[key],
                            results[key + " cpu"]);
            }
        }
        if (results.contains("raw fetch " + name)) {
            std::printf("raw fetch %s: %.0f ms, process CPU %.0f ms\n", name.c_str(), results["raw fetch " + name],
                        results["raw fetch " + name + " cpu"]);
        }
        if (results.contains("store steps " + name)) std::printf("store steps %s: %.0f ms\n", name.c_str(), results["store steps " + name]);
        if (results.contains("peak heap " + name)) std::printf("peak heap of a refresh (%s): %.1f MiB\n", name.c_str(), results["peak heap " + name]);
    }
    for (const auto& [key, value] : results) {
        if (key.starts_with("conversion ")) std::printf("%s: %.0f MB/s (goal > 50 MB/s)\n", key.c_str(), value);
    }
}

}  // namespace

// The fixture is built before registration so that page rendering stays outside every timing.
// Initialize comes after registration so its command-line filter can select among the registered
// benchmarks. The summary is printed after Shutdown.
int main(int argc, char** argv) {
    std::cout << "load average before: " << load_average() << std::endl;
    fixture();  // the fakes' pages are rendered before anything is timed
    for (const core::Provider provider : {core::Provider::microsoft, core::Provider::gmail}) {
        const std::string name = label(provider);
        // Each provider gets the same five benchmarks. Refreshes use manual time so that store
        // setup stays out of the result.
        benchmark::RegisterBenchmark(("refresh_empty_store/" + name).c_str(), refresh, provider, false)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("refresh_filled_store/" + name).c_str(), refresh, provider, true)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("raw_fetch/" + name).c_str(), raw_fetch, provider)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("store_steps/" + name).c_str(), store_steps, provider)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        // Runs a single iteration, since each iteration measures the peak of one whole refresh.
        benchmark::RegisterBenchmark(("refresh_peak_heap/" + name).c_str(), refresh_peak_heap, provider)->Iterations(1);
    }
    // The conversion benchmarks pass the item member each provider puts its entries under: "value"
    // for Graph, "items" for Calendar and "connections" for People.
    benchmark::RegisterBenchmark("conversion/graph_events", [](benchmark::State& state) {
        conversion(state, core::Provider::microsoft, "Graph events", "value", pim::graph_event_from_json);
    })->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("conversion/google_events", [](benchmark::State& state) {
        conversion(state, core::Provider::gmail, "Google events", "items", pim::google_event_from_json);
    })->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("conversion/graph_contacts", [](benchmark::State& state) {
        conversion(state, core::Provider::microsoft, "Graph contacts", "value", pim::graph_contact_from_json);
    })->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("conversion/people_contacts", [](benchmark::State& state) {
        conversion(state, core::Provider::gmail, "People contacts", "connections", pim::google_person_from_json);
    })->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
