#pragma once
// The times and weekdays of an event the user entered, as both providers' event bodies read them.

#include "mail_core/date_time.hpp"
#include "mail_core/error.hpp"
#include "mail_core/event_input.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace ombrelin::pim {

// The date in the first 10 bytes of a text (YYYY-MM-DD, ending on a character boundary); what
// follows is ignored. None for a shorter text or another form.
std::optional<core::CalendarDate> leading_date(std::string_view text);

// All-day: the first 10 bytes (ending on a character boundary) as YYYY-MM-DD, at midnight;
// whatever follows is ignored. Timed: the whole text as YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS.
// Anything else is InvalidInput "ungültige Zeit „<text>“".
std::expected<core::LocalDateTime, core::CoreError> parse_input_time(std::string_view text, bool all_day);

// The numbers 0 to 6 in their order; larger ones (which the front end lets through) dropped.
std::vector<std::uint8_t> valid_weekdays(const std::vector<std::uint8_t>& weekdays);
// The valid weekdays ascending, each once.
std::vector<std::uint8_t> weekday_set(const std::vector<std::uint8_t>& weekdays);

struct EventSpan {
    core::LocalDateTime start;
    core::LocalDateTime end;
};

// The input's start and end: both readable, the end after the start ("Das Ende muss nach dem
// Beginn liegen."), then, for a series, moved to the series start date at the input's time of
// day with the input's duration; a move beyond the supported dates is InvalidInput
// "Zeitpunkt außerhalb des unterstützten Bereichs".
std::expected<EventSpan, core::CoreError> event_span(const core::EventInput& input,
                                                     const std::optional<core::CalendarDate>& series_start);

}  // namespace ombrelin::pim
