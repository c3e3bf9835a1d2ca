// The events command over a cache that one refresh filled: one Graph account with one calendar
// of 5,000 events over the sync window (about 11 a day: timed, all-day and occurrences, each as
// large as the bridge JSON benchmark's events), fetched by one sync_pim from the loopback fake
// Graph. Then, with start-up's allocator thresholds, measured through the dispatcher from the
// call until the JSON answer is complete: the month view's six weeks and one week, and a range
// without events; beside them, in the same run, the store query alone and writing the month's
// answer alone. The fake must see no request while the views are answered. The store query's
// plan is printed first.
//
//   ./dev bench pim_commands_bench [iterations]

#include "stopwatch.hpp"

#include "app/allocator.hpp"
#include "app/app_commands.hpp"
#include "app/dispatcher.hpp"
#include "app_bridge/record_writers.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_core/json_writer.hpp>
#include <mail_pim/operations.hpp>
#include <mail_store/access.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/runtime.hpp>

#include <ombrelin_testing/fake_web_apis.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ombrelin;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// Seconds in a day.
constexpr std::int64_t day = 86400;
constexpr std::size_t event_count = 5000;
// The clock stands at 2026-03-06T08:00:00Z: the window runs from 2026-01-05T08:00:00Z to
// 2027-04-10T08:00:00Z.
constexpr std::int64_t now = 1772784000;
// The window spans from 60 days (5,184,000 seconds) before now to 400 days (34,560,000 seconds)
// after it: 39,744,000 seconds in all.
constexpr std::int64_t window_from = now - 5'184'000;
constexpr std::int64_t window_to = now + 34'560'000;
// No event lies in these ten days, so a view inside them answers nothing.
constexpr std::int64_t gap_from = 1780272000;  // 2026-06-01T00:00:00Z
// Ten days long; its start is a whole multiple of day, so rounding an all-day event down to its
// day cannot move it into the gap.
constexpr std::int64_t gap_to = gap_from + 10 * day;

// Nothing catches these exceptions, so any failure ends the program instead of printing results.
void fail(const std::string& what) { throw std::runtime_error(what); }

// Drops the last character of the formatted time, the zone suffix, and appends seven fractional
// digits; the zone goes in the separate timeZone field, which the events set to UTC.
std::string graph_wall_clock(std::int64_t seconds) {
    std::string text = core::format_utc_time(core::UtcTime{seconds, 0});
    text.pop_back();
    return text + ".0000000";
}

// A person in Graph's shape: the name and address wrapped in an emailAddress object.
json person(const std::string& name, const std::string& address) {
    return {{"emailAddress", {{"name", name}, {"address", address}}}};
}

// About as much text as an event of the bridge JSON benchmark: subject, place, two lines of
// body, the organizer and two attendees. Every tenth is all-day, every third an occurrence.
std::string graph_event(std::size_t n, std::int64_t start) {
    // n = 0, 10, 20 and so on are all-day; n = 0, 3, 6 and so on are occurrences; n = 0 and n = 30
    // are both.
    const bool all_day = n % 10 == 0;
    const bool occurrence = n % 3 == 0;
    // An all-day event starts at the start rounded down to a multiple of day and lasts one day; a
    // timed one lasts 1800 seconds from its start.
    const std::int64_t begin = all_day ? start - start % day : start;
    const std::int64_t end = all_day ? begin + day : start + 1800;
    json attendees = json::array();
    for (int a = 1; a <= 2; ++a) {
        json attendee = person("Teilnehmerin " + std::to_string(a), "person" + std::to_string(a) + "@example.org");
        attendee["type"] = "required";
        attendee["status"] = {{"response", "accepted"}};
        attendees.push_back(std::move(attendee));
    }
    json event{
        {"id", "AAMkAGI2TG93AAA=" + std::to_string(n)},
        {"subject", "Abstimmung über die Änderungen im Projekt Nummer " + std::to_string(n)},
        {"start", {{"dateTime", graph_wall_clock(begin)}, {"timeZone", "UTC"}}},
        {"end", {{"dateTime", graph_wall_clock(end)}, {"timeZone", "UTC"}}},
        {"isAllDay", all_day},
        {"location", {{"displayName", "Besprechungsraum Süd"}}},
        {"body", {{"contentType", "text"}, {"content", "Bitte die überarbeitete Fassung vorher lesen.\nViele Grüße"}}},
        {"organizer", person("Teilnehmerin 0", "person0@example.org")},
        {"attendees", std::move(attendees)},
        {"responseStatus", {{"response", "accepted"}}},
        {"isReminderOn", true},
        {"reminderMinutesBeforeStart", 15},
        {"showAs", "busy"},
        {"type", occurrence ? "occurrence" : "singleInstance"},
    };
    // Occurrences are spread over seven series masters, chosen by n % 7.
    if (occurrence) event["seriesMasterId"] = "AAMkAGI2TG93AAA=series" + std::to_string(n % 7);
    return event.dump();
}

