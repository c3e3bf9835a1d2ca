/*
 * Converts between proleptic Gregorian dates, day counts and second counts since 1970-01-01, and
 * parses and formats dates, local date-times and RFC 3339 UTC times. Parsing walks the text once
 * through a Cursor. civil_date, time_of_day and utc_offset each take that cursor by reference and
 * advance it, and each public parser chains them and then requires the whole text to be used up.
 * Failures travel as std::expected holding one of four fixed messages. Day arithmetic goes through
 * days_from_civil and civil_from_days. Second arithmetic uses floor division and checked addition
 * and multiplication, so times before 1970 land on their own day instead of wrapping.
 */
#include "mail_core/date_time.hpp"

#include <cstdlib>
#include <limits>
#include <optional>

namespace ombrelin::core {

namespace {

constexpr std::int64_t seconds_per_day = 86400;
// This also bounds a signed year read by digit_run, at most 999999999999, so accumulating it
// cannot overflow int64_t.
constexpr std::size_t max_year_digits = 12;  // every instant of 64-bit seconds has a year below 10^12

// These are the error texts the parsers here return; the JSON readers pass them on unchanged.
const std::string premature_end = "premature end of input";
const std::string invalid_characters = "input contains invalid characters";
const std::string out_of_range = "input is out of range";
const std::string trailing_input = "trailing input";

// The year is 64-bit so that a signed year wider than int32_t can be parsed and then rejected by
// to_calendar_date. Once validated, month is 1–12 and day is 1–31.
struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// This works for negative years too, because a remainder that is exactly zero is zero whatever the
// sign: 2000 and -400 are leap years, 1900 is not.
bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1–12, since it indexes the table directly. is_valid_date checks
    // the month before it calls this.
    return (month == 2 && is_leap_year(year)) ? 29 : lengths[month - 1];
}

// Days since 1970-01-01 of a valid date, and back (the era-based algorithms for the proleptic
// Gregorian calendar).
constexpr std::int64_t days_from_civil(const Civil& date) {
    // The year is counted from March, so that the leap day falls at its end; January and February
    // belong to the previous year (2024-02-10 is treated as year 2023).
    const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
    // An era is 400 years, divided with floor so that year -1 falls in era -1 rather than 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month = date.month;
    // This is the day counted from March 1, with March = 0 and February = 11. The formula gives
    // the running month lengths: April (1) gives 155/5 = 31, and May (2) gives 308/5 = 61.
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 146097 is the number of days in 400 years, and 719468 is the era day of 1970-01-01 counted
    // from 0000-03-01. Trace for 1970-01-01: year 1969, era 4, year_of_era 369, day_of_year 306,
    // day_of_era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

Civil civil_from_days(std::int64_t days) {
    // Day 0 becomes 0000-03-01, matching days_from_civil.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    // The three divisions remove the leap days within the era before dividing by 365, which keeps
    // the result in 0–399 even on the era's last day.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // This inverts the month formula of days_from_civil, with 0 = March and 11 = February. Day 0
    // gives day_of_year 306, month_index 1532/153 = 10, so January 1, 1970.
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    // January and February were counted in the previous March-based year, so one is added back.
    return Civil{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Pads with zeros to at least width and never cuts: 7 with width 2 gives "07", and 12345 with
// width 4 gives "12345".
void append_digits(std::string& out, std::uint64_t value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

void append_civil_date(std::string& out, const Civil& date) {
    // A year outside 0–9999 gets an explicit sign (12345 becomes "+12345", -1 becomes "-0001"),
    // which is the form civil_date's signed branch reads back.
    if (date.year < 0 || date.year > 9999) out += date.year < 0 ? '-' : '+';
    // The magnitude is taken in unsigned arithmetic, so that even the most negative int64_t year
    // negates without overflow.
    const std::uint64_t magnitude =
        date.year < 0 ? 0 - static_cast<std::uint64_t>(date.year) : static_cast<std::uint64_t>(date.year);
    append_digits(out, magnitude, 4);
    out += '-';
    append_digits(out, date.month, 2);
    out += '-';
    append_digits(out, date.day, 2);
}

// Reads the text from left to right; every step fails with the parser's reason.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    // Callers check at_end first; there is no bounds check here.
    char peek() const { return text_[pos_]; }

    // The error says premature_end when the text stops short and invalid_characters when a
    // different character is present.
    std::expected<void, std::string> expect(char c) {
        if (at_end()) return std::unexpected(premature_end);
        if (text_[pos_] != c) return std::unexpected(invalid_characters);
        ++pos_;
        return {};
    }

    // An optional single character: on a mismatch it returns false and does not move.
    bool accept_any_of(std::string_view choices) {
        if (at_end() || choices.find(text_[pos_]) == std::string_view::npos) return false;
        ++pos_;
        return true;
    }

    // Exactly `count` decimal digits.
    std::expected<std::int64_t, std::string> digits(std::size_t count) {
        std::int64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (at_end()) return std::unexpected(premature_end);
            // On failure the cursor stays at the offending character.
            if (!is_digit(text_[pos_])) return std::unexpected(invalid_characters);
            value = value * 10 + (text_[pos_++] - '0');
        }
        return value;
    }

    // At least `min` digits; more than `max` are out of range.
    std::expected<std::int64_t, std::string> digit_run(std::size_t min, std::size_t max) {
        const std::size_t start = pos_;
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
        const std::size_t count = pos_ - start;
        if (count < min) return std::unexpected(at_end() ? premature_end : invalid_characters);
        // This is checked before accumulating, so at most max digits are ever folded into value.
        if (count > max) return std::unexpected(out_of_range);
        std::int64_t value = 0;
        for (std::size_t i = start; i < pos_; ++i) value = value * 10 + (text_[i] - '0');
        return value;
    }

    // Nanoseconds of the digits after a decimal point; digits past the ninth are dropped.
    std::expected<std::uint32_t, std::string> fraction() {
        const std::size_t start = pos_;
        std::uint32_t nanoseconds = 0;
        std::uint32_t scale = 100000000;
        while (!at_end() && is_digit(text_[pos_])) {
            nanoseconds += static_cast<std::uint32_t>(text_[pos_] - '0') * scale;
            scale /= 10;
            ++pos_;
        }
        // A decimal point must be followed by at least one digit.
        if (pos_ == start) return std::unexpected(at_end() ? premature_end : invalid_characters);
        return nanoseconds;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The macro evaluates expr once, returns its error from the enclosing function, and otherwise
// binds var to the value. It only works in functions returning std::expected<_, std::string>, and
// each var in a scope needs a distinct name.
#define OMBRELIN_TRY(var, expr)                                \
    auto var##_result = (expr);                                \
    if (!var##_result) return std::unexpected(var##_result.error()); \
    const auto var = *var##_result

// Reads YYYY-MM-DD, or a signed year of 4–12 digits followed by -MM-DD, and then checks that the
// date exists.
std::expected<Civil, std::string> civil_date(Cursor& cursor) {
    std::int64_t year = 0;
    if (!cursor.at_end() && (cursor.peek() == '+' || cursor.peek() == '-')) {
        const bool negative = cursor.peek() == '-';
        // Consumes the sign that peek has already classified.
        cursor.accept_any_of("+-");
        OMBRELIN_TRY(magnitude, cursor.digit_run(4, max_year_digits));
        // The magnitude is below 10^12, so negating it is safe.
        year = negative ? -magnitude : magnitude;
    } else {
        OMBRELIN_TRY(plain, cursor.digits(4));
        year = plain;
    }
    if (auto hyphen = cursor.expect('-'); !hyphen) return std::unexpected(hyphen.error());
    OMBRELIN_TRY(month, cursor.digits(2));
    if (auto hyphen = cursor.expect('-'); !hyphen) return std::unexpected(hyphen.error());
    OMBRELIN_TRY(day, cursor.digits(2));
    // Rejects dates that do not exist, for example 2023-02-29 (2024-02-29 passes), as out_of_range
    // rather than as a syntax error.
    if (!is_valid_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) {
        return std::unexpected(out_of_range);
    }
    return Civil{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

// Seconds of hh:mm:ss, or of hh:mm.
std::expected<std::int64_t, std::string> time_of_day(Cursor& cursor, bool with_seconds = true) {
    OMBRELIN_TRY(hour, cursor.digits(2));
    if (auto colon = cursor.expect(':'); !colon) return std::unexpected(colon.error());
    OMBRELIN_TRY(minute, cursor.digits(2));
    std::int64_t second = 0;
    if (with_seconds) {
        if (auto colon = cursor.expect(':'); !colon) return std::unexpected(colon.error());
        OMBRELIN_TRY(read_second, cursor.digits(2));
        second = read_second;
    }
    // The ranges are checked after all fields are read, so 24:00:00 and 23:59:60 are syntactically
    // fine but out_of_range. Example: 13:45:30 gives 46800 + 2700 + 30 = 49530.
    if (hour > 23 || minute > 59 || second > 59) return std::unexpected(out_of_range);
    return hour * 3600 + minute * 60 + second;
}

// Seconds east of UTC.
std::expected<std::int64_t, std::string> utc_offset(Cursor& cursor) {
    // Z or z means UTC.
    if (cursor.accept_any_of("Zz")) return 0;
    if (cursor.at_end()) return std::unexpected(premature_end);
    // The sign is read before accept_any_of, because that call does not report which character
    // matched.
    const bool negative = cursor.peek() == '-';
    if (!cursor.accept_any_of("+-")) return std::unexpected(invalid_characters);
    OMBRELIN_TRY(hours, cursor.digits(2));
    // The colon is optional, so both +05:30 and +0530 are accepted.
    cursor.accept_any_of(":");
    OMBRELIN_TRY(minutes, cursor.digits(2));
    if (hours > 23 || minutes > 59) return std::unexpected(out_of_range);
    const std::int64_t offset = hours * 3600 + minutes * 60;
    // For example, -05:30 gives -19800.
    return negative ? -offset : offset;
}

#undef OMBRELIN_TRY

// Narrows the 64-bit year to int32_t and fails outside that range. Month and day fit in uint8_t
// because they were validated.
std::expected<CalendarDate, std::string> to_calendar_date(const Civil& date) {
    if (date.year < std::numeric_limits<std::int32_t>::min() || date.year > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(out_of_range);
    }
    return CalendarDate{static_cast<std::int32_t>(date.year), static_cast<std::uint8_t>(date.month),
                        static_cast<std::uint8_t>(date.day)};
}

// Day numbers of the first and the last date a CalendarDate holds.
constexpr std::int64_t first_day = days_from_civil(Civil{std::numeric_limits<std::int32_t>::min(), 1, 1});
// Both bounds are evaluated at compile time. date_from_day_number rejects day numbers outside
// them, so the year it converts always fits in int32_t.
constexpr std::int64_t last_day = days_from_civil(Civil{std::numeric_limits<std::int32_t>::max(), 12, 31});

// Floor division, so that times before 1970 fall on the day they belong to.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    // A divisor of 86400 or 7 is always passed. Example: -1 / 86400 truncates to 0 with remainder
    // -1, so the result is -1.
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

// days * 86400 + rest without overflow in between: before 1970 the day is counted from its end,
// so that the earliest representable instant is reached from above.
std::optional<std::int64_t> seconds_since_epoch(std::int64_t days, std::int64_t rest) {
    // Example: days -1 and rest 3600 become days 0 and rest -82800, the same sum (-82800). For the
    // earliest day, days * 86400 alone could pass below INT64_MIN even though the full sum fits.
    if (days < 0) {
        ++days;
        rest -= seconds_per_day;
    }
    std::int64_t seconds = 0;
    // Any overflow yields nullopt, which parse_rfc3339 reports as out_of_range.
    if (__builtin_mul_overflow(days, seconds_per_day, &seconds) || __builtin_add_overflow(seconds, rest, &seconds)) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

bool is_valid_date(std::int64_t year, unsigned month, unsigned day) {
    // The month is tested before days_in_month indexes its table; any int64_t year is accepted.
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// Day 0 is 1970-01-01, and earlier dates are negative.
std::int64_t day_number(const CalendarDate& date) { return days_from_civil(Civil{date.year, date.month, date.day}); }

std::optional<CalendarDate> date_from_day_number(std::int64_t days) {
    // The range check guarantees that civil_from_days returns a year that to_calendar_date can
    // narrow.
    if (days < first_day || days > last_day) return std::nullopt;
    const auto date = to_calendar_date(civil_from_days(days));
    if (!date) return std::nullopt;
    return *date;
}

// Fails if the sum overflows or if the resulting date lies outside what a CalendarDate can hold.
std::optional<CalendarDate> add_days(const CalendarDate& date, std::int64_t days) {
    std::int64_t target = 0;
    if (__builtin_add_overflow(day_number(date), days, &target)) return std::nullopt;
    return date_from_day_number(target);
}

unsigned weekday(const CalendarDate& date) {
    // 1970-01-01 was a Thursday (3).
    const std::int64_t days = day_number(date) + 3;
    // The result is a floor modulo, so 0 is Monday and earlier dates still give 0–6. Example:
    // 1969-12-31 is day -1, so -1 + 3 = 2, a Wednesday.
    return static_cast<unsigned>(days - floor_div(days, 7) * 7);
}

// The result is positive when to is later. Nanoseconds are ignored.
std::int64_t seconds_between(const LocalDateTime& from, const LocalDateTime& to) {
    return (day_number(to.date) - day_number(from.date)) * seconds_per_day +
           (static_cast<std::int64_t>(to.second_of_day) - static_cast<std::int64_t>(from.second_of_day));
}

std::optional<LocalDateTime> add_seconds(const LocalDateTime& time, std::int64_t seconds) {
    std::int64_t total = 0;
    // The day length is normalised here. 23:00 (82800) plus 7200 gives 90000, which is day +1 at
    // 3600 (01:00). 00:30 (1800) minus 3600 gives -1800, which is day -1 at 84600 (23:30).
    // Nanoseconds are carried over unchanged.
    if (__builtin_add_overflow(static_cast<std::int64_t>(time.second_of_day), seconds, &total)) return std::nullopt;
    const std::int64_t days = floor_div(total, seconds_per_day);
    const auto date = add_days(time.date, days);
    if (!date) return std::nullopt;
    return LocalDateTime{*date, static_cast<std::uint32_t>(total - days * seconds_per_day), time.nanoseconds};
}

UtcTime local_as_utc(const LocalDateTime& time) {
    // The wall-clock time is read as if it were UTC; no offset is applied.
    return UtcTime{day_number(time.date) * seconds_per_day + time.second_of_day, time.nanoseconds};
}

// Writes date, T and hh:mm:ss only; nanoseconds are not written. Example: 49530 gives "13:45:30".
std::string format_local_date_time(const LocalDateTime& time) {
    std::string out;
    append_civil_date(out, Civil{time.date.year, time.date.month, time.date.day});
    out += 'T';
    append_digits(out, time.second_of_day / 3600, 2);
    out += ':';
    append_digits(out, time.second_of_day / 60 % 60, 2);
    out += ':';
    append_digits(out, time.second_of_day % 60, 2);
    return out;
}

// In minutes form the parser reads hh:mm. In every other form it reads hh:mm:ss, and only the
// fraction form also accepts an optional .digits part.
std::expected<LocalDateTime, std::string> parse_local_date_time(std::string_view text, LocalTimeForm form) {
    Cursor cursor(text);
    auto civil = civil_date(cursor);
    if (!civil) return std::unexpected(civil.error());
    if (auto separator = cursor.expect('T'); !separator) return std::unexpected(separator.error());
    auto clock = time_of_day(cursor, form != LocalTimeForm::minutes);
    if (!clock) return std::unexpected(clock.error());
    std::uint32_t nanoseconds = 0;
    // In other forms a '.' is left unread and ends in trailing_input.
    if (form == LocalTimeForm::fraction && cursor.accept_any_of(".")) {
        auto fraction = cursor.fraction();
        if (!fraction) return std::unexpected(fraction.error());
        nanoseconds = *fraction;
    }
    if (!cursor.at_end()) return std::unexpected(trailing_input);
    // The int32_t year limit is checked only after the whole syntax has passed.
    auto date = to_calendar_date(*civil);
    if (!date) return std::unexpected(date.error());
    return LocalDateTime{*date, static_cast<std::uint32_t>(*clock), nanoseconds};
}

std::string format_date(const CalendarDate& date) {
    std::string out;
    append_civil_date(out, Civil{date.year, date.month, date.day});
    return out;
}

std::string format_utc_time(const UtcTime& time) {
    std::int64_t days = time.seconds / seconds_per_day;
    // Division truncates toward zero and is corrected below. For -1 second, days 0 and rest -1
    // become days -1 and rest 86399, which is 1969-12-31T23:59:59Z.
    std::int64_t second_of_day = time.seconds % seconds_per_day;
    if (second_of_day < 0) {
        second_of_day += seconds_per_day;
        --days;
    }
    std::string out;
    append_civil_date(out, civil_from_days(days));
    out += 'T';
    append_digits(out, static_cast<std::uint64_t>(second_of_day / 3600), 2);
    out += ':';
    append_digits(out, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
    out += ':';
    append_digits(out, static_cast<std::uint64_t>(second_of_day % 60), 2);
    if (time.nanoseconds != 0) {
        out += '.';
        // The shortest of 3, 6 or 9 digits that is exact: 500000000 gives ".500", 1500000 gives
        // ".001500", and 123 gives ".000000123".
        if (time.nanoseconds % 1000000 == 0) {
            append_digits(out, time.nanoseconds / 1000000, 3);
        } else if (time.nanoseconds % 1000 == 0) {
            append_digits(out, time.nanoseconds / 1000, 6);
        } else {
            append_digits(out, time.nanoseconds, 9);
        }
    }
    out += 'Z';
    return out;
}

std::expected<CalendarDate, std::string> parse_date(std::string_view text) {
    Cursor cursor(text);
    auto date = civil_date(cursor);
    if (!date) return std::unexpected(date.error());
    // The text must be a date and nothing else.
    if (!cursor.at_end()) return std::unexpected(trailing_input);
    return to_calendar_date(*date);
}

// Requires date, then T, t or space, then hh:mm:ss, an optional fraction, and a Z or ±hh[:]mm
// offset. The year is not narrowed to int32_t here; only the int64_t second count bounds it.
std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text) {
    Cursor cursor(text);
    auto date = civil_date(cursor);
    if (!date) return std::unexpected(date.error());
    // Tells a text that ends after the date apart from one with a wrong separator.
    if (cursor.at_end()) return std::unexpected(premature_end);
    if (!cursor.accept_any_of("Tt ")) return std::unexpected(invalid_characters);
    auto clock = time_of_day(cursor);
    if (!clock) return std::unexpected(clock.error());
    std::uint32_t nanoseconds = 0;
    if (cursor.accept_any_of(".")) {
        auto fraction = cursor.fraction();
        if (!fraction) return std::unexpected(fraction.error());
        nanoseconds = *fraction;
    }
    auto offset = utc_offset(cursor);
    if (!offset) return std::unexpected(offset.error());
    if (!cursor.at_end()) return std::unexpected(trailing_input);
    // Subtracting the offset converts local time to UTC. "2024-01-01T00:30:00+01:00" gives clock
    // 1800 - 3600 = -1800 on that day, which is 2023-12-31T23:30:00Z.
    auto seconds = seconds_since_epoch(days_from_civil(*date), *clock - *offset);
    if (!seconds) return std::unexpected(out_of_range);
    return UtcTime{*seconds, nanoseconds};
}

JsonResult<CalendarDate> JsonRead<CalendarDate>::read(const JsonNode& node, const JsonReadContext& context) {
    // Non-string nodes are type errors. For strings, the parser's message goes to context.fail.
    if (node.kind != JsonKind::string) return json_type_error(node, context, "a formatted date string");
    auto date = parse_date(node.text);
    if (!date) return context.fail(node, date.error());
    return *date;
}

JsonResult<UtcTime> JsonRead<UtcTime>::read(const JsonNode& node, const JsonReadContext& context) {
    if (node.kind != JsonKind::string) return json_type_error(node, context, "a formatted date and time string");
    auto time = parse_rfc3339(node.text);
    if (!time) return context.fail(node, time.error());
    return *time;
}

}  // namespace ombrelin::core
