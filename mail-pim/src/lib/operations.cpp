// The operations: each hands the client to its provider's side.
#include "mail_pim/operations.hpp"

#include "mail_pim/event_times.hpp"
#include "mail_pim/ids.hpp"
#include "provider_operations.hpp"

#include <utility>

namespace ombrelin::pim {

namespace asio = boost::asio;

namespace {

// Both sides are plain calls that return the provider's coroutine, which holds its own copies of
// the arguments.
template <class OnGraph, class OnGoogle>
auto on_provider(PimClient client, OnGraph on_graph, OnGoogle on_google) {
    // A variant holding a GraphClient goes to the Graph side, and any other client is treated as a
    // GoogleClient. The client is moved into whichever call is chosen.
    if (auto* graph = std::get_if<GraphClient>(&client)) return on_graph(std::move(*graph));
    return on_google(std::move(*std::get_if<GoogleClient>(&client)));
}

}  // namespace

namespace detail {

// The reader runs only when the answer has a body, so it is never handed an absent document.
PimResult<core::RemoteEvent> answered_event(PimAnswer answer,
                                            std::optional<core::RemoteEvent> (*reader)(const core::JsonNode&)) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::optional<core::RemoteEvent> event = *answer ? reader(**answer) : std::nullopt;
    if (!event) return std::unexpected(core::CoreError::invalid_input("unlesbare Antwort"));
    return std::move(*event);
}

// This reader always produces a contact, so the only failure here, apart from a failed answer, is
// a missing body.
PimResult<RemoteContact> answered_contact(PimAnswer answer, RemoteContact (*reader)(const core::JsonNode&)) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!*answer) return std::unexpected(core::CoreError::invalid_input("unlesbare Antwort"));
    return reader(**answer);
}

PimResult<void> answered(PimAnswer answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return {};
}

PimResult<core::RemoteEvent> read_event(std::optional<core::RemoteEvent> event) {
    if (!event) return std::unexpected(core::CoreError::invalid_input("unlesbarer Termin"));
    return std::move(*event);
}

// Any status other than these three is refused with an error that names its value.
std::optional<core::CoreError> answer_refusal(core::ResponseStatus answer) {
    switch (answer) {
        case core::ResponseStatus::accepted:
        case core::ResponseStatus::tentative:
        case core::ResponseStatus::declined: return std::nullopt;
        default: return core::CoreError::invalid_input("keine Antwort: " + std::string(core::value_name(answer)));
    }
}

// Calling event_span without a series start only parses both ends and checks that the end follows
// the start. The span it computes is discarded.
std::optional<core::CoreError> input_refusal(const core::EventInput& input) {
    auto span = event_span(input, std::nullopt);
    if (!span) return std::move(span.error());
    return std::nullopt;
}

}  // namespace detail

// Rebuilds the time from its whole seconds with the second field set to 0, so whatever that field
// held never reaches the formatted bound.
std::string graph_range_bound(const core::UtcTime& time) {
    return core::format_utc_time(core::UtcTime{time.seconds, 0});
}

// Example: a formatted time ending in "T08:00:00Z" becomes "T08:00:00+00:00" before encoding. The
// encoding is needed because a raw "+" in a query string reads as a space.
std::string google_range_bound(const core::UtcTime& time) {
    std::string text = core::format_utc_time(time);
    text.pop_back();  // the "Z"
    return encode_query_value(text + "+00:00");
}

// The provider functions are passed directly because each of them takes only the client.
asio::awaitable<PimResult<std::vector<RemoteCalendar>>> list_remote_calendars(PimClient client) {
    return on_provider(std::move(client), detail::graph_list_calendars, detail::google_list_calendars);
}

asio::awaitable<PimResult<std::vector<core::RemoteEvent>>> list_remote_events(PimClient client, std::string calendar_id,
                                                                              core::UtcTime from, core::UtcTime to) {
    // The [&] captures are used only while on_provider runs, which is before this function
    // returns. Each side moves the strings into a by-value call and copies from and to.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) { return detail::graph_list_events(std::move(graph), std::move(calendar_id), from, to); },
        [&](GoogleClient google) {
            return detail::google_list_events(std::move(google), std::move(calendar_id), from, to);
        });
}

