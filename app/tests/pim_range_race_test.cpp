// A refresh that replaces an account's remembered range while the events command waits for the
// provider: the command then applies its rule to the range as the refresh left it.
#include "pim_commands_fixture.hpp"

#include <chrono>
#include <future>

namespace ombrelin::app::test {
namespace {

using core::Provider;
using namespace std::chrono_literals;

// Renders a remembered range as two UTC times, or "none" when there is none, so ranges compare as
// text and read clearly in traces.
std::string shown(const std::optional<sync::PimRange>& range) {
    if (!range) return "none";
    return core::format_utc_time(range->from) + " " + core::format_utc_time(range->to);
}

TEST_F(PimCommandsTest, AFetchWidensTheRangeARefreshReplacedMeanwhileOrLeavesIt) {
    // The refresh runs a day after the first one: its window ends 2027-04-11T08:00:00Z.
    const sync::PimRange refreshed{instant("2026-01-06T08:00:00Z"), instant("2027-04-11T08:00:00Z")};
    // after is the remembered range expected once both the held fetch and the refresh have
    // finished.
    struct Case {
        std::string name;
        sync::PimRange request;
        std::string after;
    };
    // "overlapping" starts before the refreshed end and "touching" starts exactly at it; both
    // widen to refreshed.from through the request's end. "apart" starts after a gap, so the
    // refreshed range stays as it is.
    const Case cases[] = {
        {"overlapping", {instant("2027-04-01T00:00:00Z"), instant("2027-05-01T00:00:00Z")},
         "2026-01-06T08:00:00Z 2027-05-01T00:00:00Z"},
        {"touching", {instant("2027-04-11T08:00:00Z"), instant("2027-05-01T00:00:00Z")},
         "2026-01-06T08:00:00Z 2027-05-01T00:00:00Z"},
        {"apart", {instant("2027-06-01T00:00:00Z"), instant("2027-07-01T00:00:00Z")}, shown(refreshed)},
    };
    list_calendars(Provider::microsoft, {calendar_item(Provider::microsoft, "cal", "Kalender")});
    list_events(Provider::microsoft, "cal", refreshed, {});
    list_contacts(Provider::microsoft, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first_refresh = std::chrono::sys_days(std::chrono::year(2026) / 3 / 6) + 8h;
        clock->set_utc(first_refresh);
        exec("DELETE FROM accounts");
        const store::Account account = pim_account(Provider::microsoft);
        calendar_of(account, "cal");
        // The remembered range is the fixture's window, which this request lies outside, so the
        // events command has to fetch.
        engine->set_pim_fetched_range(account.id, window);
        const std::int64_t start = c.request.from.seconds;
        list_events(Provider::microsoft, "cal", c.request, {event_item(Provider::microsoft, "late", start, start + 60)});
        const std::string held = events_target(Provider::microsoft, "cal", c.request);
        // Holds only the request for this range, so the events command stops mid-fetch while the
        // calendar, event and contact requests of the refresh pass.
        graph.server().set_arrival_hook([held](const testing::RecordedRequest& request) { return request.target == held; });
        const std::size_t before = graph.requests().size();
        app();

        // Runs on its own thread because it blocks on the held request.
        auto answer = std::async(std::launch::async, [&] {
            return call("events", R"({"start": ")" + core::format_utc_time(c.request.from) + R"(", "end": ")" +
                                      core::format_utc_time(c.request.to) + R"("})");
        });
        // Waits until the held request has arrived, so the refresh below happens strictly while
        // the fetch is outstanding.
        graph.server().wait_for_requests(before + 1);
        // One day later, the refresh computes a window a day on, which is the refreshed range.
        clock->set_utc(first_refresh + 24h);
        EXPECT_EQ(call("sync_pim", R"({"account": ")" + core::to_string(account.id) + R"("})"), "null");
        // The refresh has replaced the remembered range before the held fetch completes.
        EXPECT_EQ(shown(engine->pim_fetched_range(account.id)), shown(refreshed));

        // The hook is cleared before release, so nothing sent later is held.
        graph.server().set_arrival_hook(nullptr);
        graph.server().release_held();
        // The fetched event is answered whatever happened to the range.
        EXPECT_EQ(members(answer.get(), "remote_id"), std::vector<std::string>{"late"});
        EXPECT_EQ(shown(engine->pim_fetched_range(account.id)), c.after);
    }
}

}  // namespace
}  // namespace ombrelin::app::test
