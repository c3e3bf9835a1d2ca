/*
 * Formats a whole-second UTC time as fixed-width text, splitting it into a calendar day and the
 * time since that midnight.
 */
#include "time_text.hpp"

#include <cstdio>

namespace ombrelin::store {

std::string utc_text(std::chrono::sys_seconds time) {
    // Flooring rather than truncating keeps times before the epoch on the right day, with a time
    // of day that is never negative.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(time - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text;
}

}  // namespace ombrelin::store