asio::awaitable<PimResult<core::RemoteEvent>> get_remote_event(PimClient client, std::string calendar_id,
                                                               std::string event_id) {
    // The Graph side reads an event by its id alone, so calendar_id is not passed there. Google
    // needs both ids.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) { return detail::graph_get_event_record(std::move(graph), std::move(event_id)); },
        [&](GoogleClient google) {
            return detail::google_get_event_record(std::move(google), std::move(calendar_id), std::move(event_id));
        });
}

asio::awaitable<PimResult<core::RemoteEvent>> create_remote_event(PimClient client, std::string calendar_id,
                                                                  core::EventInput input) {
    // Both sides receive the calendar id here, because a new event must be placed in a calendar.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) {
            return detail::graph_create_event(std::move(graph), std::move(calendar_id), std::move(input));
        },
        [&](GoogleClient google) {
            return detail::google_create_event(std::move(google), std::move(calendar_id), std::move(input));
        });
}

asio::awaitable<PimResult<void>> update_remote_event(PimClient client, std::string calendar_id, std::string event_id,
                                                     core::EventInput input) {
    // As with reading, the Graph side changes an event by its id only, and calendar_id goes to
    // Google alone.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) { return detail::graph_update_event(std::move(graph), std::move(event_id), std::move(input)); },
        [&](GoogleClient google) {
            return detail::google_update_event(std::move(google), std::move(calendar_id), std::move(event_id),
                                               std::move(input));
        });
}

asio::awaitable<PimResult<void>> update_remote_series(PimClient client, std::string calendar_id, std::string series_id,
                                                      core::EventInput input) {
    // This follows the same split as for a single event, but with the series id.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) {
            return detail::graph_update_series(std::move(graph), std::move(series_id), std::move(input));
        },
        [&](GoogleClient google) {
            return detail::google_update_series(std::move(google), std::move(calendar_id), std::move(series_id),
                                                std::move(input));
        });
}

asio::awaitable<PimResult<void>> delete_remote_event(PimClient client, std::string calendar_id, std::string event_id) {
    // The Graph side deletes by event id alone, and Google also needs the calendar.
    return on_provider(
        std::move(client), [&](GraphClient graph) { return detail::graph_delete_event(std::move(graph), std::move(event_id)); },
        [&](GoogleClient google) {
            return detail::google_delete_event(std::move(google), std::move(calendar_id), std::move(event_id));
        });
}

asio::awaitable<PimResult<void>> respond_remote_event(PimClient client, std::string calendar_id, std::string event_id,
                                                      core::ResponseStatus answer, std::optional<std::string> comment) {
    // answer is a plain enum copied into either call, while comment is moved. The Graph side again
    // drops calendar_id.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) {
            return detail::graph_respond_event(std::move(graph), std::move(event_id), answer, std::move(comment));
        },
        [&](GoogleClient google) {
            return detail::google_respond_event(std::move(google), std::move(calendar_id), std::move(event_id), answer,
                                                std::move(comment));
        });
}

// Neither contact listing needs anything beyond the client, so the provider functions are passed
// directly.
asio::awaitable<PimResult<std::vector<RemoteContact>>> list_remote_contacts(PimClient client) {
    return on_provider(std::move(client), detail::graph_list_contacts, detail::google_list_contacts);
}

asio::awaitable<PimResult<RemoteContact>> create_remote_contact(PimClient client, core::ContactFields fields) {
    // fields are moved into whichever side runs, so the parameter is left moved-from.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) { return detail::graph_create_contact(std::move(graph), std::move(fields)); },
        [&](GoogleClient google) { return detail::google_create_contact(std::move(google), std::move(fields)); });
}

asio::awaitable<PimResult<RemoteContact>> update_remote_contact(PimClient client, std::string contact_id,
                                                                core::ContactFields fields) {
    // contact_id reaches the Google side as its resource_name parameter.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) {
            return detail::graph_update_contact(std::move(graph), std::move(contact_id), std::move(fields));
        },
        [&](GoogleClient google) {
            return detail::google_update_contact(std::move(google), std::move(contact_id), std::move(fields));
        });
}

asio::awaitable<PimResult<void>> delete_remote_contact(PimClient client, std::string contact_id) {
    // This takes the same path as the update: one id, handed to either side with no calendar.
    return on_provider(
        std::move(client),
        [&](GraphClient graph) { return detail::graph_delete_contact(std::move(graph), std::move(contact_id)); },
        [&](GoogleClient google) { return detail::google_delete_contact(std::move(google), std::move(contact_id)); });
}

}  // namespace ombrelin::pim
