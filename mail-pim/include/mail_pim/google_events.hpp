#pragma once
// Google Calendar's calendar-list entries and events read into the provider records.

#include "mail_pim/records.hpp"

#include "mail_core/calendar.hpp"
#include "mail_core/json_node.hpp"

#include <optional>

namespace ombrelin::pim {

// None for a calendar the user may only see as free or busy.
std::optional<RemoteCalendar> google_calendar_from_json(const core::JsonNode& entry);

// None for an occurrence deleted from its series (cancelled without a summary), and when the
// start and end cannot be read or are not of one kind. Google events carry no recurrence.
std::optional<core::RemoteEvent> google_event_from_json(const core::JsonNode& event);

// None without a non-blank address.
std::optional<core::Attendee> google_attendee_from_json(const core::JsonNode& attendee);

}  // namespace ombrelin::pim
