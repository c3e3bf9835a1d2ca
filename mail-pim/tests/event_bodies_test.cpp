/*
 * Tests how an EventInput becomes a JSON request body for Graph through graph_event_body and for
 * Google Calendar through google_event_body. It also tests the helpers they rely on:
 * parse_input_time, valid_weekdays, windows_time_zone and google_recurrence_rule. Both body
 * functions take the input, an optional Recurrence and an optional series start date. Each returns
 * either the complete body string or a CoreError. Times are parsed and compared before anything is
 * written, so an unreadable or inverted time yields the same refusal from both writers. Bodies are
 * compared as whole strings, which makes member order part of what the tests hold fixed.
 */
#include "mail_pim/event_times.hpp"
#include "mail_pim/google_event_body.hpp"
#include "mail_pim/graph_event_body.hpp"

#include "pim_test_support.hpp"

#include <limits>

namespace ombrelin::pim {
namespace {

using core::Attendee;
using core::AttendeeKind;
using core::CalendarDate;
using core::CoreError;
using core::EventInput;
using core::Frequency;
using core::Recurrence;
using core::RecurrenceCount;
using core::RecurrenceNever;
using core::RecurrenceUntil;
using core::ResponseStatus;
using core::ShowAs;

using Body = std::expected<std::string, CoreError>;

// Its texts carry padding, so each writer's trimming shows. The three attendees cover a missing
// name, a padded name with a padded address, and a blank address.
EventInput timed_input(std::string start, std::string end) {
    EventInput input;
    input.subject = " Planung ";
    input.start = std::move(start);
    input.end = std::move(end);
    input.time_zone = "Europe/Berlin";
    input.location = " Raum 1 ";
    input.body = " Text\n";
    input.attendees = {Attendee{std::nullopt, " a@example.com ", AttendeeKind::optional, ResponseStatus::accepted},
                       Attendee{" Bea ", "b@example.com", AttendeeKind::required, ResponseStatus::none},
                       Attendee{"Raum", "  ", AttendeeKind::resource, ResponseStatus::declined}};
    input.reminder_minutes = 15;
    input.show_as = ShowAs::working_elsewhere;
    return input;
}

// A blank subject, no attendees and no reminder, so the writers' defaults appear in the output.
EventInput all_day_input(std::string start, std::string end) {
    EventInput input;
    input.subject = "  ";
    input.start = std::move(start);
    input.end = std::move(end);
    input.all_day = true;
    input.show_as = ShowAs::free;
    return input;
}

// The text is quoted between „ and “; the tests require the parser's message to match this byte
// for byte.
CoreError unreadable(std::string_view text) { return CoreError::invalid_input("ungültige Zeit „" + std::string(text) + "“"); }
const CoreError end_before_start = CoreError::invalid_input("Das Ende muss nach dem Beginn liegen.");
const CoreError out_of_range = CoreError::invalid_input("Zeitpunkt außerhalb des unterstützten Bereichs");

// Timed input accepts YYYY-MM-DDTHH:MM with optional :SS, but refuses fractions, a zone letter, a
// date alone or an empty text. All-day input reads only the first ten bytes as a date. A trailing
// time or junk is therefore ignored, while a short date, a date cut inside a character, or month
// 13 is refused.
TEST(InputTimes, AreReadInTheirFormsAndRefusedWithTheirText) {
    struct Row {
        std::string_view text;
        bool all_day;
        std::optional<core::LocalDateTime> time;
    };
    // The second member counts seconds after midnight: 9·3600 + 30·60 = 34200.
    const core::LocalDateTime half_past_nine{{2024, 5, 1}, 9 * 3600 + 30 * 60, 0};
    const core::LocalDateTime may_first{{2024, 5, 1}, 0, 0};
    for (const Row& row : {Row{"2024-05-01T09:30", false, half_past_nine}, Row{"2024-05-01T09:30:00", false, half_past_nine},
                           Row{"2024-05-01T09:30:00.000", false, std::nullopt}, Row{"2024-05-01T09:30Z", false, std::nullopt},
                           Row{"2024-05-01", false, std::nullopt}, Row{"", false, std::nullopt},
                           Row{"2024-05-01", true, may_first}, Row{"2024-05-01T10:00", true, may_first},
                           Row{"2024-05-01junk", true, may_first}, Row{"2024-5-1", true, std::nullopt},
                           Row{"2024-05-1\xC3\xA4", true, std::nullopt}, Row{"2024-13-01", true, std::nullopt}}) {
        const auto parsed = parse_input_time(row.text, row.all_day);
        if (row.time) {
            EXPECT_EQ(parsed, *row.time) << row.text;
        } else {
            EXPECT_EQ(parsed, std::unexpected(unreadable(row.text))) << row.text;
        }
    }
    // A text of a megabyte is quoted by its first 200 bytes.
    const std::string long_text = "2024-05-01T09:30" + std::string(1 << 20, '0');
    const auto parsed = parse_input_time(long_text, false);
    // EXPECT_TRUE keeps gtest from printing the two megabyte-sized values when they differ. The
    // quoted text is cut to 200 bytes and followed by U+2026.
    EXPECT_TRUE(parsed == std::unexpected(unreadable(long_text.substr(0, 200) + "\u2026")));
    // Values above 6 are removed. The remaining values keep their order and their duplicates.
    EXPECT_EQ(valid_weekdays({9, 2, 2, 0, 6, 7}), (std::vector<std::uint8_t>{2, 2, 0, 6}));
}

// Subject and location are trimmed; the body text is not. Times gain seconds, and Europe/Berlin
// becomes its Windows zone name. An attendee without a name is given its address as its name. "
// Bea " is kept untrimmed. The blank address is written as "" but the attendee stays. In the
// all-day body, times sit at midnight with an empty zone, and no reminder writes isReminderOn
// false with 0 minutes.
TEST(EventBodies, GraphBodiesInTheOrderOfTheirMembers) {
    EXPECT_EQ(graph_event_body(timed_input("2024-05-01T09:30", "2024-05-01T10:00:00"), std::nullopt, std::nullopt),
              Body(R"({"subject":"Planung","start":{"dateTime":"2024-05-01T09:30:00","timeZone":"W. Europe Standard Time"},)"
                   R"("end":{"dateTime":"2024-05-01T10:00:00","timeZone":"W. Europe Standard Time"},"isAllDay":false,)"
                   R"("location":{"displayName":"Raum 1"},"body":{"contentType":"text","content":" Text\n"},"attendees":[)"
                   R"({"emailAddress":{"address":"a@example.com","name":"a@example.com"},"type":"optional"},)"
                   R"({"emailAddress":{"address":"b@example.com","name":" Bea "},"type":"required"},)"
                   R"({"emailAddress":{"address":"","name":"Raum"},"type":"resource"}],)"
                   R"("isReminderOn":true,"reminderMinutesBeforeStart":15,"showAs":"workingElsewhere"})"));
    EXPECT_EQ(graph_event_body(all_day_input("2024-05-01", "2024-05-02"), std::nullopt, std::nullopt),
              Body(R"({"subject":"","start":{"dateTime":"2024-05-01T00:00:00","timeZone":""},)"
                   R"("end":{"dateTime":"2024-05-02T00:00:00","timeZone":""},"isAllDay":true,"location":{"displayName":""},)"
                   R"("body":{"contentType":"text","content":""},"attendees":[],"isReminderOn":false,)"
                   R"("reminderMinutesBeforeStart":0,"showAs":"free"})"));
}

// Google keeps the IANA zone name. An attendee without a name gets displayName "", and "optional"
// is true only for the optional kind, so a resource is written as false. A reminder becomes a
// single popup override. working_elsewhere and tentative write "opaque", and free writes
// "transparent". All-day times use "date" members instead of dateTime.
TEST(EventBodies, GoogleBodiesInTheOrderOfTheirMembers) {
    EXPECT_EQ(google_event_body(timed_input("2024-05-01T09:30", "2024-05-01T10:00:00"), std::nullopt, std::nullopt),
              Body(R"({"summary":"Planung","start":{"dateTime":"2024-05-01T09:30:00","timeZone":"Europe/Berlin"},)"
                   R"("end":{"dateTime":"2024-05-01T10:00:00","timeZone":"Europe/Berlin"},"location":"Raum 1",)"
                   R"("description":" Text\n","attendees":[{"email":"a@example.com","displayName":"","optional":true},)"
                   R"({"email":"b@example.com","displayName":" Bea ","optional":false},)"
                   R"({"email":"","displayName":"Raum","optional":false}],)"
                   R"("reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":15}]},"transparency":"opaque"})"));
    EXPECT_EQ(google_event_body(all_day_input("2024-05-01", "2024-05-02"), std::nullopt, std::nullopt),
              Body(R"({"summary":"","start":{"date":"2024-05-01"},"end":{"date":"2024-05-02"},"location":"",)"
                   R"("description":"","attendees":[],"reminders":{"useDefault":false,"overrides":[]},)"
                   R"("transparency":"transparent"})"));
    // Turns the all-day fixture into a timed one, so its time_zone stays unset and is written as
    // an empty string.
    EventInput tentative = all_day_input("2024-05-01", "2024-05-03");
    tentative.all_day = false;
    tentative.start = "2024-05-01T09:30";
    tentative.end = "2024-05-01T09:31";
    tentative.show_as = ShowAs::tentative;
    const auto body = google_event_body(tentative, std::nullopt, std::nullopt);
    ASSERT_TRUE(body);
    EXPECT_NE(body->find(R"("start":{"dateTime":"2024-05-01T09:30:00","timeZone":""})"), std::string::npos) << *body;
    EXPECT_NE(body->find(R"("transparency":"opaque")"), std::string::npos) << *body;
}

// Each row must give the same refusal, or none, from both writers. The start is parsed before the
// end. The end must be strictly later: equal times are refused, while one second apart is
// accepted. An all-day event must end at least a day after it starts. An inverted event is refused
// before it is moved to the series start. An event moved onto the last date is out of range only
// if its end passes that date.
TEST(EventBodies, TimesAreCheckedBeforeAnythingIsWritten) {
    struct Row {
        std::string name;
        EventInput input;
        std::optional<CalendarDate> series_start;
        std::optional<CoreError> refusal;
    };
    // The latest representable date: 31 December of the largest int32 year.
    const CalendarDate last_date{std::numeric_limits<std::int32_t>::max(), 12, 31};
    const std::vector<Row> rows{
        {"equal times", timed_input("2024-05-01T09:30", "2024-05-01T09:30:00"), std::nullopt, end_before_start},
        {"one second apart", timed_input("2024-05-01T09:30:00", "2024-05-01T09:30:01"), std::nullopt, std::nullopt},
        {"end a day earlier", timed_input("2024-05-02T08:00", "2024-05-01T09:00"), std::nullopt, end_before_start},
        {"all day, same day", all_day_input("2024-05-01", "2024-05-01"), std::nullopt, end_before_start},
        {"both unreadable: the start first", timed_input("2024-05-01T09:30Z", "morgen"), std::nullopt,
         unreadable("2024-05-01T09:30Z")},
        {"unreadable end", timed_input("2024-05-01T09:30", "2024-05-01T10:00:00.000"), std::nullopt,
         unreadable("2024-05-01T10:00:00.000")},
        {"unreadable all-day end", all_day_input("2024-05-01", "2024-5-2"), std::nullopt, unreadable("2024-5-2")},
        {"end before start refused before the move", timed_input("2024-06-10T10:30", "2024-06-10T09:00"),
         CalendarDate{2024, 1, 8}, end_before_start},
        {"series moved past the last date", timed_input("2024-06-10T23:00", "2024-06-11T01:00"), last_date, out_of_range},
        {"series moved onto the last date", timed_input("2024-06-10T09:00", "2024-06-10T23:59:59"), last_date, std::nullopt},
        {"all-day series past the last date", all_day_input("2024-06-10", "2024-06-11"), last_date, out_of_range},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Body graph = graph_event_body(row.input, std::nullopt, row.series_start);
        const Body google = google_event_body(row.input, std::nullopt, row.series_start);
        // A successful body counts as no refusal, so success and failure rows share one
        // comparison.
        EXPECT_EQ(graph ? std::nullopt : std::optional(graph.error()), row.refusal);
        EXPECT_EQ(google ? std::nullopt : std::optional(google.error()), row.refusal);
    }
}

// The mapping needs an exact match, so a different case or a leading space passes through
// unchanged, as do unknown and empty names. Graph writes the mapped name both as the event zone
// and as recurrenceTimeZone, while Google keeps the IANA name.
TEST(EventBodies, ZonesMapToWindowsNamesForGraphOnly) {
    struct Row {
        std::string iana;
        std::string windows;
    };
    for (const Row& row : {Row{"Europe/Berlin", "W. Europe Standard Time"}, Row{"Europe/Warsaw", "Central European Standard Time"},
                           Row{"Europe/Prague", "Central Europe Standard Time"}, Row{"Europe/Copenhagen", "Romance Standard Time"},
                           Row{"Etc/UTC", "UTC"}, Row{"Africa/Cairo", "Egypt Standard Time"},
                           Row{"europe/berlin", "europe/berlin"}, Row{"Mars/Olympus_Mons", "Mars/Olympus_Mons"},
                           Row{" Europe/Berlin", " Europe/Berlin"}, Row{"", ""}}) {
        EXPECT_EQ(windows_time_zone(row.iana), row.windows) << row.iana;
        EventInput input = timed_input("2024-05-01T09:30", "2024-05-01T10:00");
        input.time_zone = row.iana;
        // A recurrence is needed for Graph to write recurrenceTimeZone at all.
        const Recurrence daily{Frequency::daily, 1, {}, RecurrenceNever{}};
        const Body graph = graph_event_body(input, daily, std::nullopt);
        ASSERT_TRUE(graph);
        EXPECT_NE(graph->find(R"("timeZone":")" + row.windows + '"'), std::string::npos) << *graph;
        EXPECT_NE(graph->find(R"("recurrenceTimeZone":")" + row.windows + '"'), std::string::npos) << *graph;
        const Body google = google_event_body(input, std::nullopt, std::nullopt);
        ASSERT_TRUE(google);
        EXPECT_NE(google->find(R"("timeZone":")" + row.iana + '"'), std::string::npos) << *google;
    }
}

// The "recurrence" member a Graph body ends with.
std::string graph_recurrence(const EventInput& input, const Recurrence& recurrence,
                             const std::optional<CalendarDate>& series_start = std::nullopt) {
    const Body body = graph_event_body(input, recurrence, series_start);
    // On a refusal, the formatted error text is returned, so a failing row shows the reason
    // instead of an empty string.
    if (!body) return core::fmt_core_error(body.error());
    const auto at = body->find(R"(,"recurrence":)");
    // The search needs the leading comma to find the member. substr then skips that comma and
    // drops the body's final closing brace, so `...,"recurrence":{...}}` yields
    // `"recurrence":{...}`. If the member is missing, the whole body is returned.
    return at == std::string::npos ? *body : body->substr(at + 1, body->size() - at - 2);
}

// Weekly days are sorted, duplicates merged and values above 6 dropped, so {9,2,2,0} gives monday
// and wednesday. With no valid days, the start's weekday is used: 2024-05-01 is a Wednesday and
// 2024-05-05 a Sunday. Monthly and yearly take day and month from the start and ignore the day
// list. Interval 0 and count 0 are written as 1, and the count 4294967295 is kept. An end date
// before the start is passed through.
TEST(EventBodies, GraphPatternsAndRanges) {
    struct Row {
        std::string name;
        std::string start;  // a Monday unless said otherwise
        Recurrence recurrence;
        std::string written;
    };
    // Every expected range ends with this zone member and then closes the recurrence object.
    const std::string zone = R"(,"recurrenceTimeZone":"W. Europe Standard Time"})";
    const std::vector<Row> rows{
        {"weekly days sorted, valid and once", "2024-05-06T09:00", Recurrence{Frequency::weekly, 2, {9, 2, 2, 0}, RecurrenceNever{}},
         R"("recurrence":{"pattern":{"type":"weekly","interval":2,"firstDayOfWeek":"monday","daysOfWeek":["monday","wednesday"]},)"
         R"("range":{"type":"noEnd","startDate":"2024-05-06")" + zone + "}"},
        {"weekly without days: the start's weekday", "2024-05-01T09:00", Recurrence{Frequency::weekly, 1, {}, RecurrenceNever{}},
         R"("recurrence":{"pattern":{"type":"weekly","interval":1,"firstDayOfWeek":"monday","daysOfWeek":["wednesday"]},)"
         R"("range":{"type":"noEnd","startDate":"2024-05-01")" + zone + "}"},
        {"weekly with only invalid days", "2024-05-05T09:00", Recurrence{Frequency::weekly, 1, {7, 8}, RecurrenceNever{}},
         R"("recurrence":{"pattern":{"type":"weekly","interval":1,"firstDayOfWeek":"monday","daysOfWeek":["sunday"]},)"
         R"("range":{"type":"noEnd","startDate":"2024-05-05")" + zone + "}"},
        {"monthly on the 31st, interval 0", "2024-01-31T09:00", Recurrence{Frequency::monthly, 0, {0}, RecurrenceCount{0}},
         R"("recurrence":{"pattern":{"type":"absoluteMonthly","interval":1,"dayOfMonth":31},)"
         R"("range":{"type":"numbered","startDate":"2024-01-31","numberOfOccurrences":1)" + zone + "}"},
        {"yearly on 29 February", "2024-02-29T09:00", Recurrence{Frequency::yearly, 1, {}, RecurrenceCount{4294967295u}},
         R"("recurrence":{"pattern":{"type":"absoluteYearly","interval":1,"dayOfMonth":29,"month":2},)"
         R"("range":{"type":"numbered","startDate":"2024-02-29","numberOfOccurrences":4294967295)" + zone + "}"},
        {"daily until a date before the start", "2024-05-06T09:00", Recurrence{Frequency::daily, 3, {1}, RecurrenceUntil{{2024, 1, 1}}},
         R"("recurrence":{"pattern":{"type":"daily","interval":3},)"
         R"("range":{"type":"endDate","startDate":"2024-05-06","endDate":"2024-01-01")" + zone + "}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string end = row.start;
        // Indexes 11–12 hold the hour, so "2024-05-06T09:00" becomes "2024-05-06T10:00", an end
        // one hour after the start.
        end.replace(11, 2, "10");
        EXPECT_EQ(graph_recurrence(timed_input(row.start, end), row.recurrence), row.written);
    }
    const Body plain = graph_event_body(timed_input("2024-05-01T09:30", "2024-05-01T10:00"), std::nullopt, std::nullopt);
    ASSERT_TRUE(plain);
    // Without a recurrence, the Graph body has no recurrence member of any kind.
    EXPECT_EQ(plain->find("recurrence"), std::string::npos);
}

// The series start replaces the date but keeps the time of day and the duration: 09:00–10:30 on
// 2024-06-10 becomes 09:00–10:30 on 2024-01-08. A weekly rule without days then takes the series
// start's weekday, Monday, and a yearly rule takes its day 8 of month 1. The range starts on the
// series start date. For a timed event, Google's UNTIL is written as 23:59:59Z on the end date.
TEST(EventBodies, ASeriesMovesToItsStartDateWithTheInputsTimeAndDuration) {
    const EventInput input = timed_input("2024-06-10T09:00", "2024-06-10T10:30");
    const CalendarDate series_start{2024, 1, 8};
    const Recurrence weekly{Frequency::weekly, 1, {}, RecurrenceUntil{{2024, 12, 31}}};
    const Body graph = graph_event_body(input, weekly, series_start);
    ASSERT_TRUE(graph);
    EXPECT_NE(graph->find(R"("start":{"dateTime":"2024-01-08T09:00:00")"), std::string::npos) << *graph;
    EXPECT_NE(graph->find(R"("end":{"dateTime":"2024-01-08T10:30:00")"), std::string::npos) << *graph;
    EXPECT_NE(graph->find(R"("daysOfWeek":["monday"])"), std::string::npos) << *graph;
    EXPECT_NE(graph->find(R"("startDate":"2024-01-08","endDate":"2024-12-31")"), std::string::npos) << *graph;
    EXPECT_NE(graph_recurrence(input, Recurrence{Frequency::yearly, 1, {}, RecurrenceNever{}}, series_start)
                  .find(R"("dayOfMonth":8,"month":1)"),
              std::string::npos);

    const Body google = google_event_body(input, weekly, series_start);
    ASSERT_TRUE(google);
    EXPECT_NE(google->find(R"("start":{"dateTime":"2024-01-08T09:00:00","timeZone":"Europe/Berlin"})"), std::string::npos);
    EXPECT_NE(google->find(R"("end":{"dateTime":"2024-01-08T10:30:00","timeZone":"Europe/Berlin"})"), std::string::npos);
    EXPECT_NE(google->find(R"("recurrence":["RRULE:FREQ=WEEKLY;INTERVAL=1;UNTIL=20241231T235959Z"]})"), std::string::npos)
        << *google;

    // Past midnight, the duration carries the end into the next day.
    const Body overnight = google_event_body(timed_input("2024-06-10T23:00", "2024-06-11T01:00"), std::nullopt, series_start);
    ASSERT_TRUE(overnight);
    EXPECT_NE(overnight->find(R"("end":{"dateTime":"2024-01-09T01:00:00")"), std::string::npos) << *overnight;
    const Body all_day = google_event_body(all_day_input("2024-06-10", "2024-06-12"), std::nullopt, series_start);
    ASSERT_TRUE(all_day);
    EXPECT_NE(all_day->find(R"("start":{"date":"2024-01-08"},"end":{"date":"2024-01-10"})"), std::string::npos) << *all_day;
}

// BYDAY is sorted Monday first, with duplicates merged and values above 6 dropped. Unlike the
// Graph pattern, BYDAY is left out when no valid day remains. A monthly rule ignores its day list.
// UNTIL carries T235959Z for timed events and only the date for all-day events. Interval 0 and
// count 0 are written as 1.
TEST(EventBodies, RecurrenceRules) {
    struct Row {
        Recurrence recurrence;
        bool all_day;
        std::string_view rule;  // not a std::string: GCC 12 at -O3 then warns falsely of uninitialised rows
    };
    for (const Row& row : {
             Row{{Frequency::weekly, 2, {4, 0, 0, 9}, RecurrenceCount{10}}, false, "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,FR;COUNT=10"},
             Row{{Frequency::weekly, 1, {}, RecurrenceNever{}}, false, "RRULE:FREQ=WEEKLY;INTERVAL=1"},
             Row{{Frequency::weekly, 1, {7, 8}, RecurrenceNever{}}, false, "RRULE:FREQ=WEEKLY;INTERVAL=1"},
             Row{{Frequency::weekly, 1, {6, 5, 4, 3, 2, 1, 0}, RecurrenceNever{}}, true,
                 "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR,SA,SU"},
             Row{{Frequency::monthly, 1, {0}, RecurrenceNever{}}, false, "RRULE:FREQ=MONTHLY;INTERVAL=1"},
             Row{{Frequency::daily, 1, {}, RecurrenceUntil{{2024, 12, 31}}}, false, "RRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20241231T235959Z"},
             Row{{Frequency::daily, 1, {}, RecurrenceUntil{{2024, 12, 31}}}, true, "RRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20241231"},
             Row{{Frequency::yearly, 0, {}, RecurrenceCount{0}}, false, "RRULE:FREQ=YEARLY;INTERVAL=1;COUNT=1"},
         }) {
        EXPECT_EQ(google_recurrence_rule(row.recurrence, row.all_day), row.rule);
    }
    const EventInput input = timed_input("2024-05-01T09:30", "2024-05-01T10:00");
    const Body with_rule = google_event_body(input, Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}}, std::nullopt);
    ASSERT_TRUE(with_rule);
    // The rule array is appended after transparency as the body's last member.
    EXPECT_TRUE(with_rule->ends_with(R"("transparency":"opaque","recurrence":["RRULE:FREQ=DAILY;INTERVAL=1"]})")) << *with_rule;
}

}  // namespace
}  // namespace ombrelin::pim
