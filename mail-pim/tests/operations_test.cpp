/*
 * Table-driven tests of the provider operations against a fake web server, for both a Graph and a
 * Google client. Each Row scripts the server's answers, runs one operation, and checks two things:
 * a one-line description of the result, and the exact list of requests the server logged,
 * including method, target, body and headers. The described and describe helpers turn any
 * PimResult into that line. op wraps each typed operation into the common Operation type, so rows
 * with different result types fit in one vector. graph_rows and google_rows build the tables from
 * shared inputs and expected bodies, and run_row plays each row in order.
 */
#include "mail_pim/operations.hpp"

#include "pim_test_support.hpp"

#include <ombrelin_testing/run_awaitable.hpp>

#include <functional>

namespace ombrelin::pim {
namespace {

namespace asio = boost::asio;
using core::ContactFields;
using core::EventInput;
using core::ResponseStatus;
using test::certificates;
using test::utc;

// What an operation gave, as one line: the error's display text, "ok", or the records' ids.
std::string failure(const core::CoreError& error) { return core::fmt_core_error(error); }

// Any void operation reduces to "ok" on success or the error's display text, so a failing row
// shows the error it got.
std::string described(const PimResult<void>& result) { return result ? "ok" : failure(result.error()); }

// Id and subject together show that the answer was parsed and not only accepted, e.g. "event ev-1
// Planung" from graph_event.
std::string described(const PimResult<core::RemoteEvent>& result) {
    return result ? "event " + result->remote_id + " " + result->subject : failure(result.error());
}

// The name comes from contact_display_name, so a contact without names still yields "contact <id>
// " with a trailing blank, as the Google row without an etag expects.
std::string described(const PimResult<RemoteContact>& result) {
    return result ? "contact " + result->remote_id + " " + core::contact_display_name(result->fields) : failure(result.error());
}

// Lists are reduced to their ids in the order returned, so dropped or reordered items show up in
// the text.
template <class T>
std::string described(const PimResult<std::vector<T>>& result) {
    // An empty list gives just "ids", which the rows for bounds with a fraction expect.
    if (!result) return failure(result.error());
    std::string ids = "ids";
    for (const T& item : *result) ids += " " + item.remote_id;
    return ids;
}

// Awaits the operation and picks the matching described overload from T, so every row's result
// compares as a plain string.
template <class T>
asio::awaitable<std::string> describe(asio::awaitable<PimResult<T>> operation) {
    auto result = co_await std::move(operation);
    co_return described(result);
}

// Chooses which client run_row builds and which authorization and Prefer headers it expects on
// every logged request.
enum class Api { graph, google };
using Operation = std::function<asio::awaitable<std::string>(PimClient)>;

// One canned answer the fake serves for a method and target; the status defaults to 200 unless a
// row sets it.
struct Scripted {
    std::string method;
    std::string target;
    int status = 200;
    std::string body;
};

// One request expected in the fake's log, compared in order. An empty body also means no
// content-type header may be sent.
struct Sent {
    std::string method;
    std::string target;
    std::string body;
    // Only the series rows set this, and only on their GET of the master; every other request,
    // including the series PATCH, expects "UTC".
    std::string zone = "UTC";  // Graph's Prefer header
};

// One case of a table. Rows with no answers and no sent requests check that the operation fails
// before it reaches the network.
struct Row {
    std::string name;
    Api api;
    Operation operation;
    std::vector<Scripted> answers;
    std::vector<Sent> sent;
    std::string result;
};

// The list must match the $select the client writes character for character, order included, since
// targets are compared as whole strings.
const std::string event_fields =
    "id,subject,start,end,isAllDay,location,body,organizer,isOrganizer,attendees,responseStatus,isCancelled,"
    "onlineMeeting,onlineMeetingUrl,isReminderOn,reminderMinutesBeforeStart,showAs,type,seriesMasterId,recurrence";
// Graph contact query; compared the same way as event_fields.
const std::string contact_fields =
    "id,displayName,givenName,surname,emailAddresses,mobilePhone,businessPhones,homePhones,companyName,jobTitle,"
    "birthday,personalNotes";
// Used both as personFields and as updatePersonFields in the People targets.
const std::string person_fields = "names,emailAddresses,phoneNumbers,organizations,birthdays,biographies";

// A local time in Europe/Berlin without seconds. The expected bodies show how each writer handles
// it: both add ":00" seconds, Graph sends the zone as "W. Europe Standard Time", and Google keeps
// the IANA name.
EventInput meeting() {
    EventInput input;
    input.subject = "Planung";
    input.start = "2026-01-05T09:00";
    input.end = "2026-01-05T10:30";
    input.time_zone = "Europe/Berlin";
    input.location = "Raum 4";
    return input;
}

// Weekday index 0 is written as "monday" for Graph and BYDAY=MO for Google, and the count of 10 as
// numberOfOccurrences or COUNT=10.
EventInput weekly(EventInput input) {
    core::Recurrence rule;
    rule.frequency = core::Frequency::weekly;
    rule.interval = 1;
    rule.weekdays = {0};
    rule.end = core::RecurrenceCount{10};
    input.recurrence = rule;
    return input;
}

// The end at 08:00 lies before the 09:00 start, so every operation using it must stop with the
// validation message and send nothing.
EventInput ending_before_start() {
    EventInput input = meeting();
    input.end = "2026-01-05T08:00";
    return input;
}

// Keeps the meeting's times and replaces only the zone; used for a zone the Graph table lacks and
// for one containing a line break.
EventInput in_zone(std::string zone) {
    EventInput input = meeting();
    input.time_zone = std::move(zone);
    return input;
}

// No display name and no email name are set; graph_anna_body shows Graph filling both with "Anna
// Berg" from the given name and surname.
ContactFields anna() {
    ContactFields fields;
    fields.given_name = "Anna";
    fields.surname = "Berg";
    fields.emails = {core::ContactEmail{"anna@example.com", std::nullopt}};
    fields.mobile_phone = "+49 170 1";
    return fields;
}

// The bodies as each provider's writer gives them for the inputs above.
const std::string graph_meeting_members =
    R"("subject":"Planung","start":{"dateTime":"2026-01-05T09:00:00","timeZone":"W. Europe Standard Time"},)"
    R"("end":{"dateTime":"2026-01-05T10:30:00","timeZone":"W. Europe Standard Time"},"isAllDay":false,)"
    R"("location":{"displayName":"Raum 4"},"body":{"contentType":"text","content":""},"attendees":[],)"
    R"("isReminderOn":false,"reminderMinutesBeforeStart":0,"showAs":"busy")";
// The range's startDate is the meeting's start date, and recurrenceTimeZone repeats the mapped
// zone used for start and end.
const std::string graph_weekly_rule =
    R"("recurrence":{"pattern":{"type":"weekly","interval":1,"firstDayOfWeek":"monday","daysOfWeek":["monday"]},)"
    R"("range":{"type":"numbered","startDate":"2026-01-05","numberOfOccurrences":10,)"
    R"("recurrenceTimeZone":"W. Europe Standard Time"}})";
// Google's names differ from Graph's for the same input: summary for subject, description for
// body, transparency "opaque" for busy, and empty reminder overrides with useDefault false.
const std::string google_meeting_members =
    R"("summary":"Planung","start":{"dateTime":"2026-01-05T09:00:00","timeZone":"Europe/Berlin"},)"
    R"("end":{"dateTime":"2026-01-05T10:30:00","timeZone":"Europe/Berlin"},"location":"Raum 4","description":"",)"
    R"("attendees":[],"reminders":{"useDefault":false,"overrides":[]},"transparency":"opaque")";
// Unset fields still go out as empty arrays, and the mobile phone carries type "mobile".
const std::string people_anna_members =
    R"("names":[{"givenName":"Anna","familyName":"Berg"}],"emailAddresses":[{"value":"anna@example.com"}],)"
    R"("phoneNumbers":[{"value":"+49 170 1","type":"mobile"}],"organizations":[],"biographies":[],"birthdays":[])";
// Unset strings are sent as "", and a missing birthday as null.
const std::string graph_anna_body =
    R"({"givenName":"Anna","surname":"Berg","displayName":"Anna Berg","emailAddresses":[{"address":"anna@example.com",)"
    R"("name":"Anna Berg"}],"mobilePhone":"+49 170 1","businessPhones":[],"homePhones":[],"companyName":"","jobTitle":"",)"
    R"("birthday":null,"personalNotes":""})";

// The series change's body: the meeting's times moved onto 2024-01-08.
std::string graph_series_body(std::string_view zone, std::string_view rule) {
    // Rows vary only the zone written into start and end and the recurrence member, which is
    // appended last; the rest is the meeting's members unchanged.
    return R"({"subject":"Planung","start":{"dateTime":"2024-01-08T09:00:00","timeZone":")" + std::string(zone) +
           R"("},"end":{"dateTime":"2024-01-08T10:30:00","timeZone":")" + std::string(zone) +
           R"("},"isAllDay":false,"location":{"displayName":"Raum 4"},"body":{"contentType":"text","content":""},)"
           R"("attendees":[],"isReminderOn":false,"reminderMinutesBeforeStart":0,"showAs":"busy",)" +
           std::string(rule) + "}";
}
// The start date 2024-01-08 comes from the master read in the google_master starts, and the rule
// comes from the input, as in create.
const std::string google_series_body =
    R"({"summary":"Planung","start":{"dateTime":"2024-01-08T09:00:00","timeZone":"Europe/Berlin"},)"
    R"("end":{"dateTime":"2024-01-08T10:30:00","timeZone":"Europe/Berlin"},"location":"Raum 4","description":"",)"
    R"("attendees":[],"reminders":{"useDefault":false,"overrides":[]},"transparency":"opaque",)"
    R"("recurrence":["RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;COUNT=10"]})";

