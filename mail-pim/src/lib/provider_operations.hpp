#pragma once
// Each provider's side of the operations, and what both sides share: reading the answer of a
// create or change, and the refusal of an invitation answer that is no answer.

#include "mail_pim/operations.hpp"
#include "mail_pim/requests.hpp"

#include <optional>
#include <vector>

namespace ombrelin::pim::detail {

namespace asio = boost::asio;

// The record in a create's or change's answer; "unlesbare Antwort" without a body or when the
// reader yields nothing.
PimResult<core::RemoteEvent> answered_event(PimAnswer answer, std::optional<core::RemoteEvent> (*reader)(const core::JsonNode&));
PimResult<RemoteContact> answered_contact(PimAnswer answer, RemoteContact (*reader)(const core::JsonNode&));
// The reader's records of the items, in order; items a reader gives nothing for are left out.
template <class Record>
std::vector<Record> records_of(const std::vector<core::JsonNode>& items, Record (*reader)(const core::JsonNode&)) {
    std::vector<Record> records;
    records.reserve(items.size());
    for (const core::JsonNode& item : items) records.push_back(reader(item));
    return records;
}
template <class Record>
std::vector<Record> records_of(const std::vector<core::JsonNode>& items,
                               std::optional<Record> (*reader)(const core::JsonNode&)) {
    std::vector<Record> records;
    records.reserve(items.size());
    for (const core::JsonNode& item : items) {
        if (auto record = reader(item)) records.push_back(std::move(*record));
    }
    return records;
}

// Success whatever the body; the failure unchanged.
PimResult<void> answered(PimAnswer answer);
// "unlesbarer Termin" when the event read by id yields nothing.
PimResult<core::RemoteEvent> read_event(std::optional<core::RemoteEvent> event);
// Only accepted, tentative and declined can be sent.
std::optional<core::CoreError> answer_refusal(core::ResponseStatus answer);
// The refusals of the input's start and end, before any request of a series change.
std::optional<core::CoreError> input_refusal(const core::EventInput& input);

asio::awaitable<PimResult<std::vector<RemoteCalendar>>> graph_list_calendars(GraphClient client);
asio::awaitable<PimResult<std::vector<core::RemoteEvent>>> graph_list_events(GraphClient client, std::string calendar_id,
                                                                             core::UtcTime from, core::UtcTime to);
asio::awaitable<PimResult<core::RemoteEvent>> graph_get_event_record(GraphClient client, std::string event_id);
asio::awaitable<PimResult<core::RemoteEvent>> graph_create_event(GraphClient client, std::string calendar_id,
                                                                 core::EventInput input);
asio::awaitable<PimResult<void>> graph_update_event(GraphClient client, std::string event_id, core::EventInput input);
asio::awaitable<PimResult<void>> graph_update_series(GraphClient client, std::string series_id, core::EventInput input);
asio::awaitable<PimResult<void>> graph_delete_event(GraphClient client, std::string event_id);
asio::awaitable<PimResult<void>> graph_respond_event(GraphClient client, std::string event_id, core::ResponseStatus answer,
                                                     std::optional<std::string> comment);
asio::awaitable<PimResult<std::vector<RemoteContact>>> graph_list_contacts(GraphClient client);
asio::awaitable<PimResult<RemoteContact>> graph_create_contact(GraphClient client, core::ContactFields fields);
asio::awaitable<PimResult<RemoteContact>> graph_update_contact(GraphClient client, std::string contact_id,
                                                               core::ContactFields fields);
asio::awaitable<PimResult<void>> graph_delete_contact(GraphClient client, std::string contact_id);

asio::awaitable<PimResult<std::vector<RemoteCalendar>>> google_list_calendars(GoogleClient client);
asio::awaitable<PimResult<std::vector<core::RemoteEvent>>> google_list_events(GoogleClient client,
                                                                              std::string calendar_id,
                                                                              core::UtcTime from, core::UtcTime to);
asio::awaitable<PimResult<core::RemoteEvent>> google_get_event_record(GoogleClient client, std::string calendar_id,
                                                                      std::string event_id);
asio::awaitable<PimResult<core::RemoteEvent>> google_create_event(GoogleClient client, std::string calendar_id,
                                                                  core::EventInput input);
asio::awaitable<PimResult<void>> google_update_event(GoogleClient client, std::string calendar_id,
                                                     std::string event_id, core::EventInput input);
asio::awaitable<PimResult<void>> google_update_series(GoogleClient client, std::string calendar_id,
                                                      std::string series_id, core::EventInput input);
asio::awaitable<PimResult<void>> google_delete_event(GoogleClient client, std::string calendar_id,
                                                     std::string event_id);
asio::awaitable<PimResult<void>> google_respond_event(GoogleClient client, std::string calendar_id,
                                                      std::string event_id, core::ResponseStatus answer,
                                                      std::optional<std::string> comment);
asio::awaitable<PimResult<std::vector<RemoteContact>>> google_list_contacts(GoogleClient client);
asio::awaitable<PimResult<RemoteContact>> google_create_contact(GoogleClient client, core::ContactFields fields);
asio::awaitable<PimResult<RemoteContact>> google_update_contact(GoogleClient client, std::string resource_name,
                                                                core::ContactFields fields);
asio::awaitable<PimResult<void>> google_delete_contact(GoogleClient client, std::string resource_name);

}  // namespace ombrelin::pim::detail
