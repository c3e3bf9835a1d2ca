// The operations at Google Calendar and Google People.
#include "../lib/answers.hpp"
#include "../lib/provider_operations.hpp"

#include "mail_pim/event_times.hpp"
#include "mail_pim/google_event_body.hpp"
#include "mail_pim/google_events.hpp"
#include "mail_pim/google_people.hpp"
#include "mail_pim/ids.hpp"
#include "mail_pim/lenient_json.hpp"

#include "mail_core/json_writer.hpp"
#include "mail_core/unicode.hpp"

#include <algorithm>

namespace ombrelin::pim::detail {

namespace {

// Joins people_base, a slash, the resource path and rest with no separator between the last two,
// so every caller passes a rest that starts with '?' or ':'.
std::string person_url(const GoogleClient& client, const std::string& resource_path, std::string_view rest) {
    return client.settings.people_base + "/" + resource_path + std::string(rest);
}

// Any status other than tentative or declined, including none and organizer, is sent as accepted;
// google_respond_event calls answer_refusal on the answer before it reaches this point.
std::string_view google_answer_name(core::ResponseStatus answer) {
    switch (answer) {
        case core::ResponseStatus::tentative: return "tentative";
        case core::ResponseStatus::declined: return "declined";
        default: return "accepted";
    }
}

// The user's own entry with the answer set and, when given, the comment replaced (every member
// of that name, so that a reader taking either of two finds the new value); the rest as read.
void write_own_entry(core::JsonWriter& writer, const core::JsonNode& entry, std::string_view answer,
                     const std::optional<std::string_view>& comment) {
    bool answered = false;
    bool commented = false;
    writer.begin_object();
    for (const core::JsonMember& member : entry.members) {
        writer.key(member.name);
        if (member.name == "responseStatus") {
            writer.string(answer);
            answered = true;
        } else if (comment && member.name == "comment") {
            writer.string(*comment);
            commented = true;
        } else {
            writer.value(member.value);
        }
    }
    // A missing responseStatus member is appended after all the copied members.
    if (!answered) writer.key("responseStatus").string(answer);
    // A comment is added only when a new one is given; without one, any existing comment was
    // copied unchanged above.
    if (comment && !commented) writer.key("comment").string(*comment);
    writer.end_object();
}

// {"attendees": the event's list with the first entry marked "self" changed}.
std::expected<std::string, core::CoreError> answer_body(const core::JsonNode& event, core::ResponseStatus answer,
                                                        const std::optional<std::string>& comment) {
    // This static empty list gives the reference below something to bind to when the event has no
    // attendees array; the search then fails and the error is returned.
    static const std::vector<core::JsonNode> none;
    const auto* listed = json_array(json_member(&event, "attendees"));
    const std::vector<core::JsonNode>& attendees = listed != nullptr ? *listed : none;
    const auto own = std::ranges::find_if(
        attendees, [](const core::JsonNode& attendee) { return json_is_true(json_member(&attendee, "self")); });
    if (own == attendees.end()) {
        // If the user is not on the list, the result is invalid input and no patch is sent.
        return std::unexpected(core::CoreError::invalid_input("Du stehst nicht auf der Teilnehmerliste dieses Termins."));
    }
    std::optional<std::string_view> new_comment;
    // A comment made only of white space counts as none, so the stored comment is kept; otherwise
    // the trimmed text is used. The view points into *comment, which lives until the writer has
    // finished.
    if (comment && !core::trim_white_space(*comment).empty()) new_comment = core::trim_white_space(*comment);
    core::JsonWriter writer;
    writer.begin_object().key("attendees").begin_array();
    // Every other attendee is copied as read, in the same order, so the list sent back keeps them;
    // only the own entry is rewritten.
    for (auto entry = attendees.begin(); entry != attendees.end(); ++entry) {
        if (entry == own) {
            write_own_entry(writer, *entry, google_answer_name(answer), new_comment);
        } else {
            writer.value(*entry);
        }
    }
    writer.end_array().end_object();
    return writer.take();
}

// The date the series starts on, as the master's start writes it (a date-time's own date,
// whatever its offset).
std::expected<core::CalendarDate, core::CoreError> series_start(const core::JsonNode& master) {
    const core::JsonNode* start = json_member(&master, "start");
    // date is tried only when dateTime is absent or not text; if neither yields a leading date,
    // the result is invalid input.
    const std::string* text = json_text(json_member(start, "dateTime"));
    if (text == nullptr) text = json_text(json_member(start, "date"));
    const auto date = text != nullptr ? leading_date(*text) : std::nullopt;
    if (!date) return std::unexpected(core::CoreError::invalid_input("Serienbeginn unlesbar"));
    return *date;
}

// The master is fetched only for its start date. Unlike the single-event update, this body carries
// input.recurrence, anchored on the series start.
std::expected<std::string, core::CoreError> series_body(const core::JsonNode& master, const core::EventInput& input) {
    const auto start = series_start(master);
    if (!start) return std::unexpected(start.error());
    return google_event_body(input, input.recurrence, *start);
}

// The person's fields with the "etag" of its metadata copied whole (null when it has none).
std::string person_change_body(const core::ContactFields& fields, const core::JsonNode& metadata) {
    core::JsonWriter writer;
    writer.begin_object();
    write_google_person_members(writer, fields);
    writer.key("etag");
    // The etag is copied as whatever JSON value it holds, not re-encoded as text.
    if (const core::JsonNode* etag = json_member(&metadata, "etag")) {
        writer.value(*etag);
    } else {
        writer.null();
    }
    writer.end_object();
    return writer.take();
}

}  // namespace

asio::awaitable<PimResult<std::vector<RemoteCalendar>>> google_list_calendars(GoogleClient client) {
    // Pages of up to 250 entries are gathered under items and then converted with
    // google_calendar_from_json.
    std::string url = client.settings.calendar_base + "/users/me/calendarList?maxResults=250";
    auto items = co_await google_get_paged(std::move(client), std::move(url), "items");
    if (!items) co_return std::unexpected(std::move(items.error()));
    co_return records_of(*items, google_calendar_from_json);
}

asio::awaitable<PimResult<std::vector<core::RemoteEvent>>> google_list_events(GoogleClient client,
                                                                              std::string calendar_id,
                                                                              core::UtcTime from, core::UtcTime to) {
    // An id that id_path_segment cannot turn into a path segment fails here, before any request is
    // sent.
    auto calendar = google_calendar_url(client, calendar_id);
    if (!calendar) co_return std::unexpected(std::move(calendar.error()));
    // singleEvents=true asks Google to return the occurrences of a series within the range;
    // google_event_from_json marks these as occurrences through their recurringEventId.
    std::string url = *calendar + "/events?singleEvents=true&maxResults=2500&timeMin=" + google_range_bound(from) +
                      "&timeMax=" + google_range_bound(to);
    auto items = co_await google_get_paged(std::move(client), std::move(url), "items");
    if (!items) co_return std::unexpected(std::move(items.error()));
    co_return records_of(*items, google_event_from_json);
}

asio::awaitable<PimResult<core::RemoteEvent>> google_get_event_record(GoogleClient client, std::string calendar_id,
                                                                      std::string event_id) {
    auto event = co_await google_get_event(std::move(client), std::move(calendar_id), std::move(event_id));
    if (!event) co_return std::unexpected(std::move(event.error()));
    // An event that google_event_from_json drops is passed to read_event as none.
    co_return read_event(google_event_from_json(*event));
}

asio::awaitable<PimResult<core::RemoteEvent>> google_create_event(GoogleClient client, std::string calendar_id,
                                                                  core::EventInput input) {
    // The body carries input.recurrence with no series start. It is built before any request, so
    // bad input fails without network traffic.
    auto body = google_event_body(input, input.recurrence, std::nullopt);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto calendar = google_calendar_url(client, calendar_id);
    if (!calendar) co_return std::unexpected(std::move(calendar.error()));
    PimRequest request =
        make_pim_request("POST", *calendar + "/events?sendUpdates=all&conferenceDataVersion=0", std::move(*body));
    co_return answered_event(co_await google_send(std::move(client), std::move(request)), google_event_from_json);
}

asio::awaitable<PimResult<void>> google_update_event(GoogleClient client, std::string calendar_id, std::string event_id,
                                                     core::EventInput input) {
    // Both the recurrence and the series start are none, so updating one event never sends a
    // recurrence.
    auto body = google_event_body(input, std::nullopt, std::nullopt);
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return co_await google_patch_event(std::move(client), std::move(calendar_id), std::move(event_id),
                                          std::move(*body));
}

asio::awaitable<PimResult<void>> google_update_series(GoogleClient client, std::string calendar_id,
                                                      std::string series_id, core::EventInput input) {
    // The input is checked before the master is fetched, so a refused input costs no request.
    if (auto refused = input_refusal(input)) co_return std::unexpected(std::move(*refused));
    // client and the ids are copied here rather than moved, because the patch below still needs
    // them.
    auto master = co_await google_get_event(client, calendar_id, series_id);
    if (!master) co_return std::unexpected(std::move(master.error()));
    auto body = series_body(*master, input);
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return co_await google_patch_event(std::move(client), std::move(calendar_id), std::move(series_id),
                                          std::move(*body));
}

asio::awaitable<PimResult<void>> google_delete_event(GoogleClient client, std::string calendar_id,
                                                     std::string event_id) {
    auto url = google_event_url(client, calendar_id, event_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    PimAnswer answer = co_await google_send(std::move(client), make_pim_request("DELETE", *url + "?sendUpdates=all"));
    // Already gone is what a delete wants.
    if (!answer && answer.error().kind == core::CoreErrorKind::NotFound) co_return PimResult<void>();
    co_return answered(std::move(answer));
}

asio::awaitable<PimResult<void>> google_respond_event(GoogleClient client, std::string calendar_id,
                                                      std::string event_id, core::ResponseStatus answer,
                                                      std::optional<std::string> comment) {
    // The answer is checked before the fetch. The fetched event supplies the current attendee
    // list, which the patch sends back with only the user's own entry changed.
    if (auto refused = answer_refusal(answer)) co_return std::unexpected(std::move(*refused));
    auto event = co_await google_get_event(client, calendar_id, event_id);
    if (!event) co_return std::unexpected(std::move(event.error()));
    auto body = answer_body(*event, answer, comment);
    if (!body) co_return std::unexpected(std::move(body.error()));
    co_return co_await google_patch_event(std::move(client), std::move(calendar_id), std::move(event_id),
                                          std::move(*body));
}

asio::awaitable<PimResult<std::vector<RemoteContact>>> google_list_contacts(GoogleClient client) {
    // people_person_fields names the fields asked for; the same list is used when creating and
    // updating contacts. Up to 1000 connections come back per page.
    std::string url = client.settings.people_base + "/people/me/connections?personFields=" +
                      std::string(people_person_fields) + "&pageSize=1000&sortOrder=FIRST_NAME_ASCENDING";
    auto items = co_await google_get_paged(std::move(client), std::move(url), "connections");
    if (!items) co_return std::unexpected(std::move(items.error()));
    co_return records_of(*items, google_person_from_json);
}

asio::awaitable<PimResult<RemoteContact>> google_create_contact(GoogleClient client, core::ContactFields fields) {
    PimRequest request = make_pim_request(
        "POST", client.settings.people_base + "/people:createContact?personFields=" + std::string(people_person_fields),
        google_person_body(fields));
    co_return answered_contact(co_await google_send(std::move(client), std::move(request)), google_person_from_json);
}

asio::awaitable<PimResult<RemoteContact>> google_update_contact(GoogleClient client, std::string resource_name,
                                                                core::ContactFields fields) {
    // A resource name that cannot become a path fails before any request is sent.
    auto path = people_resource_path(resource_name);
    if (!path) co_return std::unexpected(std::move(path.error()));
    // The person's metadata is read first only for its etag, which person_change_body copies into
    // the update body.
    auto metadata = co_await google_get(client, person_url(client, *path, "?personFields=metadata"));
    if (!metadata) co_return std::unexpected(std::move(metadata.error()));
    const std::string fields_query(people_person_fields);
    PimRequest request = make_pim_request(
        "PATCH", person_url(client, *path, ":updateContact?updatePersonFields=" + fields_query + "&personFields=" + fields_query),
        person_change_body(fields, *metadata));
    co_return answered_contact(co_await google_send(std::move(client), std::move(request)), google_person_from_json);
}

asio::awaitable<PimResult<void>> google_delete_contact(GoogleClient client, std::string resource_name) {
    auto path = people_resource_path(resource_name);
    if (!path) co_return std::unexpected(std::move(path.error()));
    // :deleteContact is appended straight to the resource path, with no slash.
    PimRequest request = make_pim_request("DELETE", person_url(client, *path, ":deleteContact"));
    co_return answered(co_await google_send(std::move(client), std::move(request)));
}

}  // namespace ombrelin::pim::detail