// Graph's answer carries times in the requested UTC zone with seven fraction digits. 08:00 UTC is
// the meeting's 09:00 in Berlin in January.
const std::string graph_event =
    R"({"id":"ev-1","subject":"Planung","start":{"dateTime":"2026-01-05T08:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2026-01-05T09:30:00.0000000","timeZone":"UTC"}})";
// Google's answer carries a numeric offset in place of a zone field.
const std::string google_event =
    R"({"id":"g-1","summary":"Planung","start":{"dateTime":"2026-01-05T09:00:00+01:00"},)"
    R"("end":{"dateTime":"2026-01-05T10:30:00+01:00"}})";
// It lacks start and end, so a list drops it silently, while a single read or a create answer with
// it fails.
const std::string unreadable_event = R"({"id":"bad","subject":"no times"})";

// A Graph master that starts at 00:30 on 2024-01-08 in the zone it was asked for.
const std::string graph_master =
    R"({"id":"master","type":"seriesMaster","subject":"Jour fixe",)"
    R"("start":{"dateTime":"2024-01-08T00:30:00.0000000","timeZone":"W. Europe Standard Time"},)"
    R"("end":{"dateTime":"2024-01-08T01:00:00.0000000","timeZone":"W. Europe Standard Time"},)"
    R"("recurrence":{"pattern":{"type":"daily","interval":2},"range":{"type":"noEnd","startDate":"2024-01-08"}}})";
// The rule sent back when the input has none is the master's own rule plus recurrenceTimeZone. Its
// startDate stays 2024-01-08 because the master's 00:30 is read in the asked zone; in UTC it would
// be 23:30 on 2024-01-07.
const std::string graph_master_rule =
    R"("recurrence":{"pattern":{"type":"daily","interval":2},"range":{"type":"noEnd","startDate":"2024-01-08",)"
    R"("recurrenceTimeZone":"W. Europe Standard Time"}})";

// Only the start member varies, so each Start row checks how the series start date is taken from
// it.
std::string google_master(std::string_view start) {
    return R"({"id":"gm","recurrence":["RRULE:FREQ=DAILY"],"start":)" + std::string(start) + "}";
}

