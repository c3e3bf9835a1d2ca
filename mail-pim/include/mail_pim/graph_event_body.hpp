#pragma once
// The user's event as the body of Microsoft Graph's create, change and series change requests.

#include "mail_core/date_time.hpp"
#include "mail_core/error.hpp"
#include "mail_core/event_input.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::pim {

// The Windows name of an IANA zone from a fixed table of 64 rows (exact, case-sensitive match,
// first row wins); a name outside the table is returned unchanged.
std::string_view windows_time_zone(std::string_view iana_name);

// "monday" for 0 to "sunday" for 6 (the empty text for larger numbers, which valid_weekdays drops).
std::string_view graph_weekday_name(std::uint8_t weekday);

// The body: times in the input's zone mapped to its Windows name, and, with a recurrence, the
// pattern and range from the (possibly moved) start date. Without a recurrence the body has no
// "recurrence" member, so that a change leaves the event's rule alone. Fails with the refusals
// of event_span.
std::expected<std::string, core::CoreError> graph_event_body(const core::EventInput& input,
                                                            const std::optional<core::Recurrence>& recurrence,
                                                            const std::optional<core::CalendarDate>& series_start);

}  // namespace ombrelin::pim
