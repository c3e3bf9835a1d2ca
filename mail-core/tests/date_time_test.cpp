/*
 * Tests the UTC and local date-time code. It covers round trips through formatting and RFC 3339
 * parsing, and the exact reason text a parse failure reports. It also covers calendar dates with
 * signed and five-digit years, local date-times read in exactly one of three forms, weekdays, and
 * day and second arithmetic that returns none instead of leaving the range. A UTC time is seconds
 * since 1970-01-01T00:00:00Z plus nanoseconds. A local time is a date, the seconds into the day,
 * and nanoseconds.
 */
#include "mail_core/date_time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace ombrelin::core {
namespace {

TEST(DateTime, WritesTheFewestFractionDigitsAndSignedYears) {
    struct Row {
        UtcTime time;
        std::string text;
    };
    // 19783 days of 86400 s is 1709251200, and 8.5 h adds 30600, which gives 1709281800.
    const std::int64_t base = 1709281800;  // 2024-03-01T08:30:00Z
    // Fractions are written with the fewest of 3, 6 or 9 digits: 250000000 ns gives ".250", 250000
    // gives ".000250", and 1 needs all nine.
    for (const Row& row : {Row{{base, 0}, "2024-03-01T08:30:00Z"}, Row{{base, 250000000}, "2024-03-01T08:30:00.250Z"},
                           Row{{base, 250000}, "2024-03-01T08:30:00.000250Z"},
                           Row{{base, 1}, "2024-03-01T08:30:00.000000001Z"},
                           Row{{base, 999999999}, "2024-03-01T08:30:00.999999999Z"},
                           Row{{0, 0}, "1970-01-01T00:00:00Z"}, Row{{-1, 500000000}, "1969-12-31T23:59:59.500Z"},
                           Row{{-62135596800, 0}, "0001-01-01T00:00:00Z"}, Row{{-62167219200, 0}, "0000-01-01T00:00:00Z"},
                           Row{{-62167219201, 0}, "-0001-12-31T23:59:59Z"},
                           Row{{253402300800, 0}, "+10000-01-01T00:00:00Z"},
                           Row{{INT64_MAX, 999999999}, "+292277026596-12-04T15:30:07.999999999Z"},
                           Row{{INT64_MIN, 0}, "-292277022657-01-27T08:29:52Z"}}) {
        EXPECT_EQ(format_utc_time(row.time), row.text);
        EXPECT_EQ(parse_rfc3339(row.text), row.time) << row.text;
    }
}

TEST(DateTime, ReadsOffsetsAsUtc) {
    const UtcTime expected{1709281800, 0};
    // Offsets with or without a colon, a lowercase 't' or 'z', and a space for 'T' are all
    // accepted. At -09:00, 23:30 on 29 February plus 9 h is 08:30 on 1 March.
    for (const std::string_view text : {"2024-03-01T10:30:00+02:00", "2024-03-01T10:30:00+0200", "2024-03-01t08:30:00z",
                                        "2024-03-01 08:30:00Z", "2024-02-29T23:30:00-09:00"}) {
        EXPECT_EQ(parse_rfc3339(text), expected) << text;
    }
    // Digits past the ninth are dropped, not rounded: ".1234567891" gives 123456789 ns.
    EXPECT_EQ(parse_rfc3339("2024-03-01T08:30:00.1234567891Z"), (UtcTime{1709281800, 123456789}));
}

TEST(DateTime, RefusesWithTheParserReason) {
    struct Row {
        std::string_view text;
        std::string_view reason;
    };
    // A time with no offset ends too early.
    for (const Row& row : {Row{"2024-03-01T08:30:00", "premature end of input"},
                           Row{"2024-03-01", "premature end of input"}, Row{"", "premature end of input"},
                           Row{"2023-02-29T00:00:00Z", "input is out of range"},
                           Row{"2024-03-01T24:00:00Z", "input is out of range"},
                           Row{"2024-03-01T08:30:60Z", "input is out of range"},
                           Row{"2024-03-01T08:30:00+24:00", "input is out of range"},
                           Row{"+9999999999999-01-01T00:00:00Z", "input is out of range"},
                           Row{"+292277026597-01-01T00:00:00Z", "input is out of range"},
                           Row{"2024-3-01T08:30:00Z", "input contains invalid characters"},
                           Row{"2024-03-01X08:30:00Z", "input contains invalid characters"},
                           Row{"2024-03-01T08:30:00.Z", "input contains invalid characters"},
                           Row{" 2024-03-01T08:30:00Z", "input contains invalid characters"},
                           Row{"2024-03-01T08:30:00Z ", "trailing input"}}) {
        const auto parsed = parse_rfc3339(row.text);
        ASSERT_FALSE(parsed) << row.text;
        EXPECT_EQ(parsed.error(), row.reason) << row.text;
    }
}

TEST(DateTime, CalendarDates) {
    for (const auto& [date, text] : {std::pair{CalendarDate{2024, 2, 29}, "2024-02-29"},
                                     std::pair{CalendarDate{-1, 1, 1}, "-0001-01-01"},
                                     std::pair{CalendarDate{10000, 12, 31}, "+10000-12-31"},
                                     std::pair{CalendarDate{0, 2, 29}, "0000-02-29"}}) {
        EXPECT_EQ(format_date(date), text);
        EXPECT_EQ(parse_date(text), date) << text;
    }
    EXPECT_EQ(parse_date("2023-02-29").error(), "input is out of range");
    // 1900 is divisible by 100 but not by 400, so it has no 29 February.
    EXPECT_EQ(parse_date("1900-02-29").error(), "input is out of range");
    EXPECT_EQ(parse_date("2024-02-29T00:00:00Z").error(), "trailing input");
    EXPECT_EQ(parse_date("29.02.2024").error(), "input contains invalid characters");
    EXPECT_EQ(parse_date("").error(), "premature end of input");
    // Dates hold 32-bit years, and 3000000000 is larger than 2147483647.
    EXPECT_EQ(parse_date("+3000000000-01-01").error(), "input is out of range");
}

TEST(DateTime, LocalDateTimesAreReadWholeInTheirForm) {
    using Form = LocalTimeForm;
    const LocalDateTime half_past_nine{{2024, 5, 1}, 9 * 3600 + 30 * 60, 0};
    struct Row {
        std::string_view text;
        Form form;
        std::optional<LocalDateTime> time;  // none: refused
    };
    for (const Row& row : {
             // Each form accepts exactly its own precision. minutes refuses seconds, seconds
             // refuses any fraction, and fraction accepts no digits or any number of them, but not
             // a bare '.'.
             Row{"2024-05-01T09:30", Form::minutes, half_past_nine},
             Row{"2024-05-01T09:30:00", Form::minutes, std::nullopt},
             Row{"2024-05-01T09:30:00", Form::seconds, half_past_nine},
             Row{"2024-05-01T09:30", Form::seconds, std::nullopt},
             Row{"2024-05-01T09:30:00.000", Form::seconds, std::nullopt},
             Row{"2024-05-01T09:30:00", Form::fraction, half_past_nine},
             Row{"2024-05-01T09:30:00.0000000", Form::fraction, half_past_nine},
             Row{"2024-05-01T09:30:00.1234567", Form::fraction, LocalDateTime{{2024, 5, 1}, 34200, 123456700}},
             Row{"2024-05-01T09:30:00.", Form::fraction, std::nullopt},
             Row{"2024-05-01T09:30:00Z", Form::fraction, std::nullopt},
             Row{"2024-05-01T09:30Z", Form::minutes, std::nullopt},
             Row{"2024-5-01T09:30", Form::minutes, std::nullopt},
             Row{"2024-05-1T09:30", Form::minutes, std::nullopt},
             Row{"2024-05-01T9:30", Form::minutes, std::nullopt},
             Row{"2024-05-01 09:30", Form::minutes, std::nullopt},
             Row{"2024-05-01T24:00", Form::minutes, std::nullopt},
             Row{"2023-02-29T10:00", Form::minutes, std::nullopt},
             Row{"+2147483648-01-01T00:00", Form::minutes, std::nullopt},
             Row{"-0001-12-31T23:59:59", Form::seconds, LocalDateTime{{-1, 12, 31}, 86399, 0}},
         }) {
        const auto parsed = parse_local_date_time(row.text, row.form);
        // A failed parse becomes none, so one comparison covers both accepted and refused rows.
        EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, row.time) << row.text;
    }
    EXPECT_EQ(format_local_date_time(half_past_nine), "2024-05-01T09:30:00");
    // Formatting writes whole seconds, so the 999 ns are dropped.
    EXPECT_EQ(format_local_date_time({{2024, 5, 1}, 86399, 999}), "2024-05-01T23:59:59");
    // local_as_utc reads the local fields as if they were UTC, which gives the base instant used
    // above.
    EXPECT_EQ(local_as_utc({{2024, 3, 1}, 8 * 3600 + 30 * 60, 5}), (UtcTime{1709281800, 5}));
    EXPECT_EQ(local_as_utc({{1969, 12, 31}, 86399, 0}), (UtcTime{-1, 0}));
}

