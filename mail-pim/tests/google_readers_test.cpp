/*
 * Tests google_event_from_json, which turns a Google Calendar event item into a RemoteEvent, and
 * google_calendar_from_json, which reads a calendar list entry. Each event row holds extra members
 * for the fixed item that google_item builds, together with an edit applied to base_event().
 * test::expect_events runs the rows through google_item and google_event_from_json. A row
 * overrides a base member by repeating its key after the base ones, and the expected results show
 * the later value taking effect.
 */
#include "mail_pim/google_events.hpp"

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

// Row members follow the base members after a comma. With no members, the base item is returned as
// it is.
std::string google_item(std::string_view members) {
    std::string item = R"({"kind":"calendar#event","id":"g1","status":"confirmed","summary":"Treffen",)"
                       R"("start":{"dateTime":"2024-05-01T10:00:00+02:00","timeZone":"Europe/Berlin"},)"
                       R"("end":{"dateTime":"2024-05-01T11:00:00+02:00","timeZone":"Europe/Berlin"})";
    if (!members.empty()) item += "," + std::string(members);
    return item + "}";
}

// No organizer: the user's own event.
RemoteEvent base_event() {
    // The base item's 10:00+02:00 and 11:00+02:00 are expected as 08:00Z and 09:00Z.
    RemoteEvent event;
    event.remote_id = "g1";
    event.subject = "Treffen";
    event.time = timed("2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z");
    event.is_organizer = true;
    event.my_response = ResponseStatus::organizer;
    return event;
}

std::string times(std::string_view start, std::string_view end) {
    return R"("start":)" + std::string(start) + R"(,"end":)" + std::string(end);
}

void someone_elses(RemoteEvent& e) {
    e.organizer = Attendee{std::nullopt, "chef@example.com", AttendeeKind::required, ResponseStatus::organizer};
    e.is_organizer = false;
    e.my_response = ResponseStatus::none;
}