// An invitation: the organizer twice (a duplicate entry), the user's own entry with members the
// client does not know, and a second entry marked "self".
const std::string invitation =
    R"({"id":"inv","summary":"Einladung","attendees":[)"
    R"({"email":"boss@example.com","organizer":true,"responseStatus":"accepted"},)"
    R"({"email":"boss@example.com","organizer":true,"responseStatus":"accepted"},)"
    R"({"email":"me@example.com","self":true,"responseStatus":"needsAction","x-extra":[1,2.50,-3,{"k":null}],"comment":"alt"},)"
    R"({"email":"me@example.com","self":true,"responseStatus":"needsAction","email":"me2@example.com"}]})";
// The expected PATCH body holds only the attendee list; id and summary are not sent back. Only the
// first self entry gets the new status and comment. The duplicate organizer, the second self entry
// with its repeated email key, and x-extra are kept. The number 2.50 comes back as 2.5, so the
// entries are parsed and written again rather than copied as text.
std::string answered_invitation(std::string_view status, std::string_view comment) {
    return R"({"attendees":[)"
           R"({"email":"boss@example.com","organizer":true,"responseStatus":"accepted"},)"
           R"({"email":"boss@example.com","organizer":true,"responseStatus":"accepted"},)"
           R"({"email":"me@example.com","self":true,"responseStatus":")" +
           std::string(status) + R"(","x-extra":[1,2.5,-3,{"k":null}],"comment":")" + std::string(comment) +
           R"("},)"
           R"({"email":"me@example.com","self":true,"responseStatus":"needsAction","email":"me2@example.com"}]})";
}

// T must be given explicitly, since a lambda cannot deduce the std::function parameter. The
// wrapper moves the client into the operation and describes its result.
template <class T>
Operation op(std::function<asio::awaitable<PimResult<T>>(PimClient)> operation) {
    return [operation](PimClient client) { return describe(operation(std::move(client))); };
}

