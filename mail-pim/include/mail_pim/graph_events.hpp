#pragma once
// Microsoft Graph's calendars and events read into the provider records. Graph is asked for
// UTC date-times, so its wall-clock values are taken as UTC; its "timeZone" members are not read.

#include "mail_pim/records.hpp"

#include "mail_core/calendar.hpp"
#include "mail_core/event_input.hpp"
#include "mail_core/json_node.hpp"

#include <optional>
#include <string_view>

namespace ombrelin::pim {

RemoteCalendar graph_calendar_from_json(const core::JsonNode& item);

// None when the start or end cannot be read (or an all-day end would lie past the supported dates).
std::optional<core::RemoteEvent> graph_event_from_json(const core::JsonNode& item);

// One attendee or the organizer; none without a non-blank address.
std::optional<core::Attendee> graph_attendee_from_json(const core::JsonNode& value);

// "accepted", "tentativelyAccepted", "declined", "organizer", "notResponded"; else none.
core::ResponseStatus graph_response_status(std::string_view text);

// The event's "recurrence": a plain daily, weekly, monthly or yearly rule (relative patterns
// read as plain ones), or none when it is missing or cannot be read.
std::optional<core::Recurrence> graph_recurrence_from_json(const core::JsonNode& item);

}  // namespace ombrelin::pim
