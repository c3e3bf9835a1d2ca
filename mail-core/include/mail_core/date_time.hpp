#pragma once
// Calendar dates and UTC instants with their RFC 3339 text forms. Years run before year 0 and
// past 9999; instants carry nanoseconds.

#include "mail_core/json_reader.hpp"
#include "mail_core/json_writer.hpp"

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::core {

// A day of the proleptic Gregorian calendar, without time of day or zone; year 0 is 1 BC.
struct CalendarDate {
    std::int32_t year = 1970;
    std::uint8_t month = 1;  // 1 to 12
    std::uint8_t day = 1;    // 1 to the length of the month
    friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

// An instant: whole seconds since 1970-01-01T00:00:00Z and the nanoseconds beyond them.
struct UtcTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0 to 999999999
    friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

// A date with a time of day and no zone, as the user enters it or a provider writes it for a
// zone named elsewhere. Ordered by date, then time of day.
struct LocalDateTime {
    CalendarDate date;
    std::uint32_t second_of_day = 0;  // 0 to 86399
    std::uint32_t nanoseconds = 0;    // 0 to 999999999
    friend auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;
};

bool is_valid_date(std::int64_t year, unsigned month, unsigned day);

// Days since 1970-01-01, negative before it.
std::int64_t day_number(const CalendarDate& date);
// The date of a day number; none beyond the years a CalendarDate holds.
std::optional<CalendarDate> date_from_day_number(std::int64_t days);
// The date that many days later (earlier when negative); none beyond the years a CalendarDate holds.
std::optional<CalendarDate> add_days(const CalendarDate& date, std::int64_t days);
// 0 = Monday to 6 = Sunday.
unsigned weekday(const CalendarDate& date);

// Whole seconds from one local date-time to another (nanoseconds left aside).
std::int64_t seconds_between(const LocalDateTime& from, const LocalDateTime& to);
// That many seconds later; none beyond the years a CalendarDate holds.
std::optional<LocalDateTime> add_seconds(const LocalDateTime& time, std::int64_t seconds);
// The instant the wall-clock value names when read as UTC.
UtcTime local_as_utc(const LocalDateTime& time);

// YYYY-MM-DD; a year below 0 or above 9999 with its sign and at least four digits.
std::string format_date(const CalendarDate& date);

// The date as above, "T", HH:MM:SS, a fraction only when there is one (3, 6 or 9 digits, the
// fewest that hold it), "Z".
std::string format_utc_time(const UtcTime& time);

// YYYY-MM-DDTHH:MM:SS, the date as above, without fraction or zone.
std::string format_local_date_time(const LocalDateTime& time);

// The failures are the parser's reasons: "premature end of input", "input contains invalid
// characters", "input is out of range", "trailing input".
std::expected<CalendarDate, std::string> parse_date(std::string_view text);

// RFC 3339 date and time with "Z" or an offset of hours and minutes ("+02:00", also "+0200"),
// converted to UTC. "t" and a blank are accepted in place of "T", "z" for "Z"; fraction digits
// beyond the ninth are ignored.
std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text);

// Which local date-time texts a reader takes, each consumed whole: "YYYY-MM-DDTHH:MM",
// "YYYY-MM-DDTHH:MM:SS", or the latter with an optional "." and fraction (digits past the ninth
// ignored). Month, day, hour, minute and second have exactly two digits; the year is read as in
// parse_date. No zone designator.
enum class LocalTimeForm { minutes, seconds, fraction };
std::expected<LocalDateTime, std::string> parse_local_date_time(std::string_view text, LocalTimeForm form);

template <>
struct JsonRead<CalendarDate> {
    static JsonResult<CalendarDate> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<CalendarDate> {
    static void write(JsonWriter& writer, const CalendarDate& date) { writer.string(format_date(date)); }
};
template <>
struct JsonRead<UtcTime> {
    static JsonResult<UtcTime> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<UtcTime> {
    static void write(JsonWriter& writer, const UtcTime& time) { writer.string(format_utc_time(time)); }
};

}  // namespace ombrelin::core