TEST(GoogleEvents, EventsReadAsThePartsOfAnEvent) {
    const std::string organizer = R"("organizer":{"email":"chef@example.com"},)";
    // Times accept a lower-case t or z, a space separator, fractions and an offset without a colon
    // (10:00+0200 reads as 08:00Z). An end before the start is raised to the start. A dateTime
    // without a zone, a mix of date and dateTime, or a missing start gives no event. A dateTime of
    // another type is ignored in favour of date. An all-day end that is not after the start
    // becomes the next day. On the last supported date, no next day exists, so no event is read.
    const std::vector<EventRow> rows{
        {"base", "", unchanged},
        {"deleted occurrence", R"("status":"cancelled","summary":null)", nothing},
        {"cancelled with an empty summary", R"("status":"cancelled","summary":"")",
         [](RemoteEvent& e) {
             // A cancelled status with a string summary, even an empty one, or a summary of
             // another type gives a cancelled event with an empty subject. With a null summary, no
             // event is read. The capitalised "Cancelled" is not recognised, and only the subject
             // is cleared.
             e.cancelled = true;
             e.subject.clear();
         }},
        {"cancelled with a summary of another type", R"("status":"cancelled","summary":5)",
         [](RemoteEvent& e) {
             e.cancelled = true;
             e.subject.clear();
         }},
        {"capitalised status", R"("status":"Cancelled","summary":null)", [](RemoteEvent& e) { e.subject.clear(); }},
        {"zone letter, lower-case separators", times(R"({"dateTime":"2024-05-01t08:00:00.5z"})", R"({"dateTime":"2024-05-01 09:00:00Z"})"),
         [](RemoteEvent& e) { e.time = timed("2024-05-01T08:00:00.5Z", "2024-05-01T09:00:00Z"); }},
        {"offset without colon", times(R"({"dateTime":"2024-05-01T10:00:00+0200"})", R"({"dateTime":"2024-05-01T09:00:00Z"})"),
         unchanged},
        {"end before start is raised", times(R"({"dateTime":"2024-05-01T10:00:00Z"})", R"({"dateTime":"2024-05-01T09:00:00Z"})"),
         [](RemoteEvent& e) { e.time = timed("2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"); }},
        {"unreadable start", times(R"({"dateTime":"2024-05-01T10:00:00"})", R"({"dateTime":"2024-05-01T11:00:00Z"})"), nothing},
        {"date-time and date", times(R"({"dateTime":"2024-05-01T10:00:00Z"})", R"({"date":"2024-05-02"})"), nothing},
        {"date and date-time", times(R"({"date":"2024-05-01"})", R"({"dateTime":"2024-05-02T10:00:00Z","date":"2024-05-02"})"),
         nothing},
        {"no start", R"("start":{})", nothing},
        {"all day", times(R"({"date":"2024-05-01"})", R"({"date":"2024-05-02"})"),
         [](RemoteEvent& e) { e.time = all_day("2024-05-01", "2024-05-02"); }},
        {"all day, same day", times(R"({"date":"2024-05-01"})", R"({"date":"2024-05-01"})"),
         [](RemoteEvent& e) { e.time = all_day("2024-05-01", "2024-05-02"); }},
        {"all day, earlier end", times(R"({"date":"2024-05-01"})", R"({"date":"2024-04-01"})"),
         [](RemoteEvent& e) { e.time = all_day("2024-05-01", "2024-05-02"); }},
        {"all day at the end of the year", times(R"({"date":"2024-12-31"})", R"({"date":"2024-12-31"})"),
         [](RemoteEvent& e) { e.time = all_day("2024-12-31", "2025-01-01"); }},
        {"date-time of another type", times(R"({"dateTime":20240501,"date":"2024-05-01"})", R"({"date":"2024-05-03"})"),
         [](RemoteEvent& e) { e.time = all_day("2024-05-01", "2024-05-03"); }},
        {"all day on the last supported date", times(R"({"date":"+2147483647-12-31"})", R"({"date":"+2147483647-12-31"})"),
         nothing},
        {"someone else's, answered by the self attendee",
         organizer + R"("attendees":[{"email":"a@example.com","responseStatus":"accepted"},)"
                     R"({"email":"ich@example.com","self":true,"responseStatus":"needsAction"},)"
                     R"({"email":"b@example.com","self":true,"responseStatus":"declined"}])",
         [](RemoteEvent& e) {
             // The response comes from the first attendee marked self, so the second self entry
             // does not change it. needsAction reads as not_responded, and every attendee stays in
             // the list.
             someone_elses(e);
             e.attendees = {Attendee{std::nullopt, "a@example.com", AttendeeKind::required, ResponseStatus::accepted},
                            Attendee{std::nullopt, "ich@example.com", AttendeeKind::required, ResponseStatus::not_responded},
                            Attendee{std::nullopt, "b@example.com", AttendeeKind::required, ResponseStatus::declined}};
             e.my_response = ResponseStatus::not_responded;
         }},
        {"self answer capitalised", organizer + R"("attendees":[{"email":"ich@example.com","self":true,"responseStatus":"Tentative"}])",
         [](RemoteEvent& e) {
             // The capitalised "Tentative" is not recognised and reads as none, both for the
             // attendee and for the user's own response.
             someone_elses(e);
             e.attendees = {Attendee{std::nullopt, "ich@example.com", AttendeeKind::required, ResponseStatus::none}};
         }},
        {"organizer without self", organizer.substr(0, organizer.size() - 1), someone_elses},
        {"organizer's self as text", R"("organizer":{"email":" chef@example.com ","displayName":" Chef ","self":"true"})",
         [](RemoteEvent& e) {
             // "self" as the text "true" is not the boolean, so the organizer is someone else. Its
             // address and display name are trimmed.
             someone_elses(e);
             e.organizer->name = "Chef";
         }},
        {"organizer is the user", R"("organizer":{"email":"ich@example.com","self":true})",
         [](RemoteEvent& e) {
             // The organizer is recorded, and because it is marked self, is_organizer and
             // my_response keep the base values.
             e.organizer = Attendee{std::nullopt, "ich@example.com", AttendeeKind::required, ResponseStatus::organizer};
         }},
        {"organizer null", R"("organizer":null)", unchanged},
        {"organizer of another type", R"("organizer":"chef@example.com")",
         [](RemoteEvent& e) {
             // An organizer that is not an object records no organizer, yet the event stops
             // counting as the user's own.
             e.is_organizer = false;
             e.my_response = ResponseStatus::none;
         }},
        {"attendee kinds and blank addresses",
         R"("attendees":[{"email":"  "},{"email":"r@example.com","optional":true,"resource":true,"displayName":" Raum "},)"
         R"({"email":"o@example.com","optional":true,"responseStatus":"tentative"},{"email":"s@example.com","optional":"true"},7])",
         [](RemoteEvent& e) {
             // A blank address drops its attendee, and so does a non-object entry such as 7.
             // resource wins over optional. The display name is trimmed. "optional" as the text
             // "true" is ignored.
             e.attendees = {Attendee{"Raum", "r@example.com", AttendeeKind::resource, ResponseStatus::none},
                            Attendee{std::nullopt, "o@example.com", AttendeeKind::optional, ResponseStatus::tentative},
                            Attendee{std::nullopt, "s@example.com", AttendeeKind::required, ResponseStatus::none}};
         }},
        {"blank video entry falls back to the hangout",
         R"("conferenceData":{"entryPoints":[{"entryPointType":"phone","uri":"tel:+49"},{"entryPointType":"video","uri":" "},)"
         R"({"entryPointType":"video","uri":"https://later"}]},"hangoutLink":" https://meet.example/abc ")",
         [](RemoteEvent& e) { e.online_url = "https://meet.example/abc"; }},
        {"video entry wins", R"("conferenceData":{"entryPoints":[{"entryPointType":"video","uri":" https://video "}]},"hangoutLink":"https://h")",
         [](RemoteEvent& e) { e.online_url = "https://video"; }},
        {"default reminders", R"("reminders":{"useDefault":true,"overrides":[{"method":"popup","minutes":10}]})", unchanged},
        {"smallest override", R"("reminders":{"useDefault":false,"overrides":[{"method":"email","minutes":30},{"method":"popup","minutes":10}]})",
         [](RemoteEvent& e) { e.reminder_minutes = 10; }},
        {"negative and fractional overrides", R"("reminders":{"overrides":[{"minutes":-5},{"minutes":7.5},{"minutes":4294967296}]})",
         unchanged},
        {"override at the start", R"("reminders":{"overrides":[{"minutes":0},{"minutes":3}]})",
         [](RemoteEvent& e) { e.reminder_minutes = 0; }},
        {"occurrence", R"("recurringEventId":" g0 ","recurrence":["RRULE:FREQ=DAILY"])",
         [](RemoteEvent& e) {
             // A non-blank recurringEventId, trimmed, makes an occurrence even beside a recurrence
             // list. A blank one beside a recurrence array makes a series master. A recurrence
             // that is not an array changes nothing.
             e.series_id = "g0";
             e.kind = EventKind::occurrence;
         }},
        {"series master", R"("recurrence":["RRULE:FREQ=DAILY"],"recurringEventId":"  ")",
         [](RemoteEvent& e) { e.kind = EventKind::series_master; }},
        {"recurrence of another type", R"("recurrence":"RRULE:FREQ=DAILY")", unchanged},
        {"texts", R"("id":" g1 ","summary":" Treffen ","location":" Raum 1 ","description":"\n Text \n")",
         [](RemoteEvent& e) {
             // id and summary are kept untrimmed, while location and description are trimmed. In
             // "blank texts", blank location and description stay empty, and a non-string id
             // clears remote_id.
             e.remote_id = " g1 ";
             e.subject = " Treffen ";
             e.location = "Raum 1";
             e.body = "Text";
         }},
        {"blank texts", R"("id":5,"location":" ","description":"")", [](RemoteEvent& e) { e.remote_id.clear(); }},
        {"transparent", R"("transparency":"transparent")", [](RemoteEvent& e) { e.show_as = ShowAs::free; }},
        {"opaque", R"("transparency":"opaque")", unchanged},
    };
    // In the rows above, only the first video entry point is considered. When its uri is blank,
    // the trimmed hangoutLink is used instead of a later video entry. With useDefault true,
    // overrides are ignored. Otherwise, the smallest override's minutes are taken whatever its
    // method. Negative, fractional or over-32-bit minutes are skipped, and 0 counts. "transparent"
    // reads as free.
    test::expect_events(rows, google_item, base_event(), google_event_from_json);
}