TEST(DateTime, DayArithmeticStaysInsideTheYearsADateHolds) {
    // These are the first and last years a CalendarDate can hold.
    constexpr std::int32_t first_year = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t last_year = std::numeric_limits<std::int32_t>::max();
    struct Row {
        CalendarDate date;
        std::int64_t days;
        std::optional<CalendarDate> result;
    };
    for (const Row& row : {Row{{2024, 2, 28}, 1, CalendarDate{2024, 2, 29}}, Row{{2024, 12, 31}, 1, CalendarDate{2025, 1, 1}},
                           Row{{2024, 3, 1}, -1, CalendarDate{2024, 2, 29}}, Row{{1970, 1, 1}, -1, CalendarDate{1969, 12, 31}},
                           Row{{0, 1, 1}, -1, CalendarDate{-1, 12, 31}}, Row{{last_year, 12, 30}, 1, CalendarDate{last_year, 12, 31}},
                           Row{{last_year, 12, 31}, 1, std::nullopt}, Row{{first_year, 1, 1}, -1, std::nullopt},
                           Row{{2024, 1, 1}, std::numeric_limits<std::int64_t>::max(), std::nullopt},
                           Row{{2024, 1, 1}, std::numeric_limits<std::int64_t>::min(), std::nullopt}}) {
        EXPECT_EQ(add_days(row.date, row.days), row.result) << format_date(row.date) << " + " << row.days;
    }
    EXPECT_EQ(day_number({1970, 1, 1}), 0);
    // 19783 is base / 86400, the number of days from 1970-01-01 to 2024-03-01.
    EXPECT_EQ(day_number({2024, 3, 1}), 19783);
    EXPECT_EQ(date_from_day_number(19783), (CalendarDate{2024, 3, 1}));
    EXPECT_EQ(date_from_day_number(std::numeric_limits<std::int64_t>::max()), std::nullopt);
    // 0 = Monday.
    for (const auto& [date, day] : {std::pair{CalendarDate{1970, 1, 1}, 3u}, std::pair{CalendarDate{2024, 1, 8}, 0u},
                                    std::pair{CalendarDate{2024, 1, 7}, 6u}, std::pair{CalendarDate{1969, 12, 29}, 0u},
                                    std::pair{CalendarDate{0, 1, 1}, 5u}, std::pair{CalendarDate{-1, 12, 31}, 4u}}) {
        // 1970-01-01 was a Thursday (3), and 2024-01-08 a Monday. The test expects 0000-01-01 to
        // be a Saturday (5), so the day before, -0001-12-31, is a Friday (4).
        EXPECT_EQ(weekday(date), day) << format_date(date);
    }
}

