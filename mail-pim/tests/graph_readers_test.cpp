/*
 * Table-driven checks of the Graph JSON readers for events, recurrence rules, calendars and
 * response statuses. Event rows append members to one fixed item from graph_item, then state how
 * the read event differs from base_event, or that no event is read. The two helpers must describe
 * the same event, since every unchanged row asserts exactly that. The other readers are compared
 * against literal expected values, and a failing row is labelled by name or text.
 */
#include "mail_pim/graph_events.hpp"

#include "pim_test_support.hpp"

namespace ombrelin::pim {
namespace {

using core::Attendee;
using core::AttendeeKind;
using core::EventKind;
using core::RemoteEvent;
using core::ResponseStatus;
using core::ShowAs;
using test::all_day;
using test::json;
using test::timed;

using test::EventRow;
using test::nothing;
using test::unchanged;

// Builds a Graph event item as JSON text: the fixed members first, then the given ones after a
// comma. Because the extra members come later, a repeated key such as "id" or "start" appears
// twice, and the rows expect the later value to win; appending "id":null, for example, reads as an
// event with no id. An empty string adds no comma, so the bare item stays valid JSON.
std::string graph_item(std::string_view members) {
    std::string item = R"({"id":"AAMk1","subject":"Planung","start":{"dateTime":"2024-05-01T09:30:00.0000000","timeZone":"UTC"},)"
                       R"("end":{"dateTime":"2024-05-01T10:00:00.0000000","timeZone":"UTC"})";
    if (!members.empty()) item += "," + std::string(members);
    return item + "}";
}

// The event the bare graph_item text should read as. The item's UTC zone appears here as the Z
// suffix given to timed, and its all-zero fraction matches a time written without one, as the "no
// fraction" row confirms.
RemoteEvent base_event() {
    RemoteEvent event;
    event.remote_id = "AAMk1";
    event.subject = "Planung";
    event.time = timed("2024-05-01T09:30:00Z", "2024-05-01T10:00:00Z");
    return event;
}

// Gives start and end objects that carry only a dateTime and no timeZone; because they are
// appended after the fixed ones, they replace them. A trailing Z, a one-digit month, a missing end
// or a number as dateTime make the reader yield nothing, while an end before the start is kept as
// given.
std::string with_time(std::string_view start, std::string_view end) {
    return R"("start":{"dateTime":")" + std::string(start) + R"("},"end":{"dateTime":")" + std::string(end) + R"("})";
}

TEST(GraphEvents, ItemsReadAsThePartsOfAnEvent) {
    // Leads the with_time members in the all-day rows, hence the trailing comma. Those rows expect
    // a date range with an exclusive end. A same-day end, or one earlier than the start, becomes
    // the day after the start, so the last day of a year runs to the first of the next. A later
    // end is kept, and a start on the largest year yields no event.
    const std::string all_day_flag = R"("isAllDay":true,)";
    // Each row gives a name, the members to append and the expected result: unchanged means
    // exactly base_event, nothing means no event, and a lambda edits base_event into the expected
    // event. Strings such as type and showAs must match exactly, and flags count only as JSON
    // true. An enabled reminder without usable minutes (missing, negative, fractional or above
    // 4294967295) reads as 15. Zero minutes are kept, and a disabled reminder gives none.
    const std::vector<EventRow> rows{
        {"base", "", unchanged},
        {"zone letter", with_time("2024-05-01T09:30:00Z", "2024-05-01T10:00:00"), nothing},
        {"no end", R"("end":null)", nothing},
        {"end not a string", R"("end":{"dateTime":20240501})", nothing},
        {"one-digit month", with_time("2024-5-01T09:30:00", "2024-05-01T10:00:00"), nothing},
        {"seven-digit fraction", with_time("2024-05-01T09:30:00.1234567", "2024-05-01T10:00:00"),
         [](RemoteEvent& e) { e.time = timed("2024-05-01T09:30:00.1234567Z", "2024-05-01T10:00:00Z"); }},
        {"no fraction", with_time("2024-05-01T09:30:00", "2024-05-01T10:00:00"), unchanged},
        {"end before start stays", with_time("2024-05-01T09:30:00", "2024-05-01T08:00:00"),
         [](RemoteEvent& e) { e.time = timed("2024-05-01T09:30:00Z", "2024-05-01T08:00:00Z"); }},
        {"all day, same day", all_day_flag + with_time("2024-05-01T00:00:00", "2024-05-01T00:00:00"),
         [](RemoteEvent& e) { e.time = all_day("2024-05-01", "2024-05-02"); }},
        {"all day, earlier end on the last day of the year", all_day_flag + with_time("2024-12-31T00:00:00", "2024-12-30T00:00:00"),
         [](RemoteEvent& e) { e.time = all_day("2024-12-31", "2025-01-01"); }},
        {"all day, three days", all_day_flag + with_time("2024-05-01T00:00:00", "2024-05-04T00:00:00"),
         [](RemoteEvent& e) { e.time = all_day("2024-05-01", "2024-05-04"); }},
        {"all day on the last supported date", all_day_flag + with_time("+2147483647-12-31T00:00:00", "+2147483647-12-31T00:00:00"),
         nothing},
        {"isAllDay not JSON true", R"("isAllDay":"true")", unchanged},
        {"occurrence", R"("type":"occurrence","seriesMasterId":"  AAMkS  ")",
         [](RemoteEvent& e) {
             // The series id is trimmed; in the next row a seriesMasterId of only spaces leaves
             // series_id unset, while the kind is still read.
             e.kind = EventKind::occurrence;
             e.series_id = "AAMkS";
         }},
        {"exception", R"("type":"exception","seriesMasterId":" ")", [](RemoteEvent& e) { e.kind = EventKind::exception; }},
        {"series master", R"("type":"seriesMaster")", [](RemoteEvent& e) { e.kind = EventKind::series_master; }},
        {"capitalised type", R"("type":"Occurrence")", unchanged},
        {"id missing", R"("id":null)", [](RemoteEvent& e) { e.remote_id.clear(); }},
        {"subject keeps its spaces, twice given", R"("subject":"a","subject":"  Planung  ")",
         [](RemoteEvent& e) { e.subject = "  Planung  "; }},
        {"location and body trimmed", R"("location":{"displayName":" Raum 1\n"},"body":{"content":"\tText "})",
         [](RemoteEvent& e) {
             // Surrounding spaces, tabs and newlines are dropped, and blank values stay unset,
             // unlike the subject in the row above, which keeps its spaces.
             e.location = "Raum 1";
             e.body = "Text";
         }},
        {"blank location", R"("location":{"displayName":"   "},"body":{"content":""})", unchanged},
        {"join URL wins", R"("onlineMeeting":{"joinUrl":" https://a "},"onlineMeetingUrl":"https://b")",
         [](RemoteEvent& e) { e.online_url = "https://a"; }},
        {"blank join URL falls through", R"("onlineMeeting":{"joinUrl":" "},"onlineMeetingUrl":" https://b ")",
         [](RemoteEvent& e) { e.online_url = "https://b"; }},
        {"both links blank", R"("onlineMeeting":{"joinUrl":""},"onlineMeetingUrl":" ")", unchanged},
        {"reminder without minutes", R"("isReminderOn":true)", [](RemoteEvent& e) { e.reminder_minutes = 15; }},
        {"reminder off with minutes", R"("isReminderOn":false,"reminderMinutesBeforeStart":30)", unchanged},
        {"reminder with minutes", R"("isReminderOn":true,"reminderMinutesBeforeStart":30)",
         [](RemoteEvent& e) { e.reminder_minutes = 30; }},
        {"reminder at the start", R"("isReminderOn":true,"reminderMinutesBeforeStart":0)",
         [](RemoteEvent& e) { e.reminder_minutes = 0; }},
        {"negative reminder", R"("isReminderOn":true,"reminderMinutesBeforeStart":-5)",
         [](RemoteEvent& e) { e.reminder_minutes = 15; }},
        {"reminder beyond 32 bits", R"("isReminderOn":true,"reminderMinutesBeforeStart":4294967296)",
         [](RemoteEvent& e) { e.reminder_minutes = 15; }},
        {"largest reminder", R"("isReminderOn":true,"reminderMinutesBeforeStart":4294967295)",
         [](RemoteEvent& e) { e.reminder_minutes = 4294967295u; }},
        {"fractional reminder", R"("isReminderOn":true,"reminderMinutesBeforeStart":30.0)",
         [](RemoteEvent& e) { e.reminder_minutes = 15; }},
        {"reminder flag as text", R"("isReminderOn":"true","reminderMinutesBeforeStart":30)", unchanged},
        {"working elsewhere", R"("showAs":"workingElsewhere")", [](RemoteEvent& e) { e.show_as = ShowAs::working_elsewhere; }},
        {"free", R"("showAs":"free")", [](RemoteEvent& e) { e.show_as = ShowAs::free; }},
        {"capitalised show-as", R"("showAs":"Free")", unchanged},
        {"flags", R"("isCancelled":true,"isOrganizer":true,"responseStatus":{"response":"organizer"})",
         [](RemoteEvent& e) {
             // The next row gives each of these as text, a number or a capitalised word and
             // expects none of them to be read.
             e.cancelled = true;
             e.is_organizer = true;
             e.my_response = ResponseStatus::organizer;
         }},
        {"flags as text", R"("isCancelled":"true","isOrganizer":1,"responseStatus":{"response":"Accepted"})", unchanged},
        {"organizer and attendees",
         R"("organizer":{"emailAddress":{"name":" Chefin ","address":" chefin@example.com "}},)"
         R"("attendees":[{"type":"optional","status":{"response":"tentativelyAccepted"},"emailAddress":{"address":"a@example.com","name":" "}},)"
         R"({"emailAddress":{"address":"   ","name":"Leer"}},{"emailAddress":{"address":"b@example.com"}},)"
         R"({"type":"resource","status":{"response":"notResponded"},"emailAddress":{"address":"raum@example.com","name":"Raum"}},)"
         R"("not an attendee"])",
         [](RemoteEvent& e) {
             // The organizer reads as a required attendee with no response status, with its name
             // and address trimmed.
             e.organizer = Attendee{"Chefin", "chefin@example.com", AttendeeKind::required, ResponseStatus::none};
             // Attendees keep their order. A blank name becomes nullopt, an entry with a blank
             // address and the non-object entry are dropped, and a missing type or status reads as
             // required or none. Per the next row, an organizer without an address is not read,
             // and an attendees object rather than an array adds nobody.
             e.attendees = {Attendee{std::nullopt, "a@example.com", AttendeeKind::optional, ResponseStatus::tentative},
                            Attendee{std::nullopt, "b@example.com", AttendeeKind::required, ResponseStatus::none},
                            Attendee{"Raum", "raum@example.com", AttendeeKind::resource, ResponseStatus::not_responded}};
         }},
        {"organizer without address", R"("organizer":{"emailAddress":{"name":"Niemand"}},"attendees":{})", unchanged},
    };
    // Hands the table, the item builder, the base event and the reader under test to the shared
    // helper that checks each row.
    test::expect_events(rows, graph_item, base_event(), graph_event_from_json);
}

TEST(GraphEvents, RecurrencesReadAsPlainRules) {
    using core::Frequency;
    using core::Recurrence;
    using core::RecurrenceCount;
    using core::RecurrenceNever;
    using core::RecurrenceUntil;
    struct Row {
        std::string name;
        std::string recurrence;  // the value of "recurrence"
        // nullopt when the reader should yield no rule at all.
        std::optional<Recurrence> expected;
    };
    // Wraps pattern members and a range into one recurrence object. The range defaults to noEnd,
    // which the expected rules read as RecurrenceNever.
    const auto pattern = [](std::string_view members, std::string_view range = R"({"type":"noEnd"})") {
        return R"({"pattern":{)" + std::string(members) + R"(},"range":)" + std::string(range) + "}";
    };
    // Weekdays run from monday as 0 to sunday as 6, so tuesday gives 1. They keep their given
    // order and duplicates, and capitalised or non-string entries are dropped. An interval that is
    // missing, zero, negative, text or beyond 32 bits reads as 1. A count given as text or beyond
    // 32 bits, a non-ISO endDate, or an unknown or missing pattern type makes the whole rule
    // unreadable. A noEnd range ignores its endDate, and a missing range means no end.
    const std::vector<Row> rows{
        {"null", "null", std::nullopt},
        {"not an object", "[]", std::nullopt},
        {"relative monthly", pattern(R"("type":"relativeMonthly","interval":1,"daysOfWeek":["tuesday"],"index":"first")"),
         Recurrence{Frequency::monthly, 1, {1}, RecurrenceNever{}}},
        {"weekdays as given", pattern(R"("type":"weekly","interval":2,"daysOfWeek":["monday","Friday","monday",3,"sunday"])"),
         Recurrence{Frequency::weekly, 2, {0, 0, 6}, RecurrenceNever{}}},
        {"daily with weekdays", pattern(R"("type":"daily","daysOfWeek":["saturday"])"),
         Recurrence{Frequency::daily, 1, {5}, RecurrenceNever{}}},
        {"yearly", pattern(R"("type":"absoluteYearly","interval":1,"dayOfMonth":29,"month":2)"),
         Recurrence{Frequency::yearly, 1, {}, RecurrenceNever{}}},
        {"relative yearly", pattern(R"("type":"relativeYearly")"), Recurrence{Frequency::yearly, 1, {}, RecurrenceNever{}}},
        {"unknown pattern", pattern(R"("type":"Daily")"), std::nullopt},
        {"no pattern type", pattern(R"("interval":1)"), std::nullopt},
        {"interval 0", pattern(R"("type":"daily","interval":0)"), Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}}},
        {"interval negative", pattern(R"("type":"daily","interval":-2)"), Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}}},
        {"interval as text", pattern(R"("type":"daily","interval":"2")"), Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}}},
        {"interval beyond 32 bits", pattern(R"("type":"daily","interval":4294967296)"),
         Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}}},
        {"count", pattern(R"("type":"daily")", R"({"type":"numbered","numberOfOccurrences":10})"),
         Recurrence{Frequency::daily, 1, {}, RecurrenceCount{10}}},
        {"count 0", pattern(R"("type":"daily")", R"({"type":"numbered","numberOfOccurrences":0})"),
         Recurrence{Frequency::daily, 1, {}, RecurrenceCount{0}}},
        {"count as text", pattern(R"("type":"daily")", R"({"type":"numbered","numberOfOccurrences":"10"})"), std::nullopt},
        {"count beyond 32 bits", pattern(R"("type":"daily")", R"({"type":"numbered","numberOfOccurrences":4294967296})"),
         std::nullopt},
        {"until", pattern(R"("type":"daily")", R"({"type":"endDate","endDate":"2024-12-31","startDate":"2024-01-01"})"),
         Recurrence{Frequency::daily, 1, {}, RecurrenceUntil{{2024, 12, 31}}}},
        {"unreadable until", pattern(R"("type":"daily")", R"({"type":"endDate","endDate":"31.12.2024"})"), std::nullopt},
        {"no end", pattern(R"("type":"daily")", R"({"type":"noEnd","endDate":"2024-12-31"})"),
         Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}}},
        {"no range", R"({"pattern":{"type":"daily"}})", Recurrence{Frequency::daily, 1, {}, RecurrenceNever{}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each value sits under "recurrence" in a full event item, so the reader is handed the
        // event rather than the bare rule.
        EXPECT_EQ(graph_recurrence_from_json(json(graph_item(R"("recurrence":)" + row.recurrence))), row.expected);
    }
    // The event itself does not depend on its rule.
    EXPECT_EQ(graph_event_from_json(json(graph_item(R"("recurrence":)" + rows[2].recurrence))), base_event());
}

