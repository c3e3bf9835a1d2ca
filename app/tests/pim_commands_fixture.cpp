/*
 * Implements the shared helpers and PimCommandsTest members used by the calendar and contact
 * command tests. Commands run through an App that is built lazily around the fixture's current
 * engine, and shown() flattens each answer to text. The sync channel, the requests the Graph and
 * Google fakes received and the pim warning lines are turned into comparable strings. Per-fake
 * cursors make each sent() call yield only requests that are new since the last call. Arrange
 * helpers write events and contacts straight into the store's cache and build provider event JSON.
 */
#include "pim_commands_fixture.hpp"

#include "app/app_commands.hpp"

#include "store_fixture.hpp"

#include <mail_store/migrate.hpp>

#include <stdexcept>
#include <utility>

namespace ombrelin::app::test {

namespace {

// Only Microsoft accounts get Graph shapes; every other provider gets the Google shapes in
// occurrence_json.
bool is_graph(core::Provider provider) { return provider == core::Provider::microsoft; }

std::string account_text(const store::Account& account) { return core::to_string(account.id); }

// Appends "METHOD target" for each request from index seen onward, then moves seen to the end, so
// the next call starts after these.
void collect(std::vector<std::string>& lines, const std::vector<testing::RecordedRequest>& requests,
             std::size_t& seen) {
    for (std::size_t i = seen; i < requests.size(); ++i) lines.push_back(requests[i].method + " " + requests[i].target);
    seen = requests.size();
}

}  // namespace

// A success yields its JSON text and a failure yields "error: <text>" through error().
std::string shown(const InvocationAnswer& answer) { return answer ? *answer : error(answer.error()); }

std::string changed(const store::Account& account) { return "pim_changed " + account_text(account); }

std::string failed(const store::Account& account, const std::string& message) {
    return "pim_failed " + account_text(account) + " " + message;
}

// The nanoseconds are zero, so the text carries whole seconds only.
std::string rfc3339(std::int64_t seconds) { return core::format_utc_time(core::UtcTime{seconds, 0}); }

std::string replaced(std::string text, const std::string& mark, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains the mark is not
    // replaced again. Replacing "c1" with "c1-neu" goes on searching six characters after the
    // match, past the new text.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
    }
    return text;
}

