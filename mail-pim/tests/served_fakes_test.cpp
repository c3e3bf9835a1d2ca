// The fakes' served mode speaks what the clients read: listings with series expanded and pages
// followed, creations answered in UTC, answers, changes and deletions that change what is served
// next, and refusals switched on and off.
#include "mail_pim/operations.hpp"

#include "pim_test_support.hpp"

#include <ombrelin_testing/run_awaitable.hpp>

namespace ombrelin::pim {
namespace {

using core::EventInput;
using core::ResponseStatus;
using test::certificates;
using test::utc;
using testing::run_awaitable;

// A timed event prints its UTC start and end, and any other event is read as all-day and prints
// its dates, so the all-day invitation served from 2026-03-03 to 2026-03-04 prints
// "2026-03-03..2026-03-04".
std::string time_text(const core::EventTime& time) {
    if (const auto* timed = std::get_if<core::EventTime::Timed>(&time.value)) {
        return core::format_utc_time(timed->start) + ".." + core::format_utc_time(timed->end);
    }
    const auto& day = std::get<core::EventTime::AllDay>(time.value);
    return core::format_date(day.start) + ".." + core::format_date(day.end);
}

// Each event as "id series time response", in the listing's order.
std::vector<std::string> listed(PimClient client, const std::string& calendar) {
    // The window covers all of 2026, so every served and created event in these tests falls inside
    // it. A failed listing records a failure with the formatted error and yields an empty list, so
    // the comparison that follows also fails instead of reading a missing value. An event outside
    // any series prints "-" in place of its series id.
    auto events = run_awaitable(list_remote_events(std::move(client), calendar, utc("2026-01-01T00:00:00Z"),
                                                   utc("2027-01-01T00:00:00Z")));
    EXPECT_TRUE(events.has_value()) << core::fmt_core_error(events.error());
    std::vector<std::string> lines;
    for (const auto& event : events.value_or(std::vector<core::RemoteEvent>{})) {
        lines.push_back(event.remote_id + " " + event.series_id.value_or("-") + " " + time_text(event.time) + " " +
                        std::string(core::json_enum_name(event.my_response)));
    }
    return lines;
}

// Berlin is on summer time (UTC+2) on that day, so 10:00–11:00 local becomes 08:00–09:00Z, which
// both create checks expect. The weekly rule with weekdays {0, 2} and a count of 3 lists on Monday
// 30 March, Wednesday 1 April and Monday 6 April in the Google test.
EventInput spring_meeting() {
    EventInput input;
    input.subject = "Planung";
    input.start = "2026-03-30T10:00";  // the day after the change to summer time
    input.end = "2026-03-30T11:00";
    input.time_zone = "Europe/Berlin";
    // One required attendee who has not answered yet, so the created event has someone to invite.
    input.attendees = {core::Attendee{std::nullopt, "ida@example.org", core::AttendeeKind::required, ResponseStatus::none}};
    core::Recurrence rule;
    rule.frequency = core::Frequency::weekly;
    rule.interval = 1;
    rule.weekdays = {0, 2};
    rule.end = core::RecurrenceCount{3};
    input.recurrence = rule;
    return input;
}

// A minimal contact that is created, then updated with a surname, in the Google test.
core::ContactFields nora() {
    core::ContactFields fields;
    fields.given_name = "Nora";
    fields.emails = {core::ContactEmail{"nora@example.org", std::nullopt}};
    return fields;
}

TEST(ServedGoogle, ListsChangesAndAnswersLikeTheProvider) {
    testing::FakeGoogle google(certificates().server);
    // The served account has the owner's address, one calendar, that calendar's events and one
    // contact. "one" has no attendees and lists as organizer. In "inv" the self attendee has
    // "needsAction", so it lists as not_responded. The rule of "ser" (every 2 days, 2 times)
    // expands to 5 and 7 March, as "ser_20260305" and "ser_20260307" with series id "ser".
    google.serve({"me@example.org",
                  {R"({"id":"primary","summary":"Privat","accessRole":"owner","primary":true})"},
                  {{"primary",
                    {R"({"id":"one","summary":"Eins","start":{"dateTime":"2026-03-02T09:00:00Z"},"end":{"dateTime":"2026-03-02T10:00:00Z"}})",
                     R"({"id":"inv","summary":"Einladung","start":{"date":"2026-03-03"},"end":{"date":"2026-03-04"},
                         "organizer":{"email":"chef@example.org"},
                         "attendees":[{"email":"chef@example.org","organizer":true,"responseStatus":"accepted"},
                                      {"email":"me@example.org","self":true,"responseStatus":"needsAction"}]})",
                     R"({"id":"ser","summary":"Serie","start":{"dateTime":"2026-03-05T08:00:00Z"},"end":{"dateTime":"2026-03-05T08:30:00Z"},
                         "recurrence":["RRULE:FREQ=DAILY;INTERVAL=2;COUNT=2"]})"}}},
                  {R"({"resourceName":"people/c9","etag":"e9","names":[{"givenName":"Ida"}]})"}});
    const PimClient client = test::google_client(google);