// The rows of one provider's table.
std::vector<Row> graph_rows() {
    // Both bounds in Graph's form. The fraction row's 08:00:00.75Z is written as 08:00:00Z too, so
    // both list rows share this query.
    const std::string from_to = "startDateTime=2026-01-05T08:00:00Z&endDateTime=2026-02-14T08:00:00Z";
    // The calendar id "cal/1" is percent-encoded to cal%2F1 rather than opening a new path
    // segment.
    const std::string view = "/v1.0/me/calendars/cal%2F1/calendarView?";
    // Only the lower bound varies; the upper one is fixed at 2026-02-14T08:00:00Z.
    const auto events = [](core::UtcTime from) {
        return op<std::vector<core::RemoteEvent>>([from](PimClient client) {
            return list_remote_events(std::move(client), "cal/1", from, utc("2026-02-14T08:00:00Z"));
        });
    };
    // Graph addresses the master as /me/events/master, so the calendar "cal" never appears in a
    // target. The series rows show the expected flow. The GET is sent with Prefer in the input's
    // zone, mapped as "W. Europe Standard Time" or passed unchanged as "Mars/Olympus", and the
    // PATCH goes out with UTC. A zone with a line break is refused before any request, and a 204
    // master gives "leere Antwort".
    const auto series = [](EventInput input) {
        return op<void>([input](PimClient client) { return update_remote_series(std::move(client), "cal", "master", input); });
    };
    // The rows show accepted, tentative and declined posted to accept, tentativelyAccept and
    // decline with sendResponse true. A missing comment is sent as "", and other comments go out
    // untrimmed, blanks included. None and Organizer are refused without a request.
    const auto respond = [](ResponseStatus answer, std::optional<std::string> comment) {
        return op<void>([answer, comment](PimClient client) {
            return respond_remote_event(std::move(client), "cal", "ev-1", answer, comment);
        });
    };
    // The calendar goes into the POST path. A 201 with an empty body fails as "unlesbare Antwort"
    // even though the server accepted the event.
    const auto create = [](EventInput input) {
        return op<core::RemoteEvent>([input](PimClient client) { return create_remote_event(std::move(client), "cal-1", input); });
    };
    // The PATCH goes to /me/events/ev-1 without the calendar. Its body leaves out the recurrence
    // even for the weekly input; only create and the series update write a rule.
    const auto update = [](EventInput input) {
        return op<void>([input](PimClient client) { return update_remote_event(std::move(client), "cal-1", "ev-1", input); });
    };
    // The series update reads the master with the same $select as a single read before it patches.
    const std::string master_get = "/v1.0/me/events/master?$select=" + event_fields;
    // Further rules from the rows: get_remote_event ignores its calendar argument and encodes
    // "ev/1" as ev%2F1. An id of ".." is refused before any request. A Graph 404 on delete is
    // reported as not found, unlike Google, where a gone event counts as deleted.
    return {
        {"calendars", Api::graph, op<std::vector<RemoteCalendar>>(list_remote_calendars),
         {{"GET", "/v1.0/me/calendars?$top=100&$select=id,name,hexColor,canEdit,isDefaultCalendar", 200,
           R"({"value":[{"id":"a","name":"Kalender"},{"id":"b","name":"Geburtstage"}]})"}},
         {{"GET", "/v1.0/me/calendars?$top=100&$select=id,name,hexColor,canEdit,isDefaultCalendar", ""}},
         "ids a b"},
        {"events of a range, unreadable items left out", Api::graph, events(utc("2026-01-05T08:00:00Z")),
         {{"GET", view + from_to + "&$top=250&$select=" + event_fields, 200,
           R"({"value":[)" + graph_event + "," + unreadable_event + "]}"}},
         {{"GET", view + from_to + "&$top=250&$select=" + event_fields, ""}},
         "ids ev-1"},
        {"a bound with a fraction goes in whole seconds", Api::graph, events(utc("2026-01-05T08:00:00.75Z")),
         {{"GET", view + from_to + "&$top=250&$select=" + event_fields, 200, R"({"value":[]})"}},
         {{"GET", view + from_to + "&$top=250&$select=" + event_fields, ""}},
         "ids"},
        {"event by id", Api::graph,
         op<core::RemoteEvent>([](PimClient client) { return get_remote_event(std::move(client), "ignored", "ev/1"); }),
         {{"GET", "/v1.0/me/events/ev%2F1?$select=" + event_fields, 200, graph_event}},
         {{"GET", "/v1.0/me/events/ev%2F1?$select=" + event_fields, ""}},
         "event ev-1 Planung"},
        {"unreadable event by id", Api::graph,
         op<core::RemoteEvent>([](PimClient client) { return get_remote_event(std::move(client), "cal", "bad"); }),
         {{"GET", "/v1.0/me/events/bad?$select=" + event_fields, 200, unreadable_event}},
         {{"GET", "/v1.0/me/events/bad?$select=" + event_fields, ""}},
         "invalid input: unlesbarer Termin"},
        {"an id that names another resource", Api::graph,
         op<core::RemoteEvent>([](PimClient client) { return get_remote_event(std::move(client), "cal", ".."); }),
         {},
         {},
         "invalid input: ungültige Kennung „..“"},
        {"create with the input's rule", Api::graph, create(weekly(meeting())),
         {{"POST", "/v1.0/me/calendars/cal-1/events", 201, graph_event}},
         {{"POST", "/v1.0/me/calendars/cal-1/events", "{" + graph_meeting_members + "," + graph_weekly_rule + "}"}},
         "event ev-1 Planung"},
        {"create answered without a body", Api::graph, create(meeting()),
         {{"POST", "/v1.0/me/calendars/cal-1/events", 201, ""}},
         {{"POST", "/v1.0/me/calendars/cal-1/events", "{" + graph_meeting_members + "}"}},
         "invalid input: unlesbare Antwort"},
        {"create ending before it starts", Api::graph, create(ending_before_start()),
         {},
         {},
         "invalid input: Das Ende muss nach dem Beginn liegen."},
        {"change without the rule", Api::graph, update(weekly(meeting())),
         {{"PATCH", "/v1.0/me/events/ev-1", 200, graph_event}},
         {{"PATCH", "/v1.0/me/events/ev-1", "{" + graph_meeting_members + "}"}},
         "ok"},
        {"change ending before it starts", Api::graph, update(ending_before_start()), {}, {},
         "invalid input: Das Ende muss nach dem Beginn liegen."},
        {"series in Europe/Berlin", Api::graph, series(weekly(meeting())),
         {{"GET", master_get, 200, graph_master}, {"PATCH", "/v1.0/me/events/master", 200, "{}"}},
         {{"GET", master_get, "", "W. Europe Standard Time"},
          {"PATCH", "/v1.0/me/events/master",
           graph_series_body("W. Europe Standard Time",
                             R"("recurrence":{"pattern":{"type":"weekly","interval":1,"firstDayOfWeek":"monday",)"
                             R"("daysOfWeek":["monday"]},"range":{"type":"numbered","startDate":"2024-01-08",)"
                             R"("numberOfOccurrences":10,"recurrenceTimeZone":"W. Europe Standard Time"}})")}},
         "ok"},
        {"series without a rule keeps the master's", Api::graph, series(meeting()),
         {{"GET", master_get, 200, graph_master}, {"PATCH", "/v1.0/me/events/master", 204, ""}},
         {{"GET", master_get, "", "W. Europe Standard Time"},
          {"PATCH", "/v1.0/me/events/master", graph_series_body("W. Europe Standard Time", graph_master_rule)}},
         "ok"},
        {"series in a zone the table does not know", Api::graph, series(in_zone("Mars/Olympus")),
         {{"GET", master_get, 200, graph_master}, {"PATCH", "/v1.0/me/events/master", 204, ""}},
         {{"GET", master_get, "", "Mars/Olympus"},
          {"PATCH", "/v1.0/me/events/master",
           graph_series_body("Mars/Olympus",
                             R"("recurrence":{"pattern":{"type":"daily","interval":2},"range":{"type":"noEnd",)"
                             R"("startDate":"2024-01-08","recurrenceTimeZone":"Mars/Olympus"}})")}},
         "ok"},
        {"series in a zone that would break the header", Api::graph, series(in_zone("Europe/Berlin\r\nX-Evil: 1")), {}, {},
         "invalid input: ungültige Zeitzone „Europe/Berlin\r\nX-Evil: 1“"},
        {"series whose master comes without a body", Api::graph, series(meeting()),
         {{"GET", master_get, 204, ""}},
         {{"GET", master_get, "", "W. Europe Standard Time"}},
         "invalid input: leere Antwort"},
        {"series whose master cannot be read", Api::graph, series(meeting()),
         {{"GET", master_get, 200, unreadable_event}},
         {{"GET", master_get, "", "W. Europe Standard Time"}},
         "invalid input: unlesbarer Termin"},
        {"series ending before it starts", Api::graph, series(ending_before_start()), {}, {},
         "invalid input: Das Ende muss nach dem Beginn liegen."},
        {"delete", Api::graph,
         op<void>([](PimClient client) { return delete_remote_event(std::move(client), "cal", "ev-1"); }),
         {{"DELETE", "/v1.0/me/events/ev-1", 204, ""}},
         {{"DELETE", "/v1.0/me/events/ev-1", ""}},
         "ok"},
        {"delete of a gone event", Api::graph,
         op<void>([](PimClient client) { return delete_remote_event(std::move(client), "cal", "ev-1"); }),
         {{"DELETE", "/v1.0/me/events/ev-1", 404, testing::provider_error_body(404, "The specified object was not found.")}},
         {{"DELETE", "/v1.0/me/events/ev-1", ""}},
         "not found: The specified object was not found."},
        {"accept without a comment", Api::graph, respond(ResponseStatus::accepted, std::nullopt),
         {{"POST", "/v1.0/me/events/ev-1/accept", 202, ""}},
         {{"POST", "/v1.0/me/events/ev-1/accept", R"({"comment":"","sendResponse":true})"}},
         "ok"},
        {"tentative with a comment of blanks", Api::graph, respond(ResponseStatus::tentative, "   "),
         {{"POST", "/v1.0/me/events/ev-1/tentativelyAccept", 202, ""}},
         {{"POST", "/v1.0/me/events/ev-1/tentativelyAccept", R"({"comment":"   ","sendResponse":true})"}},
         "ok"},
        {"decline with a comment", Api::graph, respond(ResponseStatus::declined, " Leider nicht "),
         {{"POST", "/v1.0/me/events/ev-1/decline", 202, ""}},
         {{"POST", "/v1.0/me/events/ev-1/decline", R"({"comment":" Leider nicht ","sendResponse":true})"}},
         "ok"},
        {"no answer: none", Api::graph, respond(ResponseStatus::none, std::nullopt), {}, {},
         "invalid input: keine Antwort: None"},
        {"no answer: organizer", Api::graph, respond(ResponseStatus::organizer, "x"), {}, {},
         "invalid input: keine Antwort: Organizer"},
        {"contacts", Api::graph, op<std::vector<RemoteContact>>(list_remote_contacts),
         {{"GET", "/v1.0/me/contacts?$top=500&$select=" + contact_fields, 200, R"({"value":[{"id":"c1"},{"id":"c2"}]})"}},
         {{"GET", "/v1.0/me/contacts?$top=500&$select=" + contact_fields, ""}},
         "ids c1 c2"},
        {"create a contact", Api::graph,
         op<RemoteContact>([](PimClient client) { return create_remote_contact(std::move(client), anna()); }),
         {{"POST", "/v1.0/me/contacts", 201, R"({"id":"c1","displayName":"Anna Berg"})"}},
         {{"POST", "/v1.0/me/contacts", graph_anna_body}},
         "contact c1 Anna Berg"},
        {"create a contact answered without a body", Api::graph,
         op<RemoteContact>([](PimClient client) { return create_remote_contact(std::move(client), anna()); }),
         {{"POST", "/v1.0/me/contacts", 201, " "}},
         {{"POST", "/v1.0/me/contacts", graph_anna_body}},
         "invalid input: unlesbare Antwort"},
        {"change a contact", Api::graph,
         op<RemoteContact>([](PimClient client) { return update_remote_contact(std::move(client), "c/1", anna()); }),
         {{"PATCH", "/v1.0/me/contacts/c%2F1", 200, R"({"id":"c/1","givenName":"Anna"})"}},
         {{"PATCH", "/v1.0/me/contacts/c%2F1", graph_anna_body}},
         "contact c/1 Anna"},
        {"delete a gone contact", Api::graph,
         op<void>([](PimClient client) { return delete_remote_contact(std::move(client), "c1"); }),
         {{"DELETE", "/v1.0/me/contacts/c1", 404, testing::provider_error_body(404, "gone")}},
         {{"DELETE", "/v1.0/me/contacts/c1", ""}},
         "not found: gone"},
    };
}

