/*
 * Translates an IANA time zone name into a Windows time zone name by a linear search through a
 * fixed table of 64 pairs. Several IANA names share one Windows name; for example, seven names map
 * to "FLE Standard Time". A name the table lacks comes back exactly as given.
 */
#include "mail_pim/graph_event_body.hpp"

#include <array>
#include <utility>

namespace ombrelin::pim {

// The result points either into static storage, on a match, or at the caller's own text, on a
// miss. So it must not outlive iana_name unless the name was found in the table.
std::string_view windows_time_zone(std::string_view iana_name) {
    // Both columns are string_view literals, so the table lives for the whole program and views
    // returned into it never dangle. Its size of 64 is fixed in the type, so adding a pair means
    // raising that count as well.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 64> table{{
        {"UTC", "UTC"},
        {"Etc/UTC", "UTC"},
        {"Europe/Berlin", "W. Europe Standard Time"},
        {"Europe/Vienna", "W. Europe Standard Time"},
        {"Europe/Zurich", "W. Europe Standard Time"},
        {"Europe/Amsterdam", "W. Europe Standard Time"},
        {"Europe/Rome", "W. Europe Standard Time"},
        {"Europe/Stockholm", "W. Europe Standard Time"},
        {"Europe/Oslo", "W. Europe Standard Time"},
        {"Europe/Luxembourg", "W. Europe Standard Time"},
        {"Europe/Monaco", "W. Europe Standard Time"},
        {"Europe/Busingen", "W. Europe Standard Time"},
        {"Europe/Paris", "Romance Standard Time"},
        {"Europe/Brussels", "Romance Standard Time"},
        {"Europe/Madrid", "Romance Standard Time"},
        {"Europe/Copenhagen", "Romance Standard Time"},
        {"Europe/Prague", "Central Europe Standard Time"},
        {"Europe/Budapest", "Central Europe Standard Time"},
        {"Europe/Bratislava", "Central Europe Standard Time"},
        {"Europe/Ljubljana", "Central Europe Standard Time"},
        {"Europe/Belgrade", "Central Europe Standard Time"},
        {"Europe/Warsaw", "Central European Standard Time"},
        {"Europe/Zagreb", "Central European Standard Time"},
        {"Europe/Sarajevo", "Central European Standard Time"},
        {"Europe/London", "GMT Standard Time"},
        {"Europe/Dublin", "GMT Standard Time"},
        {"Europe/Lisbon", "GMT Standard Time"},
        {"Europe/Athens", "GTB Standard Time"},
        {"Europe/Bucharest", "GTB Standard Time"},
        {"Europe/Helsinki", "FLE Standard Time"},
        {"Europe/Kiev", "FLE Standard Time"},
        {"Europe/Kyiv", "FLE Standard Time"},
        {"Europe/Riga", "FLE Standard Time"},
        {"Europe/Tallinn", "FLE Standard Time"},
        {"Europe/Vilnius", "FLE Standard Time"},
        {"Europe/Sofia", "FLE Standard Time"},
        {"Europe/Istanbul", "Turkey Standard Time"},
        {"Europe/Moscow", "Russian Standard Time"},
        {"Atlantic/Reykjavik", "Greenwich Standard Time"},
        {"America/New_York", "Eastern Standard Time"},
        {"America/Toronto", "Eastern Standard Time"},
        {"America/Chicago", "Central Standard Time"},
        {"America/Denver", "Mountain Standard Time"},
        {"America/Phoenix", "US Mountain Standard Time"},
        {"America/Los_Angeles", "Pacific Standard Time"},
        {"America/Vancouver", "Pacific Standard Time"},
        {"America/Anchorage", "Alaskan Standard Time"},
        {"Pacific/Honolulu", "Hawaiian Standard Time"},
        {"America/Sao_Paulo", "E. South America Standard Time"},
        {"America/Mexico_City", "Central Standard Time (Mexico)"},
        {"Asia/Dubai", "Arabian Standard Time"},
        {"Asia/Kolkata", "India Standard Time"},
        {"Asia/Shanghai", "China Standard Time"},
        {"Asia/Hong_Kong", "China Standard Time"},
        {"Asia/Singapore", "Singapore Standard Time"},
        {"Asia/Tokyo", "Tokyo Standard Time"},
        {"Asia/Seoul", "Korea Standard Time"},
        {"Australia/Sydney", "AUS Eastern Standard Time"},
        {"Australia/Melbourne", "AUS Eastern Standard Time"},
        {"Australia/Brisbane", "E. Australia Standard Time"},
        {"Australia/Perth", "W. Australia Standard Time"},
        {"Pacific/Auckland", "New Zealand Standard Time"},
        {"Africa/Johannesburg", "South Africa Standard Time"},
        {"Africa/Cairo", "Egypt Standard Time"},
    }};
    // The comparison is exact and case-sensitive, and the first equal entry wins. Example:
    // "Europe/Kyiv" and "Europe/Kiev" both yield "FLE Standard Time", while "europe/kyiv" finds
    // nothing.
    for (const auto& [iana, windows] : table) {
        if (iana == iana_name) return windows;
    }
    // A name not in the table, such as "America/Bogota", passes through unchanged. Nothing in the
    // result tells the caller that no mapping was found.
    return iana_name;
}

}  // namespace ombrelin::pim