    // The expected lines keep the served order, with the occurrences of the series in place of the
    // series itself.
    EXPECT_EQ(listed(client, "primary"), (std::vector<std::string>{
                                             "one - 2026-03-02T09:00:00Z..2026-03-02T10:00:00Z organizer",
                                             "inv - 2026-03-03..2026-03-04 not_responded",
                                             "ser_20260305 ser 2026-03-05T08:00:00Z..2026-03-05T08:30:00Z organizer",
                                             "ser_20260307 ser 2026-03-07T08:00:00Z..2026-03-07T08:30:00Z organizer",
                                         }));

    // The fake answers the creation in UTC, and the recurrence rule makes the answer a series
    // master rather than a single event.
    const auto created = run_awaitable(create_remote_event(client, "primary", spring_meeting()));
    ASSERT_TRUE(created.has_value()) << core::fmt_core_error(created.error());
    EXPECT_EQ(time_text(created->time), "2026-03-30T08:00:00Z..2026-03-30T09:00:00Z");
    EXPECT_EQ(created->kind, core::EventKind::series_master);
    // The answer to "inv" shows as accepted in the next listing. Deleting the series id "ser"
    // removes both of its occurrences.
    ASSERT_TRUE(run_awaitable(respond_remote_event(client, "primary", "inv", ResponseStatus::accepted, "gern")).has_value());
    ASSERT_TRUE(run_awaitable(delete_remote_event(client, "primary", "ser")).has_value());
    const std::string id = created->remote_id;
    // The created series is expanded like the served one, into occurrence ids of the form
    // "<id>_<date>" that carry the new id as their series.
    EXPECT_EQ(listed(client, "primary"), (std::vector<std::string>{
                                             "one - 2026-03-02T09:00:00Z..2026-03-02T10:00:00Z organizer",
                                             "inv - 2026-03-03..2026-03-04 accepted",
                                             id + "_20260330 " + id + " 2026-03-30T08:00:00Z..2026-03-30T09:00:00Z organizer",
                                             id + "_20260401 " + id + " 2026-04-01T08:00:00Z..2026-04-01T09:00:00Z organizer",
                                             id + "_20260406 " + id + " 2026-04-06T08:00:00Z..2026-04-06T09:00:00Z organizer",
                                         }));

    // Creating Nora, updating her with a surname and deleting the served "people/c9" must leave
    // exactly Nora, now with the surname "Stein".
    auto added = run_awaitable(create_remote_contact(client, nora()));
    ASSERT_TRUE(added.has_value());
    auto fields = nora();
    fields.surname = "Stein";
    ASSERT_TRUE(run_awaitable(update_remote_contact(client, added->remote_id, fields)).has_value());
    ASSERT_TRUE(run_awaitable(delete_remote_contact(client, "people/c9")).has_value());
    const auto contacts = run_awaitable(list_remote_contacts(client));
    ASSERT_TRUE(contacts.has_value());
    ASSERT_EQ(contacts->size(), 1U);
    EXPECT_EQ((*contacts)[0].fields.surname, "Stein");