// Google's table. The series rows for each kind of master start are generated in a loop after the
// fixed rows.
std::vector<Row> google_rows() {
    // The calendar id's "@" becomes %40, and the colons in timeMin are encoded as %3A.
    const std::string events_query = "/calendar/v3/calendars/a%40group.calendar.google.com/events?singleEvents=true&"
                                     "maxResults=2500&timeMin=2026-01-05T08%3A00%3A00";
    // Carries the "+00:00" offset of timeMin and the whole timeMax. The fraction row inserts
    // ".250" between events_query and this string.
    const std::string time_max = "%2B00%3A00&timeMax=2026-02-14T08%3A00%3A00%2B00%3A00";
    // Same range as Graph's list, so both tables share the upper bound.
    const auto events = [](core::UtcTime from) {
        return op<std::vector<core::RemoteEvent>>([from](PimClient client) {
            return list_remote_events(std::move(client), "a@group.calendar.google.com", from, utc("2026-02-14T08:00:00Z"));
        });
    };
    // The master is read with a plain GET and then patched with sendUpdates=all. Google requests
    // carry no Prefer header, so the zone never appears in a header.
    const auto series = [](EventInput input) {
        return op<void>([input](PimClient client) { return update_remote_series(std::move(client), "primary", "gm", input); });
    };
    // Google has no answer endpoint in these rows. The operation reads the event, rewrites its own
    // attendee entry, and patches the attendee list back. A comment of blanks keeps the old one,
    // and a padded one is sent trimmed.
    const auto respond = [](ResponseStatus answer, std::optional<std::string> comment) {
        return op<void>([answer, comment](PimClient client) {
            return respond_remote_event(std::move(client), "primary", "inv", answer, comment);
        });
    };
    // The calendar varies so one row can check that an empty calendar id is refused before any
    // request.
    const auto remove = [](std::string calendar) {
        return op<void>([calendar](PimClient client) { return delete_remote_event(std::move(client), calendar, "g-1"); });
    };
    // The change first reads the person's metadata for its etag, then patches with that etag, or
    // with null when none came back. A read failure ends the operation before the PATCH.
    const auto change_contact = [](std::string name) {
        return op<RemoteContact>([name](PimClient client) { return update_remote_contact(std::move(client), name, anna()); });
    };
    const std::string master = "/calendar/v3/calendars/primary/events/gm";
    const std::string invitation_target = "/calendar/v3/calendars/primary/events/inv";
    // Deletes notify attendees. The rows treat a 404 or 410 answer as success and report a 500 as
    // a network error.
    const std::string deleted = "/calendar/v3/calendars/primary/events/g-1?sendUpdates=all";
    // The single failure text for every master start the loop marks unreadable.
    const std::string unreadable_start = "invalid input: Serienbeginn unlesbar";
    // Expected both when no entry has self true and when attendees is an object rather than a
    // list.
    const std::string self_missing = "invalid input: Du stehst nicht auf der Teilnehmerliste dieses Termins.";
    // The resource name "people/c1" becomes the path /v1/people/c1:updateContact.
    const std::string person_change =
        "/v1/people/c1:updateContact?updatePersonFields=" + person_fields + "&personFields=" + person_fields;
    // A freeBusyReader calendar is left out of the list while a reader calendar stays. A create
    // answered with an event that cannot be read fails as "unlesbare Antwort", while a single read
    // of one gives "unlesbarer Termin". Contact ids are resource names such as "people/c1".
    std::vector<Row> rows{
        {"calendars, free/busy ones left out", Api::google, op<std::vector<RemoteCalendar>>(list_remote_calendars),
         {{"GET", "/calendar/v3/users/me/calendarList?maxResults=250", 200,
           R"({"items":[{"id":"primary","accessRole":"owner"},{"id":"fb","accessRole":"freeBusyReader"},{"id":"r","accessRole":"reader"}]})"}},
         {{"GET", "/calendar/v3/users/me/calendarList?maxResults=250", ""}},
         "ids primary r"},
        {"events of a range", Api::google, events(utc("2026-01-05T08:00:00Z")),
         {{"GET", events_query + time_max, 200, R"({"items":[)" + google_event + "," + unreadable_event + "]}"}},
         {{"GET", events_query + time_max, ""}},
         "ids g-1"},
        {"a bound with a fraction keeps it", Api::google, events(utc("2026-01-05T08:00:00.25Z")),
         {{"GET", events_query + ".250" + time_max, 200, R"({"items":[]})"}},
         {{"GET", events_query + ".250" + time_max, ""}},
         "ids"},
        {"event by id", Api::google,
         op<core::RemoteEvent>([](PimClient client) { return get_remote_event(std::move(client), "a@b", "g-1"); }),
         {{"GET", "/calendar/v3/calendars/a%40b/events/g-1", 200, google_event}},
         {{"GET", "/calendar/v3/calendars/a%40b/events/g-1", ""}},
         "event g-1 Planung"},
        {"unreadable event by id", Api::google,
         op<core::RemoteEvent>([](PimClient client) { return get_remote_event(std::move(client), "primary", "bad"); }),
         {{"GET", "/calendar/v3/calendars/primary/events/bad", 200, unreadable_event}},
         {{"GET", "/calendar/v3/calendars/primary/events/bad", ""}},
         "invalid input: unlesbarer Termin"},
        {"create with the input's rule", Api::google,
         op<core::RemoteEvent>([](PimClient client) {
             // Unlike a change, a create sends the input's rule as an RRULE line.
             return create_remote_event(std::move(client), "primary", weekly(meeting()));
         }),
         {{"POST", "/calendar/v3/calendars/primary/events?sendUpdates=all&conferenceDataVersion=0", 200, google_event}},
         {{"POST", "/calendar/v3/calendars/primary/events?sendUpdates=all&conferenceDataVersion=0",
           "{" + google_meeting_members + R"(,"recurrence":["RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO;COUNT=10"]})"}},
         "event g-1 Planung"},
        {"create answered without a body", Api::google,
         op<core::RemoteEvent>([](PimClient client) { return create_remote_event(std::move(client), "primary", meeting()); }),
         {{"POST", "/calendar/v3/calendars/primary/events?sendUpdates=all&conferenceDataVersion=0", 200, ""}},
         {{"POST", "/calendar/v3/calendars/primary/events?sendUpdates=all&conferenceDataVersion=0",
           "{" + google_meeting_members + "}"}},
         "invalid input: unlesbare Antwort"},
        {"create answered with an event that cannot be read", Api::google,
         op<core::RemoteEvent>([](PimClient client) { return create_remote_event(std::move(client), "primary", meeting()); }),
         {{"POST", "/calendar/v3/calendars/primary/events?sendUpdates=all&conferenceDataVersion=0", 200, unreadable_event}},
         {{"POST", "/calendar/v3/calendars/primary/events?sendUpdates=all&conferenceDataVersion=0",
           "{" + google_meeting_members + "}"}},
         "invalid input: unlesbare Antwort"},
        {"change without the rule", Api::google,
         op<void>([](PimClient client) {
             // The weekly rule is dropped from the PATCH body here, as in Graph's change.
             return update_remote_event(std::move(client), "primary", "g-1", weekly(meeting()));
         }),
         {{"PATCH", "/calendar/v3/calendars/primary/events/g-1?sendUpdates=all", 200, google_event}},
         {{"PATCH", "/calendar/v3/calendars/primary/events/g-1?sendUpdates=all", "{" + google_meeting_members + "}"}},
         "ok"},
        {"change ending before it starts", Api::google,
         op<void>([](PimClient client) {
             // Validation runs before any request, so this row scripts and expects none.
             return update_remote_event(std::move(client), "primary", "g-1", ending_before_start());
         }),
         {}, {}, "invalid input: Das Ende muss nach dem Beginn liegen."},
        {"delete", Api::google, remove("primary"), {{"DELETE", deleted, 204, ""}}, {{"DELETE", deleted, ""}}, "ok"},
        {"delete of an event gone (404)", Api::google, remove("primary"),
         {{"DELETE", deleted, 404, testing::provider_error_body(404, "Not Found")}}, {{"DELETE", deleted, ""}}, "ok"},
        {"delete of an event gone (410)", Api::google, remove("primary"),
         {{"DELETE", deleted, 410, testing::provider_error_body(410, "Resource has been deleted")}},
         {{"DELETE", deleted, ""}}, "ok"},
        {"delete refused", Api::google, remove("primary"),
         {{"DELETE", deleted, 500, testing::provider_error_body(500, "Backend Error")}}, {{"DELETE", deleted, ""}},
         "network: Google 500 Internal Server Error: Backend Error"},
        {"delete in a calendar without an id", Api::google, remove(""), {}, {}, "invalid input: ungültige Kennung „“"},
        {"accept: only the first own entry changes, the rest byte for byte", Api::google,
         respond(ResponseStatus::accepted, std::nullopt),
         {{"GET", invitation_target, 200, invitation}, {"PATCH", invitation_target + "?sendUpdates=all", 200, "{}"}},
         {{"GET", invitation_target, ""}, {"PATCH", invitation_target + "?sendUpdates=all", answered_invitation("accepted", "alt")}},
         "ok"},
        {"decline with a comment of blanks keeps the old one", Api::google, respond(ResponseStatus::declined, " \t "),
         {{"GET", invitation_target, 200, invitation}, {"PATCH", invitation_target + "?sendUpdates=all", 200, ""}},
         {{"GET", invitation_target, ""}, {"PATCH", invitation_target + "?sendUpdates=all", answered_invitation("declined", "alt")}},
         "ok"},
        {"tentative with a padded comment sends it trimmed", Api::google,
         respond(ResponseStatus::tentative, "  Vielleicht später \n"),
         {{"GET", invitation_target, 200, invitation}, {"PATCH", invitation_target + "?sendUpdates=all", 200, ""}},
         {{"GET", invitation_target, ""},
          {"PATCH", invitation_target + "?sendUpdates=all", answered_invitation("tentative", "Vielleicht später")}},
         "ok"},
        {"an own entry without status or comment gets both", Api::google, respond(ResponseStatus::accepted, "Gern"),
         {{"GET", invitation_target, 200, R"({"attendees":[{"self":true,"email":"me@example.com"}]})"},
          {"PATCH", invitation_target + "?sendUpdates=all", 200, ""}},
         {{"GET", invitation_target, ""},
          {"PATCH", invitation_target + "?sendUpdates=all",
           R"({"attendees":[{"self":true,"email":"me@example.com","responseStatus":"accepted","comment":"Gern"}]})"}},
         "ok"},
        {"no own entry", Api::google, respond(ResponseStatus::accepted, std::nullopt),
         {{"GET", invitation_target, 200, R"({"attendees":[{"email":"boss@example.com","self":false}]})"}},
         {{"GET", invitation_target, ""}}, self_missing},
        {"no attendee list", Api::google, respond(ResponseStatus::accepted, std::nullopt),
         {{"GET", invitation_target, 200, R"({"attendees":{"self":true}})"}}, {{"GET", invitation_target, ""}},
         self_missing},
        {"no answer: not responded", Api::google, respond(ResponseStatus::not_responded, std::nullopt), {}, {},
         "invalid input: keine Antwort: NotResponded"},
        {"contacts", Api::google, op<std::vector<RemoteContact>>(list_remote_contacts),
         {{"GET", "/v1/people/me/connections?personFields=" + person_fields + "&pageSize=1000&sortOrder=FIRST_NAME_ASCENDING",
           200, R"({"connections":[{"resourceName":"people/c1"}],"totalPeople":1})"}},
         {{"GET", "/v1/people/me/connections?personFields=" + person_fields + "&pageSize=1000&sortOrder=FIRST_NAME_ASCENDING",
           ""}},
         "ids people/c1"},
        {"create a contact", Api::google,
         op<RemoteContact>([](PimClient client) { return create_remote_contact(std::move(client), anna()); }),
         {{"POST", "/v1/people:createContact?personFields=" + person_fields, 200,
           R"({"resourceName":"people/c9","names":[{"displayName":"Anna Berg"}]})"}},
         {{"POST", "/v1/people:createContact?personFields=" + person_fields, "{" + people_anna_members + "}"}},
         "contact people/c9 Anna Berg"},
        {"create a contact answered without a body", Api::google,
         op<RemoteContact>([](PimClient client) { return create_remote_contact(std::move(client), anna()); }),
         {{"POST", "/v1/people:createContact?personFields=" + person_fields, 200, ""}},
         {{"POST", "/v1/people:createContact?personFields=" + person_fields, "{" + people_anna_members + "}"}},
         "invalid input: unlesbare Antwort"},
        {"change a contact with its etag", Api::google, change_contact("people/c1"),
         {{"GET", "/v1/people/c1?personFields=metadata", 200, R"({"resourceName":"people/c1","etag":"%EgUBAj0=","metadata":{}})"},
          {"PATCH", person_change, 200, R"({"resourceName":"people/c1","names":[{"displayName":"Anna Berg"}]})"}},
         {{"GET", "/v1/people/c1?personFields=metadata", ""},
          {"PATCH", person_change, "{" + people_anna_members + R"(,"etag":"%EgUBAj0="})"}},
         "contact people/c1 Anna Berg"},
        {"change a contact without an etag", Api::google, change_contact("people/c1"),
         {{"GET", "/v1/people/c1?personFields=metadata", 200, R"({"resourceName":"people/c1"})"},
          {"PATCH", person_change, 200, R"({"resourceName":"people/c1"})"}},
         {{"GET", "/v1/people/c1?personFields=metadata", ""}, {"PATCH", person_change, "{" + people_anna_members + R"(,"etag":null})"}},
         "contact people/c1 "},
        {"change a contact whose read fails", Api::google, change_contact("people/c1"),
         {{"GET", "/v1/people/c1?personFields=metadata", 404, testing::provider_error_body(404, "Requested entity was not found.")}},
         {{"GET", "/v1/people/c1?personFields=metadata", ""}}, "not found: Requested entity was not found."},
        {"change a contact named outside the pattern", Api::google, change_contact("people/../me"), {}, {},
         "invalid input: ungültige Kennung „people/../me“"},
        {"delete a contact", Api::google,
         op<void>([](PimClient client) { return delete_remote_contact(std::move(client), "people/c1"); }),
         {{"DELETE", "/v1/people/c1:deleteContact", 200, "{}"}}, {{"DELETE", "/v1/people/c1:deleteContact", ""}}, "ok"},
        {"delete a gone contact", Api::google,
         op<void>([](PimClient client) { return delete_remote_contact(std::move(client), "people/c1"); }),
         {{"DELETE", "/v1/people/c1:deleteContact", 410, testing::provider_error_body(410, "gone")}},
         {{"DELETE", "/v1/people/c1:deleteContact", ""}}, "not found: gone"},
    };
    // One kind of master start object. readable tells whether the operation goes on to the PATCH
    // or stops after the GET.
    struct Start {
        std::string name;
        std::string start;
        bool readable;
    };
    // A dateTime wins over a date when both are present, so the 1999 date is ignored. Only the
    // leading date part is read: "2024-01-08T00:30:00+01:00" keeps its written date rather than
    // moving to 2024-01-07 in UTC, and "2024-01-08 whenever" still works. A null start, a numeric
    // dateTime, a short date, a cut character and month 13 are all refused.
    const std::vector<Start> starts{
        {"series from a date", R"({"date":"2024-01-08"})", true},
        {"series from a date-time with an offset", R"({"dateTime":"2024-01-08T00:30:00+01:00","date":"1999-01-01"})", true},
        {"series from a date-time that cannot be read further", R"({"dateTime":"2024-01-08 whenever"})", true},
        {"series without a start", R"(null)", false},
        {"series with a start of neither kind", R"({"dateTime":20240108})", false},
        {"series with a short start", R"({"date":"2024-01"})", false},
        {"series with a start cut inside a character", "{\"date\":\"2024-01-0\xC3\xA9\"}", false},
        {"series with a start that is no date", R"({"date":"2024-13-08"})", false},
    };
    // Each row starts as a failing one: a GET answered with this start, then the unreadable-start
    // text.
    for (const Start& start : starts) {
        Row row{start.name, Api::google, series(weekly(meeting())), {{"GET", master, 200, google_master(start.start)}},
                {{"GET", master, ""}}, unreadable_start};
        // Readable starts all expect the same PATCH body, which shows that each of them resolves
        // to 2024-01-08.
        if (start.readable) {
            row.answers.push_back({"PATCH", master + "?sendUpdates=all", 200, "{}"});
            row.sent.push_back({"PATCH", master + "?sendUpdates=all", google_series_body});
            row.result = "ok";
        }
        rows.push_back(std::move(row));
    }
    // Appended after the loop; refused before the GET, so it logs nothing.
    rows.push_back({"series ending before it starts", Api::google, series(ending_before_start()), {}, {},
                    "invalid input: Das Ende muss nach dem Beginn liegen."});
    return rows;
}