// A non-blank summaryOverride, trimmed, wins over summary. Otherwise summary is kept untrimmed.
// The colour is trimmed, and a blank colour reads as none. The fourth member is true only for the
// exact accessRoles "owner" and "writer". The fifth is true only for a boolean primary. A
// freeBusyReader entry gives no calendar. A missing id or a null accessRole still gives one, with
// empty texts and both flags false.
TEST(GoogleCalendars, NamesRightsAndColours) {
    struct Row {
        std::string entry;
        std::optional<RemoteCalendar> expected;
    };
    const std::vector<Row> rows{
        {R"({"id":"primary@example.com","summary":"Ich","summaryOverride":" Mein Kalender ","accessRole":"owner","primary":true,"backgroundColor":" #9fe1e7 "})",
         RemoteCalendar{"primary@example.com", "Mein Kalender", "#9fe1e7", true, true}},
        {R"({"id":"t","summary":"  Team  ","summaryOverride":"   ","accessRole":"writer","primary":"true","backgroundColor":"  "})",
         RemoteCalendar{"t", "  Team  ", std::nullopt, true, false}},
        {R"({"id":"r","accessRole":"reader"})", RemoteCalendar{"r", "", std::nullopt, false, false}},
        {R"({"id":"x","accessRole":"Owner"})", RemoteCalendar{"x", "", std::nullopt, false, false}},
        {R"({"id":"f","summary":"Frei/Belegt","accessRole":"freeBusyReader"})", std::nullopt},
        {R"({"accessRole":null,"primary":1})", RemoteCalendar{"", "", std::nullopt, false, false}},
    };
    for (const Row& row : rows) EXPECT_EQ(google_calendar_from_json(json(row.entry)), row.expected) << row.entry;
}

}  // namespace
}  // namespace ombrelin::pim