// 5,000 events spread evenly over the window, leaving out the gap and a day on either side.
std::vector<std::string> window_events() {
    // The skip covers the gap plus a day on either side: 12 days, 1,036,800 seconds. The step
    // spreads 5,000 starts over the rest of the window less two days: (39,744,000 - 1,036,800 -
    // 172,800) / 5,000 = 7706 seconds, about 11 events a day.
    const std::int64_t skipped = gap_to - gap_from + 2 * day;
    const std::int64_t step = (window_to - window_from - skipped - 2 * day) / static_cast<std::int64_t>(event_count);
    std::vector<std::string> events;
    for (std::size_t n = 0; n < event_count; ++n) {
        std::int64_t start = window_from + 3600 + static_cast<std::int64_t>(n) * step;
        // Once a start reaches a day before the gap, it and every later start move up by the skip,
        // so starts jump from before gap_from - day to gap_to + day or later. Even a one-day event
        // therefore stays clear of the gap, and the last start, window_from + 39,562,694, still
        // lies inside the window.
        if (start >= gap_from - day) start += skipped;
        events.push_back(graph_event(n, start));
    }
    return events;
}

// The events command's argument: the range's start and end as formatted UTC times.
std::string range_payload(std::int64_t from, std::int64_t to) {
    return R"({"start": ")" + core::format_utc_time(core::UtcTime{from, 0}) + R"(", "end": ")" +
           core::format_utc_time(core::UtcTime{to, 0}) + R"("})";
}

struct Answered {
    double micros = 0;
    // Measured for the whole process, so it includes the time the main thread spends waiting.
    double cpu_micros = 0;  // of the whole process: the runtime's threads do the work
    std::size_t bytes = 0;
};

// Process CPU time spent since the given reading, in microseconds.
double cpu_since(std::chrono::nanoseconds start) { return Micros(bench::process_cpu() - start).count(); }

// From the call to the reply (a task replies on a runtime thread).
Answered timed_call(app::App& app, const std::string& command, const std::string& payload) {
    std::mutex mutex;
    std::condition_variable replied;
    std::optional<Clock::time_point> at;
    std::size_t bytes = 0;
    const auto cpu = bench::process_cpu();
    const auto start = Clock::now();
    app::invoke_command(app, app::Invocation{command, payload, [&](app::InvocationAnswer answer) {
                                                 const auto now_at = Clock::now();
                                                 if (!answer) fail(command + ": " + answer.error());
                                                 std::lock_guard lock(mutex);
                                                 // The size is stored before the stamp, both under
                                                 // the mutex, so the waiting thread sees both once
                                                 // `at` is set.
                                                 bytes = answer->size();
                                                 at = now_at;
                                                 replied.notify_one();
                                             }});
    std::unique_lock lock(mutex);
    replied.wait(lock, [&] { return at.has_value(); });
    return {Micros(*at - start).count(), cpu_since(cpu), bytes};
}