TEST(GraphCalendars, ColoursAndFlags) {
    struct Row {
        std::string item;
        RemoteCalendar expected;
    };
    // The rows keep "#a1b2c3" and even "# " as given, but drop an empty colour, one without a
    // leading "#", and a number. Names are not trimmed, a missing or non-string id or name reads
    // as empty, and both flags count only as JSON true.
    const std::vector<Row> rows{
        {R"({"id":"AAMkC","name":"Kalender","hexColor":"#a1b2c3","canEdit":true,"isDefaultCalendar":true})",
         {"AAMkC", "Kalender", "#a1b2c3", true, true}},
        {R"({"id":"c2","name":" Team ","hexColor":"","canEdit":"true","isDefaultCalendar":1})", {"c2", " Team ", {}, false, false}},
        {R"({"id":"c3","hexColor":"ff0000"})", {"c3", "", {}, false, false}},
        {R"({"name":7,"hexColor":12})", {"", "", {}, false, false}},
        {R"({"id":"c4","hexColor":"# "})", {"c4", "", "# ", false, false}},
    };
    // The item text labels a failing row, since Row has no name.
    for (const Row& row : rows) EXPECT_EQ(graph_calendar_from_json(json(row.item)), row.expected) << row.item;
}

TEST(GraphResponses, AreReadExactly) {
    // Matching is exact: "Accepted", the empty text and "none" all read as none, while
    // "tentativelyAccepted" maps to tentative.
    for (const auto& [text, status] : {std::pair{"accepted", ResponseStatus::accepted},
                                       std::pair{"tentativelyAccepted", ResponseStatus::tentative},
                                       std::pair{"declined", ResponseStatus::declined},
                                       std::pair{"organizer", ResponseStatus::organizer},
                                       std::pair{"notResponded", ResponseStatus::not_responded},
                                       std::pair{"none", ResponseStatus::none}, std::pair{"Accepted", ResponseStatus::none},
                                       std::pair{"", ResponseStatus::none}}) {
        EXPECT_EQ(graph_response_status(text), status) << text;
    }
}

}  // namespace
}  // namespace ombrelin::pim
