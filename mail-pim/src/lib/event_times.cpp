/*
 * Reads the start and end texts of an event input into local date-times, checks them, and
 * normalises weekday lists. event_span runs parse_input_time on both ends, and parse_input_time
 * relies on leading_date for all-day events. Given a series start, event_span moves the span onto
 * that date while keeping its time of day and duration.
 */
#include "mail_pim/event_times.hpp"

#include "mail_core/json_messages.hpp"

#include <algorithm>
#include <iterator>

namespace ombrelin::pim {

namespace {

core::CoreError unreadable_time(std::string_view text) {
    return core::CoreError::invalid_input("ungültige Zeit „" + core::quoted_excerpt(text) + "“");
}

}  // namespace

std::optional<core::CalendarDate> leading_date(std::string_view text) {
    // The date is taken from exactly the first 10 bytes; whatever follows, such as a time, is
    // ignored.
    constexpr std::size_t date_length = 10;
    if (text.size() < date_length) return std::nullopt;
    // A character that goes on past the tenth byte would be cut.
    if (text.size() > date_length && (static_cast<unsigned char>(text[date_length]) & 0xC0) == 0x80) return std::nullopt;
    auto date = core::parse_date(text.substr(0, date_length));
    if (!date) return std::nullopt;
    return *date;
}

std::expected<core::LocalDateTime, core::CoreError> parse_input_time(std::string_view text, bool all_day) {
    if (all_day) {
        const auto date = leading_date(text);
        if (!date) return std::unexpected(unreadable_time(text));
        // An all-day time is midnight of its date, whatever time the text may carry.
        return core::LocalDateTime{*date, 0, 0};
    }
    // The minutes form is tried before the seconds form. A text that neither form accepts fails
    // with a quoted excerpt of itself.
    for (const auto form : {core::LocalTimeForm::minutes, core::LocalTimeForm::seconds}) {
        if (auto time = core::parse_local_date_time(text, form)) return *time;
    }
    return std::unexpected(unreadable_time(text));
}

// Keeps the days from 0 to 6 in their given order, duplicates included.
std::vector<std::uint8_t> valid_weekdays(const std::vector<std::uint8_t>& weekdays) {
    std::vector<std::uint8_t> valid;
    std::ranges::copy_if(weekdays, std::back_inserter(valid), [](std::uint8_t day) { return day <= 6; });
    return valid;
}

// Example: {3, 1, 9, 3} gives {1, 3}.
std::vector<std::uint8_t> weekday_set(const std::vector<std::uint8_t>& weekdays) {
    std::vector<std::uint8_t> days = valid_weekdays(weekdays);
    std::ranges::sort(days);
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

std::expected<EventSpan, core::CoreError> event_span(const core::EventInput& input,
                                                     const std::optional<core::CalendarDate>& series_start) {
    auto start = parse_input_time(input.start, input.all_day);
    if (!start) return std::unexpected(std::move(start.error()));
    auto end = parse_input_time(input.end, input.all_day);
    if (!end) return std::unexpected(std::move(end.error()));
    // The end must be strictly later than the start, so equal times fail. An all-day event has
    // both ends at midnight, so its end date must come after its start date.
    if (!(*end > *start)) return std::unexpected(core::CoreError::invalid_input("Das Ende muss nach dem Beginn liegen."));
    if (!series_start) return EventSpan{*start, *end};
    // Example: a span from 09:00 to 10:30 on any day becomes 09:00 on the series date, and the end
    // follows 5400 seconds later, at 10:30 there.
    const core::LocalDateTime moved{*series_start, start->second_of_day, start->nanoseconds};
    const auto moved_end = core::add_seconds(moved, core::seconds_between(*start, *end));
    // add_seconds reports a result outside the supported range as empty, and that becomes
    // InvalidInput.
    if (!moved_end) {
        return std::unexpected(core::CoreError::invalid_input("Zeitpunkt außerhalb des unterstützten Bereichs"));
    }
    return EventSpan{moved, *moved_end};
}

}  // namespace ombrelin::pim