std::vector<std::string> members(const std::string& answer, const std::string& key) {
    std::vector<std::string> values;
    // Parsing without exceptions turns bad text into a discarded value. That value is not an
    // array, so the failure is reported and the list comes back empty.
    const Json list = Json::parse(answer, nullptr, false);
    if (!list.is_array()) {
        ADD_FAILURE() << "not a list: " << answer;
        return values;
    }
    for (const Json& item : list) {
        const Json& value = item.at(key);
        // Strings are taken without quotes, and other values are dumped, so 7 becomes "7" and null
        // becomes "null".
        values.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
    return values;
}

PimCommandsTest::PimCommandsTest() = default;

App& PimCommandsTest::app() {
    // A test that builds the engine again gets an app around the new one.
    if (!app_ || app_engine_ != engine) {
        app_ = std::make_unique<App>(app_command_handlers(), runtime.executor());
        auto state = std::make_shared<AppState>();
        state->engine = engine;
        app_->manage(std::move(state));
        app_engine_ = engine;
    }
    return *app_;
}

std::string PimCommandsTest::call(const std::string& command, const std::string& payload) {
    return shown(call_command(app(), command, payload));
}

std::vector<std::string> PimCommandsTest::channel() {
    std::vector<std::string> lines;
    // Each change and failure line carries the account id, and any other event is shown by its
    // type name only.
    for (const core::SyncEvent& event : events()) {
        if (const auto* change = std::get_if<core::sync_event::PimChanged>(&event)) {
            lines.push_back("pim_changed " + core::to_string(change->account));
        } else if (const auto* failure = std::get_if<core::sync_event::PimFailed>(&event)) {
            lines.push_back("pim_failed " + core::to_string(failure->account) + " " + failure->message);
        } else {
            lines.emplace_back(core::sync_event_type(event));
        }
    }
    return lines;
}

std::vector<std::string> PimCommandsTest::sent() {
    std::vector<std::string> lines;
    // All Graph lines come before all Google lines, whatever order the requests arrived in.
    collect(lines, graph.requests(), graph_seen_);
    collect(lines, google.requests(), google_seen_);
    return lines;
}

void PimCommandsTest::script(core::Provider provider, const std::vector<Scripted>& answers) {
    for (const Scripted& answer : answers) fake(provider).answer(answer.method, answer.target, answer.status, answer.body);
}

testing::RecordedRequest PimCommandsTest::last_request(testing::FakeWebApi& fake) {
    const auto requests = fake.requests();
    // Records a test failure and returns an empty request instead of reading past an empty list.
    if (requests.empty()) {
        ADD_FAILURE() << "no request arrived";
        return {};
    }
    return requests.back();
}

std::vector<std::string> PimCommandsTest::warnings() {
    std::vector<std::string> lines;
    for (const core::KeptLogRecord& record : log.records()) {
        // Keeps only warn-level records whose target is the pim log target.
        if (record.target == sync::pim_log_target && record.level == core::LogLevel::warn) lines.push_back(record.message);
    }
    return lines;
}

store::Account PimCommandsTest::password_account(core::Provider provider) {
    return add_account("dora", auth::Secret::password("geheim"), provider);
}

std::int64_t PimCommandsTest::cache_event(const store::Calendar& calendar, const std::string& remote_id,
                                          std::int64_t start, std::int64_t end, core::EventKind kind,
                                          std::optional<std::string> series_id) {
    core::Event event;
    event.calendar_id = calendar.id;
    event.account_id = calendar.account_id;
    event.remote_id = remote_id;
    // The subject repeats the remote id, so rows are easy to tell apart in the tests.
    event.subject = remote_id;
    event.kind = kind;
    event.series_id = std::move(series_id);
    event.time = core::EventTime{core::EventTime::Timed{core::UtcTime{start, 0}, core::UtcTime{end, 0}}};
    auto saved =
        store::with_cache(engine->store(), [&](store::Connection& c) { return store::save_event(c, calendar.id, event); });
    EXPECT_TRUE(saved) << core::fmt_core_error(saved.error());
    // After a failed save the failure is already recorded, and 0 is returned as the id.
    return saved.value_or(0);
}

std::int64_t PimCommandsTest::cache_contact(const store::Account& account, const std::string& remote_id,
                                            const std::string& name) {
    core::ContactFields fields;
    fields.display_name = name;
    return cache_contact(account, remote_id, fields);
}

std::int64_t PimCommandsTest::cache_contact(const store::Account& account, const std::string& remote_id,
                                            const core::ContactFields& fields) {
    store::Contact contact;
    contact.account_id = account.id;
    contact.remote_id = remote_id;
    contact.fields = fields;
    auto saved = store::with_cache_save_pim_contact(engine->store(), account.id, contact);
    EXPECT_TRUE(saved) << core::fmt_core_error(saved.error());
    return saved.value_or(0);
}

std::int64_t PimCommandsTest::contact_id(const store::Account& account, const std::string& remote_id) {
    // The id is read through count(), which returns the query's single value. The account text and
    // remote id become quoted SQL literals.
    return count("SELECT id FROM pim_contacts WHERE account_id = '" + account_text(account) + "' AND remote_id = '" +
                 remote_id + "'");
}

store::Calendar PimCommandsTest::calendar_of(const store::Account& account, const std::string& remote_id) {
    return add_calendar(account, remote_id, "Kalender " + remote_id);
}

void PimCommandsTest::poison_store() {
    try {
        // The throw happens while the hold is alive. The exception is caught right here, so only
        // the store's state is affected and the test carries on.
        auto held = engine->store().hold();
        throw std::runtime_error("a step failed while it held the store");
    } catch (const std::runtime_error&) {
    }
}

std::vector<std::string> PimCommandsTest::file_rows(const std::string& sql) {
    // A fresh connection to the same file, independent of the engine's lock.
    store::Connection connection = store::test::open_or_fail(dir / "ombrelin.db");
    return store::test::query_rows(connection, sql);
}

Json PimCommandsTest::event_json(core::Provider provider, const std::string& id, std::int64_t start, std::int64_t end,
                                 const Json& members) {
    Json event = Json::parse(event_item(provider, id, start, end));
    // update() overwrites top-level members of the same name, so the caller's members win over the
    // base item.
    event.update(members);
    return event;
}

Json PimCommandsTest::occurrence_json(core::Provider provider, const std::string& id, const std::string& master,
                                      std::int64_t start, std::int64_t end, const Json& members) {
    // Graph marks an occurrence with a type and seriesMasterId, Google with recurringEventId. The
    // caller's members are merged after these and can override them.
    Json series = is_graph(provider) ? Json{{"type", "occurrence"}, {"seriesMasterId", master}}
                                     : Json{{"recurringEventId", master}};
    series.update(members);
    return event_json(provider, id, start, end, series);
}

}  // namespace ombrelin::app::test
