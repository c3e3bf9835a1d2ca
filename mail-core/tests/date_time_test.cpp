#include "mail_core/date_time.hpp"

#include <gtest/gtest.h>

namespace ombrelin::core {
namespace {

TEST(DateTime, WritesTheFewestFractionDigitsAndSignedYears) {
    struct Row {
        UtcTime time;
        std::string text;
    };
    const std::int64_t base = 1709281800;  // 2024-03-01T08:30:00Z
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
    for (const std::string_view text : {"2024-03-01T10:30:00+02:00", "2024-03-01T10:30:00+0200", "2024-03-01t08:30:00z",
                                        "2024-03-01 08:30:00Z", "2024-02-29T23:30:00-09:00"}) {
        EXPECT_EQ(parse_rfc3339(text), expected) << text;
    }
    EXPECT_EQ(parse_rfc3339("2024-03-01T08:30:00.1234567891Z"), (UtcTime{1709281800, 123456789}));
}

TEST(DateTime, RefusesWithTheParserReason) {
    struct Row {
        std::string_view text;
        std::string_view reason;
    };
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
    EXPECT_EQ(parse_date("1900-02-29").error(), "input is out of range");
    EXPECT_EQ(parse_date("2024-02-29T00:00:00Z").error(), "trailing input");
    EXPECT_EQ(parse_date("29.02.2024").error(), "input contains invalid characters");
    EXPECT_EQ(parse_date("").error(), "premature end of input");
    EXPECT_EQ(parse_date("+3000000000-01-01").error(), "input is out of range");
}

}  // namespace
}  // namespace ombrelin::core
