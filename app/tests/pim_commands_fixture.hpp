#pragma once
// The calendar and contact commands through the dispatcher's window-less entry, with the
// program's handlers, over the engine of the calendar tests: a store file, the fake Graph and
// Google servers, tokens seeded in the engine's cache, secrets in memory and the clock fixed at
// 2026-03-06T08:00:00Z (the window runs from 2026-01-05T08:00:00Z to 2027-04-10T08:00:00Z).

#include "app/dispatcher.hpp"

#include "pim_fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::app::test {

using Json = nlohmann::json;
using sync::test::at;
using sync::test::instant;

// An answer as the tests compare it: the JSON of a success, "error: <text>" for a failure.
std::string shown(const InvocationAnswer& answer);
inline std::string error(const std::string& text) { return "error: " + text; }

// One value of the "sync" channel: "pim_changed <account id>", "pim_failed <account id> <message>".
std::string changed(const store::Account& account);
std::string failed(const store::Account& account, const std::string& message);

// A provider's answer to one request.
struct Scripted {
    std::string method;
    std::string target;  // raw, from the server's root
    int status = 200;
    std::string body;
};

// "2026-03-10T09:00:00Z" for a Unix time, as the commands take instants.
std::string rfc3339(std::int64_t seconds);

// The text with every `mark` replaced by `value`.
std::string replaced(std::string text, const std::string& mark, const std::string& value);

// One member of every object of a JSON list answer, as text.
std::vector<std::string> members(const std::string& answer, const std::string& key);

class PimCommandsTest : public sync::test::PimTest {
public:
    // Public for the tables of cases, which arrange through them.
    using PimTest::engine;
    using PimTest::google;
    using PimTest::graph;
    using PimTest::pim_account;

    // The app with the program's handlers around the current engine.
    App& app();
    // The answer, waited for on the test's thread, as shown() gives it.
    std::string call(const std::string& command, const std::string& payload);

    // What the "sync" channel carried since the last look.
    std::vector<std::string> channel();
    // The requests both fakes received since the last look (Graph's first), as "METHOD target".
    std::vector<std::string> sent();
    // Answers of the provider's fake.
    void script(core::Provider provider, const std::vector<Scripted>& answers);
    // The last request a fake received.
    testing::RecordedRequest last_request(testing::FakeWebApi& fake);
    // The messages of the warning lines under mail_sync::pim so far.
    std::vector<std::string> warnings();

    // An account that signs in with a password (no calendars for it).
    store::Account password_account(core::Provider provider);
    // A cached event row: "<remote id>" at [start, end) of that kind, in a series when given.
    std::int64_t cache_event(const store::Calendar& calendar, const std::string& remote_id, std::int64_t start,
                             std::int64_t end, core::EventKind kind = core::EventKind::single,
                             std::optional<std::string> series_id = std::nullopt);
    std::int64_t cache_contact(const store::Account& account, const std::string& remote_id, const std::string& name);
    std::int64_t cache_contact(const store::Account& account, const std::string& remote_id,
                               const core::ContactFields& fields);
    std::int64_t contact_id(const store::Account& account, const std::string& remote_id);
    // The account's calendar, stored as a refresh would store it.
    store::Calendar calendar_of(const store::Account& account, const std::string& remote_id = "cal");

    // Makes the store's lock unusable, as a step that failed while holding it would.
    void poison_store();
    // Rows of the store file read over a connection of their own (also once the lock is poisoned).
    std::vector<std::string> file_rows(const std::string& sql);

    // Provider JSON of an event: the base item of the calendar tests with further members.
    static Json event_json(core::Provider provider, const std::string& id, std::int64_t start, std::int64_t end,
                           const Json& members = Json::object());
    static Json occurrence_json(core::Provider provider, const std::string& id, const std::string& master,
                                std::int64_t start, std::int64_t end, const Json& members = Json::object());

protected:
    PimCommandsTest();

private:
    std::unique_ptr<App> app_;
    std::shared_ptr<sync::SyncEngine> app_engine_;
    std::size_t graph_seen_ = 0;
    std::size_t google_seen_ = 0;
};

}  // namespace ombrelin::app::test