// Plays one row. SCOPED_TRACE names the row in any failure, since both provider tests loop over
// many rows inside one TEST.
void run_row(const Row& row) {
    SCOPED_TRACE(row.name);
    testing::FakeWebApi fake{certificates().server};
    // The fake is loaded with the row's answers before the client is built.
    for (const Scripted& answer : row.answers) fake.answer(answer.method, answer.target, answer.status, answer.body);
    // Each provider client gets its own token, and the header checks below expect exactly that
    // token.
    PimClient client = row.api == Api::graph ? PimClient(test::graph_client(fake, "graph-token"))
                                             : PimClient(test::google_client(fake, "google-token"));
    // run_awaitable drives the operation to completion here, so the log below holds every request
    // it sent.
    EXPECT_EQ(testing::run_awaitable(row.operation(std::move(client))), row.result);

    // requests() is copied into log once, after the operation has finished.
    const auto log = fake.requests();
    // The count is checked first so the loop can index both lists. A failed ASSERT returns only
    // from run_row, and the remaining rows still run.
    ASSERT_EQ(log.size(), row.sent.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        const testing::RecordedRequest& request = log[i];
        const Sent& expected = row.sent[i];
        SCOPED_TRACE(expected.method + " " + expected.target);
        EXPECT_EQ(request.method, expected.method);
        EXPECT_EQ(request.target, expected.target);
        EXPECT_EQ(request.body, expected.body);
        // A content-type must accompany a body and be absent otherwise, so GETs and body-less
        // DELETEs may carry none.
        EXPECT_EQ(request.headers.contains("content-type"), !expected.body.empty());
        // Every Graph request, a GET included, must carry the Prefer header with the zone and text
        // body content.
        if (row.api == Api::graph) {
            EXPECT_EQ(request.headers.at("authorization"), "Bearer graph-token");
            EXPECT_EQ(request.headers.at("prefer"),
                      "outlook.timezone=\"" + expected.zone + "\", outlook.body-content-type=\"text\"");
        } else {
            // Google requests carry only the bearer token and never a Prefer header.
            EXPECT_EQ(request.headers.at("authorization"), "Bearer google-token");
            EXPECT_FALSE(request.headers.contains("prefer"));
        }
    }
}

