#pragma once
// The user's event as the body of Google Calendar's create, change and series change requests.

#include "mail_core/date_time.hpp"
#include "mail_core/error.hpp"
#include "mail_core/event_input.hpp"
#include "mail_core/json_writer.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::pim {

// The body, with the input's IANA zone as given. Without a recurrence the body has no
// "recurrence" member, so that a change leaves the event's rules alone. Fails with the refusals
// of event_span.
std::expected<std::string, core::CoreError> google_event_body(const core::EventInput& input,
                                                             const std::optional<core::Recurrence>& recurrence,
                                                             const std::optional<core::CalendarDate>& series_start);

// "start" or "end": {"date"} for all-day input, else {"dateTime", "timeZone"}.
void google_event_time(core::JsonWriter& writer, const core::EventInput& input, const core::LocalDateTime& time);

// The one RRULE line: FREQ, INTERVAL (0 written as 1), BYDAY for weekly rules with valid
// weekdays, then COUNT (0 written as 1) or UNTIL (the date, with T235959Z for timed events).
std::string google_recurrence_rule(const core::Recurrence& recurrence, bool all_day);

// "MO" for 0 to "SU" for 6 (the empty text for larger numbers, which valid_weekdays drops).
std::string_view rrule_weekday_code(std::uint8_t weekday);

}  // namespace ombrelin::pim
