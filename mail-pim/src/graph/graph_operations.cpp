// The operations at Microsoft Graph. Every request asks for UTC date-times except the read of a
// series master, which asks for the zone the user's input is meant in.
#include "../lib/provider_operations.hpp"

#include "mail_pim/event_times.hpp"
#include "mail_pim/graph_contacts.hpp"
#include "mail_pim/graph_event_body.hpp"
#include "mail_pim/graph_events.hpp"
#include "mail_pim/ids.hpp"

#include "mail_core/json_writer.hpp"

namespace ombrelin::pim::detail {

namespace {

// Passed to graph_send so that responses carry UTC wall-clock times, which the event readers store
// as UTC.
constexpr std::string_view utc = "UTC";

// <base>/me/<collection>/<id>, the id checked and encoded.
std::expected<std::string, core::CoreError> item_url(const GraphClient& client, std::string_view collection,
                                                     std::string_view id) {
    // A rejected id fails here, before any request is built. The collection name is inserted as
    // given.
    auto segment = id_path_segment(id);
    if (!segment) return std::unexpected(std::move(segment.error()));
    return client.settings.graph_base + "/me/" + std::string(collection) + "/" + *segment;
}

std::expected<std::string, core::CoreError> calendar_url(const GraphClient& client, std::string_view calendar_id) {
    return item_url(client, "calendars", calendar_id);
}

// Appends a query, so it is applied only to item URLs that have none yet.
std::string with_event_fields(const std::string& url) { return url + "?$select=" + std::string(graph_event_fields); }

// Any status other than tentative or declined maps to accept, including accepted itself.
// graph_respond_event calls answer_refusal before this runs.
std::string_view action_segment(core::ResponseStatus answer) {
    switch (answer) {
        case core::ResponseStatus::tentative: return "tentativelyAccept";
        case core::ResponseStatus::declined: return "decline";
        default: return "accept";
    }
}

// A missing comment is sent as an empty string, and sendResponse is always true.
std::string answer_body(const std::optional<std::string>& comment) {
    core::JsonWriter writer;
    writer.begin_object();
    writer.key("comment").string(comment ? std::string_view(*comment) : std::string_view());
    writer.key("sendResponse").boolean(true);
    writer.end_object();
    return writer.take();
}

// The day a wall-clock value read as UTC falls on.
std::optional<core::CalendarDate> day_of(const core::UtcTime& time) {
    constexpr std::int64_t seconds_per_day = 86400;
    // Floor division, so times before the epoch fall on the earlier day. Seconds -1 gives 0 - 1 =
    // -1, while 86399 gives 0 and 86400 gives 1.
    const std::int64_t days = time.seconds / seconds_per_day - (time.seconds % seconds_per_day < 0 ? 1 : 0);
    return core::date_from_day_number(days);
}

// The master's start date as Graph wrote it (in the zone asked for), and the input's rule or
// else the master's own, as the body of the series change.
std::expected<std::string, core::CoreError> series_body(const PimAnswer& master, const core::EventInput& input) {
    // The master read must have returned a JSON body.
    if (!*master) return std::unexpected(core::CoreError::invalid_input("leere Antwort"));
    const auto event = graph_event_from_json(**master);
    if (!event) return std::unexpected(core::CoreError::invalid_input("unlesbarer Termin"));
    std::optional<core::CalendarDate> start;
    // The master was fetched in the input's zone, so its wall-clock start read as UTC gives the
    // start date in that zone. All-day events supply their date directly.
    if (const auto* timed = std::get_if<core::EventTime::Timed>(&event->time.value)) {
        start = day_of(timed->start);
    } else if (const auto* all_day = std::get_if<core::EventTime::AllDay>(&event->time.value)) {
        start = all_day->start;
    }
    if (!start) return std::unexpected(core::CoreError::invalid_input("unlesbarer Termin"));
    // A rule in the input replaces the series' rule. Without one, the master's own rule is sent
    // back, or none when it cannot be read.
    const std::optional<core::Recurrence> rule = input.recurrence ? input.recurrence : graph_recurrence_from_json(**master);
    // The master's start date goes in as series_start for event_span.
    return graph_event_body(input, rule, start);
}

}  // namespace

asio::awaitable<PimResult<std::vector<RemoteCalendar>>> graph_list_calendars(GraphClient client) {
    // Pages of 100 calendars, limited to the fields that graph_calendar_from_json reads.
    // graph_get_paged follows the next links.
    std::string url = client.settings.graph_base + "/me/calendars?$top=100&$select=id,name,hexColor,canEdit,isDefaultCalendar";
    auto items = co_await graph_get_paged(std::move(client), std::move(url));
    if (!items) co_return std::unexpected(std::move(items.error()));
    co_return records_of(*items, graph_calendar_from_json);
}

asio::awaitable<PimResult<std::vector<core::RemoteEvent>>> graph_list_events(GraphClient client, std::string calendar_id,
                                                                             core::UtcTime from, core::UtcTime to) {
    auto calendar = calendar_url(client, calendar_id);
    if (!calendar) co_return std::unexpected(std::move(calendar.error()));
    // Asks calendarView for events between from and to, 250 per page, limited to
    // graph_event_fields.
    std::string url = *calendar + "/calendarView?startDateTime=" + graph_range_bound(from) +
                      "&endDateTime=" + graph_range_bound(to) + "&$top=250&$select=" + std::string(graph_event_fields);
    auto items = co_await graph_get_paged(std::move(client), std::move(url));
    if (!items) co_return std::unexpected(std::move(items.error()));
    co_return records_of(*items, graph_event_from_json);
}

asio::awaitable<PimResult<core::RemoteEvent>> graph_get_event_record(GraphClient client, std::string event_id) {
    auto url = item_url(client, "events", event_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    // graph_get asks for UTC and fails on an empty body.
    auto event = co_await graph_get(std::move(client), with_event_fields(*url));
    if (!event) co_return std::unexpected(std::move(event.error()));
    co_return read_event(graph_event_from_json(*event));
}

asio::awaitable<PimResult<core::RemoteEvent>> graph_create_event(GraphClient client, std::string calendar_id,
                                                                 core::EventInput input) {
    // The body is built before the calendar id is checked, so bad input fails first. The
    // recurrence comes from the input, and there is no series start.
    auto body = graph_event_body(input, input.recurrence, std::nullopt);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto calendar = calendar_url(client, calendar_id);
    if (!calendar) co_return std::unexpected(std::move(calendar.error()));
    PimRequest request = make_pim_request("POST", *calendar + "/events", std::move(*body));
    // The event that Graph returns is read back with graph_event_from_json.
    co_return answered_event(co_await graph_send(std::move(client), std::move(request), std::string(utc)),
                             graph_event_from_json);
}

asio::awaitable<PimResult<void>> graph_update_event(GraphClient client, std::string event_id, core::EventInput input) {
    // No recurrence is passed, so the PATCH body has no recurrence member.
    auto body = graph_event_body(input, std::nullopt, std::nullopt);
    if (!body) co_return std::unexpected(std::move(body.error()));
    auto url = item_url(client, "events", event_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    PimRequest request = make_pim_request("PATCH", std::move(*url), std::move(*body));
    co_return answered(co_await graph_send(std::move(client), std::move(request), std::string(utc)));
}

asio::awaitable<PimResult<void>> graph_update_series(GraphClient client, std::string series_id, core::EventInput input) {
    // input_refusal runs first, before any URL is built or any request is sent.
    if (auto refused = input_refusal(input)) co_return std::unexpected(std::move(*refused));
    auto url = item_url(client, "events", series_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    // The master is read in the input's own zone so that series_body gets its start date in that
    // zone.
    std::string zone(windows_time_zone(input.time_zone));
    // client is copied rather than moved because the PATCH needs it again.
    PimAnswer master = co_await graph_send(client, make_pim_request("GET", with_event_fields(*url)), std::move(zone));
    if (!master) co_return std::unexpected(std::move(master.error()));
    auto body = series_body(master, input);
    if (!body) co_return std::unexpected(std::move(body.error()));
    // Uses the same URL as the GET, with the body from series_body, and sends the change in UTC.
    PimRequest request = make_pim_request("PATCH", std::move(*url), std::move(*body));
    co_return answered(co_await graph_send(std::move(client), std::move(request), std::string(utc)));
}

asio::awaitable<PimResult<void>> graph_delete_event(GraphClient client, std::string event_id) {
    auto url = item_url(client, "events", event_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    co_return answered(co_await graph_send(std::move(client), make_pim_request("DELETE", std::move(*url)), std::string(utc)));
}

asio::awaitable<PimResult<void>> graph_respond_event(GraphClient client, std::string event_id, core::ResponseStatus answer,
                                                     std::optional<std::string> comment) {
    // Refused answers stop here, before the URL or the request is built.
    if (auto refused = answer_refusal(answer)) co_return std::unexpected(std::move(*refused));
    auto url = item_url(client, "events", event_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    // Posts to <event url>/accept, /tentativelyAccept or /decline.
    PimRequest request = make_pim_request("POST", *url + "/" + std::string(action_segment(answer)), answer_body(comment));
    co_return answered(co_await graph_send(std::move(client), std::move(request), std::string(utc)));
}

asio::awaitable<PimResult<std::vector<RemoteContact>>> graph_list_contacts(GraphClient client) {
    // Pages of 500 contacts, limited to graph_contact_fields.
    std::string url = client.settings.graph_base + "/me/contacts?$top=500&$select=" + std::string(graph_contact_fields);
    auto items = co_await graph_get_paged(std::move(client), std::move(url));
    if (!items) co_return std::unexpected(std::move(items.error()));
    co_return records_of(*items, graph_contact_from_json);
}

asio::awaitable<PimResult<RemoteContact>> graph_create_contact(GraphClient client, core::ContactFields fields) {
    // Creating needs no id, so there is no id check here.
    PimRequest request = make_pim_request("POST", client.settings.graph_base + "/me/contacts", graph_contact_body(fields));
    co_return answered_contact(co_await graph_send(std::move(client), std::move(request), std::string(utc)),
                               graph_contact_from_json);
}

asio::awaitable<PimResult<RemoteContact>> graph_update_contact(GraphClient client, std::string contact_id,
                                                               core::ContactFields fields) {
    // Unlike create, the contact id is checked and encoded first.
    auto url = item_url(client, "contacts", contact_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    PimRequest request = make_pim_request("PATCH", std::move(*url), graph_contact_body(fields));
    co_return answered_contact(co_await graph_send(std::move(client), std::move(request), std::string(utc)),
                               graph_contact_from_json);
}

asio::awaitable<PimResult<void>> graph_delete_contact(GraphClient client, std::string contact_id) {
    auto url = item_url(client, "contacts", contact_id);
    if (!url) co_return std::unexpected(std::move(url.error()));
    co_return answered(co_await graph_send(std::move(client), make_pim_request("DELETE", std::move(*url)), std::string(utc)));
}

}  // namespace ombrelin::pim::detail