// The loopback Graph, the store file, the engine and the app around it, filled by one refresh.
class World {
public:
    // The constructor body runs after every member exists, so it first registers the fake's
    // listings (a calendar list, the window's events and no contacts), then builds the engine
    // against the fake, stores a Microsoft account, caches a Graph token for it and finally runs
    // one refresh through the dispatcher.
    World() {
        const std::string calendars = "/v1.0/me/calendars?$top=100&$select=id,name,hexColor,canEdit,isDefaultCalendar";
        graph.list(calendars, {R"({"id": "cal", "name": "Kalender", "canEdit": true, "isDefaultCalendar": true})"}, 100);
        // The path is built from window_from and window_to with pim's own range and field helpers,
        // so it matches the window around the manual clock's now.
        graph.list("/v1.0/me/calendars/cal/calendarView?startDateTime=" +
                       pim::graph_range_bound(core::UtcTime{window_from, 0}) +
                       "&endDateTime=" + pim::graph_range_bound(core::UtcTime{window_to, 0}) +
                       "&$top=250&$select=" + std::string(pim::graph_event_fields),
                   window_events(), 250);
        graph.list("/v1.0/me/contacts?$top=500&$select=" + std::string(pim::graph_contact_fields), {}, 500);

        sync::EngineOptions options;
        options.executor = runtime.executor();
        // The UTC clock is fixed at now, so the window that the refresh fetches is the same on
        // every run.
        options.clock = std::make_shared<sync::ManualClock>(sync::Clock::Monotonic(std::chrono::hours(1000)),
                                                           sync::Clock::Utc(std::chrono::seconds(now)));
        options.pim.graph_base = graph.base_url();
        // The engine checks the fake's certificate against the test CA that issued it.
        options.pim.ca_file = ca.certificate();
        auto connection = store::open_store(dir / "ombrelin.db");
        if (!connection) fail(store::display_text(connection.error()));
        auto secrets = std::make_shared<auth::SecretStore>(std::make_shared<auth::MemorySecretBackend>());
        engine = sync::new_sync_engine(std::move(*connection), secrets, options);

        store::Account account;
        account.id = core::new_id();
        account.provider = core::Provider::microsoft;
        account.auth = core::AuthKind::o_auth2;
        account.address = core::Address{std::nullopt, "bob@example.org"};
        account.username = "bob@example.org";
        if (!store::with_cache(engine->store(), [&](store::Connection& c) { return store::upsert_account(c, account); })) {
            fail("the account cannot be stored");
        }
        // With an access token already cached for Graph, the refresh needs no sign-in.
        auth::Tokens tokens;
        tokens.access_token = "graph-token";
        tokens.expires_in = 86400;
        engine->cache_access_token(account.id, sync::TokenKind::Graph, tokens);

        auto state = std::make_shared<app::AppState>();
        state->engine = engine;
        app.manage(std::move(state));
        // The refresh is timed like a view but is not counted in the samples; it only fills the
        // cache.
        const Answered refreshed = timed_call(app, "sync_pim", "{}");
        std::printf("sync_pim of 5,000 events over the loopback fake: %.0f ms\n", refreshed.micros / 1000);
    }

    // Stops the runtime's threads before any member is destroyed.
    ~World() { runtime.stop(); }

    std::size_t requests() { return graph.requests().size(); }

    // Declaration order is needed: the CA writes into dir, the fake takes a certificate from the
    // CA, and the app takes the runtime's executor.
    testing::TempDir dir{"ombrelin-pim-commands-bench"};
    testing::TestCa ca{dir.path()};
    testing::FakeGraph graph{ca.issue()};
    sync::Runtime runtime{4};
    std::shared_ptr<sync::SyncEngine> engine;
    app::App app{app::app_command_handlers(), runtime.executor()};
};

// Collects the SQL text of each statement that runs; the set keeps each text once however often it
// runs.
int trace_statement(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql != nullptr) static_cast<std::set<std::string>*>(context)->insert(sql);
    return 0;
}

// The plan of the statement that the range query runs.
void print_plan(const store::SharedStore& shared, std::int64_t from, std::int64_t to) {
    // Holds the store for the whole function, so no other work uses the connection while tracing
    // is on.
    auto held = shared.hold();
    store::Connection& connection = held->connection();
    std::set<std::string> statements;
    sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_STMT, trace_statement, &statements);
    if (!store::events_in_range(connection, core::UtcTime{from, 0}, core::UtcTime{to, 0}, std::nullopt)) fail("query");
    // Tracing is switched off before the EXPLAIN statements are prepared and stepped, so they do
    // not join the set.
    sqlite3_trace_v2(connection.handle(), 0, nullptr, nullptr);
    for (const std::string& sql : statements) {
        std::printf("%s\n", sql.c_str());
        auto plan = connection.prepare("EXPLAIN QUERY PLAN " + sql);
        if (!plan) fail("no plan");
        for (;;) {
            auto stepped = plan->step();
            if (!stepped || !*stepped) break;
            store::Row row(*plan);
            // Column 3 of EXPLAIN QUERY PLAN is the readable step description.
            std::printf("  %s\n", row.text(3).c_str());
        }
    }
}