// Runs each Graph row in table order, each against a fresh fake and client.
TEST(ProviderOperations, GraphSendsItsRequestsAndReadsItsAnswers) {
    for (const Row& row : graph_rows()) run_row(row);
}

// Same as the Graph test, for the Google table and its generated series rows.
TEST(ProviderOperations, GoogleSendsItsRequestsAndReadsItsAnswers) {
    for (const Row& row : google_rows()) run_row(row);
}

// Checks the two bound writers directly, apart from any request.
TEST(ProviderOperations, RangeBoundsAreWrittenInEachProvidersForm) {
    struct Bound {
        std::string_view instant;
        std::string_view graph;
        std::string_view google;
    };
    // Graph cuts to whole seconds, and the instant before the epoch goes to the earlier second:
    // 23:59:59.5 becomes 23:59:59. Google keeps the fraction, with three digits for .5 (".500")
    // and six for .123456, then percent-encodes the colons and the "+00:00" offset.
    for (const Bound& row : {Bound{"2026-01-05T08:00:00Z", "2026-01-05T08:00:00Z", "2026-01-05T08%3A00%3A00%2B00%3A00"},
                           Bound{"2026-01-05T08:00:00.123456Z", "2026-01-05T08:00:00Z",
                               "2026-01-05T08%3A00%3A00.123456%2B00%3A00"},
                           Bound{"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59Z", "1969-12-31T23%3A59%3A59.500%2B00%3A00"}}) {
        // Graph's form is used unencoded, as in the from_to query in graph_rows.
        EXPECT_EQ(graph_range_bound(utc(row.instant)), row.graph);
        // Google's form is already encoded, matching the timeMin and timeMax pieces in
        // google_rows.
        EXPECT_EQ(google_range_bound(utc(row.instant)), row.google);
    }
}

}  // namespace
}  // namespace ombrelin::pim