TEST(DateTime, SecondsBetweenAndAfterLocalDateTimes) {
    const LocalDateTime start{{2024, 6, 10}, 9 * 3600, 0};
    const LocalDateTime end{{2024, 6, 11}, 3600 + 30 * 60, 0};
    // 09:00 to 01:30 the next day is 16.5 h. The difference is signed, so the reversed order gives
    // the negative value.
    EXPECT_EQ(seconds_between(start, end), 16 * 3600 + 30 * 60);
    EXPECT_EQ(seconds_between(end, start), -(16 * 3600 + 30 * 60));
    // 09:00 plus 16.5 h passes midnight and lands at 01:30 (5400 s) on the next day.
    EXPECT_EQ(add_seconds({{2024, 1, 8}, 9 * 3600, 0}, 16 * 3600 + 30 * 60), (LocalDateTime{{2024, 1, 9}, 5400, 0}));
    // One second before midnight goes back to the previous day at 86399 s.
    EXPECT_EQ(add_seconds({{2024, 1, 8}, 0, 0}, -1), (LocalDateTime{{2024, 1, 7}, 86399, 0}));
    // 86000 + 400 s passes midnight into the year after the largest year, so the result is none.
    EXPECT_EQ(add_seconds({{std::numeric_limits<std::int32_t>::max(), 12, 31}, 86000, 0}, 400), std::nullopt);
    // The huge second count is refused instead of overflowing the day arithmetic.
    EXPECT_EQ(add_seconds({{2024, 1, 8}, 0, 0}, std::numeric_limits<std::int64_t>::max()), std::nullopt);
}

}  // namespace
}  // namespace ombrelin::core