// Wall and CPU times of each kind of step.
struct Samples {
    std::map<std::string, std::vector<double>> wall;
    std::map<std::string, std::vector<double>> cpu;
    void add(const std::string& kind, double wall_micros, double cpu_micros) {
        wall[kind].push_back(wall_micros);
        cpu[kind].push_back(cpu_micros);
    }
    // Sorts in place on every call and picks the value at share x (n - 1), rounded down: with 300
    // samples, p50 is index 149 and p99 is index 296.
    static double at(std::vector<double>& values, double share) {
        std::sort(values.begin(), values.end());
        return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
    }
    double wall_at(const std::string& kind, double share) { return at(wall.at(kind), share); }
    double cpu_at(const std::string& kind, double share) { return at(cpu.at(kind), share); }
};

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 300;
    // Set before the world is built, so the refresh and every measured call run with start-up's
    // thresholds.
    app::configure_allocator();
    std::printf("pim_commands_bench: %d iterations (load average %s)\n", iterations, bench::load_average().c_str());
    World world;

    // The month view: six weeks from Monday 2026-03-30; a week from Monday 2026-04-06; a day in
    // the gap.
    const std::int64_t month_from = 1774828800;
    // Six weeks from the month's start; the week starts seven days later; the empty range is one
    // day starting three days into the gap.
    const std::int64_t month_to = month_from + 42 * day;
    const std::int64_t week_from = month_from + 7 * day;
    const std::int64_t week_to = week_from + 7 * day;
    const std::int64_t empty_from = gap_from + 3 * day;
    const std::string month = range_payload(month_from, month_to);
    const std::string week = range_payload(week_from, week_to);
    const std::string empty = range_payload(empty_from, empty_from + day);
    // Printed before the loop, so the traced query is not among the samples.
    print_plan(world.engine->store(), month_from, month_to);

    // Any request the fake receives from here on means a view went to the network; the exit status
    // reports it.
    const std::size_t requests_before = world.requests();
    Samples samples;
    std::map<std::string, std::size_t> sizes;
    std::size_t month_events = 0;
    for (int i = 0; i < iterations; ++i) {
        for (const auto& [kind, payload] : {std::pair{"events, six weeks", &month}, std::pair{"events, one week", &week},
                                            std::pair{"events, empty range", &empty}}) {
            const Answered answered = timed_call(world.app, "events", *payload);
            samples.add(kind, answered.micros, answered.cpu_micros);
            // Only the last answer's size per kind is kept, used for printing and for the check
            // below.
            sizes[kind] = answered.bytes;
        }

        // The store query alone over the same six weeks; its time stops before the error check.
        auto cpu = bench::process_cpu();
        auto start = Clock::now();
        auto rows = store::with_cache_events_in_range(world.engine->store(), core::UtcTime{month_from, 0},
                                                      core::UtcTime{month_to, 0});
        samples.add("six weeks, query alone", Micros(Clock::now() - start).count(), cpu_since(cpu));
        if (!rows) fail(core::fmt_core_error(rows.error()));
        month_events = rows->size();
        cpu = bench::process_cpu();
        start = Clock::now();
        {
            // The string is freed inside the timed span, as the dispatcher's answer is; a size
            // different from the dispatched six-week answer stops the run.
            const std::string text = core::write_json(*rows);
            if (text.size() != sizes["events, six weeks"]) fail("the answer written alone differs");
        }
        samples.add("six weeks, writing alone", Micros(Clock::now() - start).count(), cpu_since(cpu));
    }
    const std::size_t requests_after = world.requests();

    std::printf("six weeks: %zu events\n", month_events);
    // Kinds print in the map's alphabetical order; only dispatched kinds have a recorded size, so
    // only they print the answer's bytes.
    for (const auto& [kind, values] : samples.wall) {
        const auto size = sizes.find(kind);
        std::printf("  %-26s p50 %8.1f us   p99 %8.1f us   CPU p50 %8.1f us", kind.c_str(), samples.wall_at(kind, 0.5),
                    samples.wall_at(kind, 0.99), samples.cpu_at(kind, 0.5));
        if (size != sizes.end()) std::printf("   answer %zu bytes", size->second);
        std::printf("\n");
    }
    const double month_p50 = samples.wall_at("events, six weeks", 0.5);
    // The sum of the two medians, e.g. a 1.8 ms query and 1.2 ms of writing give 3.0 ms, which
    // allows the dispatched six weeks up to 3.9 ms.
    const double parts_p50 = samples.wall_at("six weeks, query alone", 0.5) + samples.wall_at("six weeks, writing alone", 0.5);
    std::printf("goal: six weeks under 5 ms at p50: %s (%.2f ms)\n", month_p50 < 5000 ? "met" : "missed", month_p50 / 1000);
    std::printf("goal: six weeks within 1.3 x (query + writing) at p50: %s (%.2f)\n",
                month_p50 <= 1.3 * parts_p50 ? "met" : "missed", month_p50 / parts_p50);
    std::printf("requests at the fake while the views were answered: %zu\n", requests_after - requests_before);
    std::printf("load average after: %s\n", bench::load_average().c_str());
    // Exits with status 1 if the fake saw any request while the views were answered, whatever the
    // goals showed.
    return requests_after == requests_before ? 0 : 1;
}