    // Only POST is refused, so creating a contact fails with an error whose first 23 characters
    // are "authentication failed: ". The listing after it still returns all five lines. accept_all
    // lifts the refusal, and the same creation succeeds again.
    google.refuse_all(403, "Request had insufficient authentication scopes.", "POST");
    EXPECT_EQ(core::fmt_core_error(run_awaitable(create_remote_contact(client, nora())).error()).substr(0, 23),
              "authentication failed: ");
    EXPECT_EQ(listed(client, "primary").size(), 5U);
    google.accept_all();
    EXPECT_TRUE(run_awaitable(create_remote_contact(client, nora())).has_value());
}

// All 260 served events fall on 1 February. The listing is only complete if the client follows the
// fake's next-page link, and exactly two calendarView requests show that it took one extra page.
TEST(ServedGraph, PagesViewsAndTakesAnswersLikeTheProvider) {
    testing::FakeGraph graph(certificates().server);
    std::vector<std::string> events;
    // Ids run from e1 to e260 in served order. The times carry seven fractional digits with the
    // time zone "UTC", and the events are not organised by the user and have no answer yet.
    for (int day = 1; day <= 260; ++day) {
        events.push_back(R"({"id":"e)" + std::to_string(day) + R"(","subject":"x","isAllDay":false,)"
                         R"("start":{"dateTime":"2026-02-01T08:00:00.0000000","timeZone":"UTC"},)"
                         R"("end":{"dateTime":"2026-02-01T09:00:00.0000000","timeZone":"UTC"},)"
                         R"("isOrganizer":false,"responseStatus":{"response":"notResponded"},)"
                         R"("organizer":{"emailAddress":{"address":"chef@example.org"}}})");
    }
    graph.serve({"me@contoso.example", {R"({"id":"cal","name":"Kalender","canEdit":true,"isDefaultCalendar":true})"},
                 {{"cal", events}}, {}});
    const PimClient client = test::graph_client(graph);

    ASSERT_EQ(listed(client, "cal").size(), 260U);
    const auto requests = graph.requests();
    const auto pages = std::count_if(requests.begin(), requests.end(),
                                     [](const auto& request) { return request.target.find("calendarView") != std::string::npos; });
    EXPECT_EQ(pages, 2);

    // e7 is the seventh served event, so its line is lines[6] in the later listing. No comment is
    // sent with the answer.
    ASSERT_TRUE(run_awaitable(respond_remote_event(client, "cal", "e7", ResponseStatus::tentative, std::nullopt)).has_value());
    auto input = spring_meeting();
    // Without the rule, the event is a single one. Its UTC time comes from the Berlin summer
    // offset as in the Google test.
    input.recurrence.reset();
    const auto created = run_awaitable(create_remote_event(client, "cal", input));
    ASSERT_TRUE(created.has_value()) << core::fmt_core_error(created.error());
    EXPECT_EQ(time_text(created->time), "2026-03-30T08:00:00Z..2026-03-30T09:00:00Z");
    EXPECT_TRUE(created->is_organizer);
    // The created event on 30 March sorts after all 260 events of 1 February, so it is the last
    // line.
    const auto lines = listed(client, "cal");
    EXPECT_EQ(lines[6], "e7 - 2026-02-01T08:00:00Z..2026-02-01T09:00:00Z tentative");
    EXPECT_EQ(lines.back(), created->remote_id + " - 2026-03-30T08:00:00Z..2026-03-30T09:00:00Z organizer");

    // With no method given, the refusal also covers the GET behind get_remote_event, which then
    // reports an authentication failure.
    graph.refuse_all(403, "Access is denied.");
    EXPECT_EQ(core::fmt_core_error(run_awaitable(get_remote_event(client, "cal", "e1")).error()).substr(0, 23),
              "authentication failed: ");
}

}  // namespace
}  // namespace ombrelin::pim
