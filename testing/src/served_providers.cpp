// The fake providers' served mode: calendars, events and contacts held as the providers' JSON and
// changed by the client's requests, answered the way Google and Graph answer them.
#include "ombrelin_testing/fake_web_apis.hpp"

#include <nlohmann/json.hpp>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>

namespace ombrelin::testing {

using Json = nlohmann::json;

// A forced error answer. An empty method refuses requests of every method.
struct Refusal {
    int status = 0;
    std::string message;
    std::string method;
};

// The providers' data, shared by the request handler and FakeWebApi. Every access goes through
// mutex. Events keep the seed's calendar order. One counter numbers ids of every prefix, so after
// "ev1" the next contact is "people/c2".
struct FakeWebApi::Served {
    mutable std::mutex mutex;
    std::string owner;
    Json calendars = Json::array();
    std::vector<std::pair<std::string, Json>> events;  // calendar id → array of items
    Json contacts = Json::array();
    std::optional<Refusal> refusal;
    int next_id = 1;

    // The pointer stays valid until events itself changes. Null marks an unknown calendar.
    Json* events_of(const std::string& calendar) {
        for (auto& [id, items] : events) {
            if (id == calendar) return &items;
        }
        return nullptr;
    }

    // The calendar's items and the index of the event, searched in every calendar when none is named.
    std::optional<std::pair<Json*, std::size_t>> find_event(const std::string& id, const std::string& calendar = {}) {
        // The first match in calendar order wins. An empty calendar name searches them all.
        for (auto& [owner_calendar, items] : events) {
            if (!calendar.empty() && owner_calendar != calendar) continue;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (items[i].value("id", std::string()) == id) return std::pair{&items, i};
            }
        }
        return std::nullopt;
    }

    // Ids never repeat within one served set, because next_id only grows.
    std::string new_id(std::string_view prefix) { return std::string(prefix) + std::to_string(next_id++); }
};

namespace {

using Served = FakeWebApi::Served;

// ---- targets ---------------------------------------------------------------------------------

int hex_value(char c) {
    // Any character that is not a hex digit gives -1.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For example "a%2Fb" gives "a/b". A '%' without two hex digits after it is kept literally, and
// '+' stays '+'.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Target {
    // Because splitting happens before decoding, an encoded "%2F" stays inside one segment.
    std::vector<std::string> segments;  // decoded, below the base path
    std::map<std::string, std::string> query;

    // A missing segment gives an empty string, so route checks need no bounds test.
    std::string at(std::size_t i) const { return i < segments.size() ? segments[i] : std::string(); }
    // An absent, unparsable or zero value gives fallback, so maxResults=0 means 250. Digits before
    // junk count, so "12abc" gives 12.
    std::size_t number(const std::string& key, std::size_t fallback) const {
        const auto found = query.find(key);
        std::size_t value = fallback;
        if (found != query.end()) std::from_chars(found->second.data(), found->second.data() + found->second.size(), value);
        return value == 0 ? fallback : value;
    }
};

// For example, base "/calendar/v3" and target "/calendar/v3/calendars/c1/events?maxResults=5" give
// segments calendars, c1, events and query maxResults=5. A trailing slash adds an empty last
// segment, and a key without '=' gets an empty value.
std::optional<Target> parse_target(std::string_view raw, std::string_view base) {
    if (!raw.starts_with(base)) return std::nullopt;
    raw.remove_prefix(base.size());
    Target target;
    const auto question = raw.find('?');
    std::string_view path = raw.substr(0, question);
    while (!path.empty()) {
        if (path.front() == '/') path.remove_prefix(1);
        const auto slash = path.find('/');
        target.segments.push_back(percent_decoded(path.substr(0, slash)));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    if (question != std::string_view::npos) {
        std::string_view query = raw.substr(question + 1);
        while (!query.empty()) {
            const auto amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const auto equals = pair.find('=');
            target.query[percent_decoded(pair.substr(0, equals))] =
                equals == std::string_view::npos ? std::string() : percent_decoded(pair.substr(equals + 1));
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        }
    }
    return target;
}

// ---- answers ---------------------------------------------------------------------------------

CannedAnswer json_answer(int status, const Json& body) { return status_answer(status, body.dump()); }
// The reason phrase is "Scripted" and the body is empty.
CannedAnswer empty_answer(int status) { return {http_answer(std::to_string(status) + " Scripted", "")}; }
CannedAnswer not_found() { return status_answer(404, provider_error_body(404, "Not Found", "NOT_FOUND")); }

// allow_exceptions is false, so a body that is not JSON becomes an empty object instead of
// throwing.
Json parsed_body(const RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    return body.is_discarded() ? Json::object() : body;
}

// One page of a listing: `size` items from `first`, and whether more follow.
Json page_of(const Json& items, std::size_t first, std::size_t size) {
    Json page = Json::array();
    // Either limit ends the copy, so a first index past the end gives an empty page.
    for (std::size_t i = first; i < items.size() && i < first + size; ++i) page.push_back(items[i]);
    return page;
}

// ---- times -----------------------------------------------------------------------------------

struct Wall {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Needs a YYYY-MM-DD start. The time is read from offset 11 only when the text has at least 16
// characters, so "2024-03-05" gives midnight. In "2024-03-05T09:30:00+01:00" the offset is ignored
// and the result is 09:30:00.
std::optional<Wall> parse_wall(std::string_view text) {
    Wall w;
    if (text.size() < 10 || std::sscanf(std::string(text.substr(0, 10)).c_str(), "%d-%d-%d", &w.year, &w.month, &w.day) != 3) {
        return std::nullopt;
    }
    if (text.size() >= 16) std::sscanf(std::string(text.substr(11)).c_str(), "%d:%d:%d", &w.hour, &w.minute, &w.second);
    return w;
}

// Looks for 'Z' at the end or a sign after the seconds, at offset 19 or later.
// "2024-03-05T09:30:00-05:00" is true, while "2024-03-05" is false despite its dashes, because it
// is too short.
bool has_zone(std::string_view text) {
    return text.ends_with('Z') || (text.size() > 19 && (text.find('+', 19) != std::string_view::npos ||
                                                         text.find('-', 19) != std::string_view::npos));
}

// Milliseconds since the epoch of a wall-clock time in an IANA zone, or a Windows zone name.
std::optional<double> wall_in_zone(const Wall& w, std::string_view zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())));
    icu::UnicodeString from_windows;
    // A Windows name such as "Pacific Standard Time" is mapped to its IANA id first. Any other id
    // is kept. ICU gives an unknown id its offset-zero unknown zone instead of an error.
    icu::TimeZone::getIDForWindowsID(id, nullptr, from_windows, status);
    if (U_SUCCESS(status) && !from_windows.isEmpty()) id = from_windows;
    status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(id), status);
    if (U_FAILURE(status)) return std::nullopt;
    // clear() removes the current time that the calendar starts with, so milliseconds come out
    // zero. ICU months start at 0.
    calendar.clear();
    calendar.set(w.year, w.month - 1, w.day, w.hour, w.minute, w.second);
    const UDate when = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return when;
}

std::string utc_text(double milliseconds, bool graph) {
    // Sub-second parts are dropped. For example, 0 gives "1970-01-01T00:00:00Z" for Google and
    // "1970-01-01T00:00:00.0000000", with no zone mark, for Graph.
    const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, graph ? "%Y-%m-%dT%H:%M:%S.0000000" : "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A time as the client wrote it ({"dateTime", "timeZone"}), as the provider answers it: an
// instant in UTC. Dates and times that carry their offset stay.
void answer_in_utc(Json& time, bool graph) {
    // For example, Google {"dateTime":"2024-03-05T09:30:00","timeZone":"Europe/Paris"} becomes
    // "2024-03-05T08:30:00Z" and keeps its timeZone. Graph gets the fractional form and timeZone
    // "UTC". A missing timeZone counts as UTC.
    if (!time.is_object() || !time.contains("dateTime") || !time["dateTime"].is_string()) return;
    const std::string text = time["dateTime"];
    const std::string zone = time.value("timeZone", std::string("UTC"));
    // In these cases the value is left as the client wrote it.
    if (has_zone(text) || (graph && zone == "UTC")) return;
    const auto wall = parse_wall(text);
    if (!wall) return;
    const auto instant = wall_in_zone(*wall, zone);
    if (!instant) return;
    time["dateTime"] = utc_text(*instant, graph);
    if (graph) time["timeZone"] = "UTC";
}

// Days since 1970-01-01 of a civil date, and back.
std::int64_t days_from_civil(int y, int m, int d) {
    // Counts years from March, so a leap day falls at the end of a year. For example, (1970,1,1)
    // gives 0 and (2000,3,1) gives 11017.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<std::int64_t>(y - era * 400);
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, where the hour, minute and second come from time_of_day. For
// example, 0 with Wall{} gives 1970-01-01 00:00:00.
Wall civil_from_days(std::int64_t z, const Wall& time_of_day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Wall w = time_of_day;
    w.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    w.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    w.year = static_cast<int>(yoe + era * 400 + (w.month <= 2));
    return w;
}

// ---- series ----------------------------------------------------------------------------------

// A repetition reduced to what the fake expands: a step in days or months, the weekdays of a
// weekly rule (0 = Monday), and a count or a last day.
struct Rule {
    std::string frequency;  // daily, weekly, monthly, yearly
    int interval = 1;
    std::vector<int> weekdays;
    // Zero means no count limit.
    int count = 0;
    std::optional<std::int64_t> until;  // day number, inclusive
};

// MO gives 0 through SU, which gives 6, and any other code gives -1.
int weekday_of_code(std::string_view code) {
    static constexpr std::string_view codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    for (int i = 0; i < 7; ++i) {
        if (codes[i] == code) return i;
    }
    return -1;
}

// Only the first RRULE line is read. An unknown FREQ counts as yearly, and an INTERVAL under 1 or
// unparsable as 1. UNTIL uses its first eight characters, so "20240331T235959Z" gives the day
// number of 2024-03-31. BYDAY is read in three-character steps, so "MO,WE,FR" gives 0, 2 and 4.
std::optional<Rule> google_rule(const Json& item) {
    if (!item.contains("recurrence") || !item["recurrence"].is_array()) return std::nullopt;
    for (const auto& line : item["recurrence"]) {
        if (!line.is_string() || !line.get<std::string>().starts_with("RRULE:")) continue;
        Rule rule;
        std::string_view parts = std::string_view(line.get_ref<const std::string&>()).substr(6);
        while (!parts.empty()) {
            const auto semicolon = parts.find(';');
            const std::string_view part = parts.substr(0, semicolon);
            const auto equals = part.find('=');
            const std::string_view key = part.substr(0, equals);
            const std::string value(equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1));
            if (key == "FREQ") {
                rule.frequency = value == "DAILY" ? "daily" : value == "WEEKLY" ? "weekly" : value == "MONTHLY" ? "monthly" : "yearly";
            } else if (key == "INTERVAL") {
                rule.interval = std::max(1, std::atoi(value.c_str()));
            } else if (key == "COUNT") {
                rule.count = std::atoi(value.c_str());
            } else if (key == "UNTIL") {
                if (const auto w = parse_wall(value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6, 2))) {
                    rule.until = days_from_civil(w->year, w->month, w->day);
                }
            } else if (key == "BYDAY") {
                for (std::size_t start = 0; start < value.size(); start += 3) {
                    const int day = weekday_of_code(std::string_view(value).substr(start, 2));
                    if (day >= 0) rule.weekdays.push_back(day);
                }
            }
            parts = semicolon == std::string_view::npos ? std::string_view() : parts.substr(semicolon + 1);
        }
        return rule;
    }
    return std::nullopt;
}

std::optional<Rule> graph_rule(const Json& item) {
    // Graph keeps recurrence as an object with pattern and range, not Google's array of rule
    // lines.
    const Json* pattern = item.contains("recurrence") && item["recurrence"].is_object() ? &item["recurrence"] : nullptr;
    if (pattern == nullptr || !pattern->contains("pattern")) return std::nullopt;
    const Json& p = (*pattern)["pattern"];
    const Json& range = pattern->value("range", Json::object());
    Rule rule;
    const std::string type = p.value("type", std::string("daily"));
    // Both absoluteMonthly and relativeMonthly count as monthly, both yearly kinds as yearly, and
    // anything else other than weekly as daily.
    rule.frequency = type == "weekly" ? "weekly" : type.ends_with("Monthly") ? "monthly" : type.ends_with("Yearly") ? "yearly" : "daily";
    rule.interval = std::max(1, p.value("interval", 1));
    static constexpr std::string_view names[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    for (const auto& day : p.value("daysOfWeek", Json::array())) {
        for (int i = 0; i < 7; ++i) {
            if (day.is_string() && day.get<std::string>() == names[i]) rule.weekdays.push_back(i);
        }
    }
    const std::string end = range.value("type", std::string("noEnd"));
    // noEnd, or an absent range, leaves neither a count nor an end day.
    if (end == "numbered") rule.count = range.value("numberOfOccurrences", 0);
    if (end == "endDate") {
        if (const auto w = parse_wall(range.value("endDate", std::string()))) rule.until = days_from_civil(w->year, w->month, w->day);
    }
    return rule;
}

// The days (day numbers) of a series from its first day, at most 200 and within 800 days.
std::vector<std::int64_t> series_days(const Rule& rule, std::int64_t first) {
    std::vector<std::int64_t> days;
    // A series without a count stops at 200 days kept.
    const std::size_t most = rule.count > 0 ? static_cast<std::size_t>(rule.count) : 200;
    const auto keep = [&](std::int64_t day) {
        // Returning false ends the expansion. This happens once the count is reached, UNTIL has
        // passed, or the day is more than 800 days past the first.
        if (day < first || days.size() >= most || (rule.until && day > *rule.until) || day > first + 800) return false;
        days.push_back(day);
        return true;
    };
    if (rule.frequency == "weekly") {
        std::vector<int> weekdays = rule.weekdays;
        // Day 0 was a Thursday, which is 3 with Monday as 0. Adding 7 corrects the negative
        // remainders of days before 1970.
        const int first_weekday = static_cast<int>(((first % 7) + 7 + 3) % 7);  // 1970-01-01 was a Thursday
        if (weekdays.empty()) weekdays.push_back(first_weekday);
        std::sort(weekdays.begin(), weekdays.end());
        // Weeks start on the Monday of the first day's week and advance by 7 × interval. For
        // example, first day 5 (a Tuesday) with MO,TH and interval 2 gives days 7, 18, 21, 32 and
        // so on, skipping Monday 4, which is before the start.
        const std::int64_t monday = first - first_weekday;
        for (std::int64_t week = monday; days.size() < most && week <= first + 800; week += 7 * rule.interval) {
            for (const int weekday : weekdays) {
                // Weekdays in the first week that fall before the start are skipped, not counted
                // as the end of the series.
                if (week + weekday < first) continue;
                if (!keep(week + weekday)) return days;
            }
        }
        return days;
    }
    // Daily series step interval days. Monthly and yearly series keep the start's day of month,
    // and months past December carry into years. For example, 2024-01-15 yearly gives 2026-01-15
    // at step 2 (month index 24).
    const Wall start = civil_from_days(first, Wall{});
    for (int step = 0; days.size() < most; ++step) {
        std::int64_t day = first + std::int64_t{step} * rule.interval;
        if (rule.frequency == "monthly" || rule.frequency == "yearly") {
            const int months = step * rule.interval * (rule.frequency == "yearly" ? 12 : 1);
            const int month_index = start.month - 1 + months;
            day = days_from_civil(start.year + month_index / 12, month_index % 12 + 1, start.day);
        }
        if (!keep(day)) break;
    }
    return days;
}

// The occurrences of a master in the provider's listing form.
Json expand_master(const Json& master, const Rule& rule, bool graph) {
    Json instances = Json::array();
    const Json& start = master.value("start", Json::object());
    const Json& end = master.value("end", Json::object());
    // Graph marks all-day events with isAllDay, and Google by a start given as "date".
    const bool all_day = graph ? master.value("isAllDay", false) : start.contains("date");
    const std::string start_text = all_day && !graph ? start.value("date", std::string()) : start.value("dateTime", std::string());
    const std::string end_text = all_day && !graph ? end.value("date", std::string()) : end.value("dateTime", std::string());
    const auto start_wall = parse_wall(start_text);
    const auto end_wall = parse_wall(end_text);
    if (!start_wall || !end_wall) return instances;
    // Times with their own offset, and all-day events, are treated as UTC wall times. Other times
    // use the start's timeZone.
    const std::string zone = has_zone(start_text) || all_day ? "UTC" : start.value("timeZone", std::string("UTC"));
    const std::int64_t first = days_from_civil(start_wall->year, start_wall->month, start_wall->day);
    // The length in whole days is kept for every occurrence. For example, an all-day event from
    // 2024-03-05 to 2024-03-06 gives 1.
    const std::int64_t length = days_from_civil(end_wall->year, end_wall->month, end_wall->day) - first;
    for (const std::int64_t day : series_days(rule, first)) {
        Json instance = master;
        instance.erase("recurrence");
        // Each occurrence keeps the master's start and end times of day.
        const Wall from = civil_from_days(day, *start_wall);
        const Wall to = civil_from_days(day + length, *end_wall);
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02d", from.year, from.month, from.day);
        // For example, master "ev3" on 2024-03-05 gives "ev3_20240305".
        instance["id"] = master.value("id", std::string()) + "_" + stamp;
        const auto write = [&](const Wall& w, const char* key) {
            char date[12];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", w.year, w.month, w.day);
            // Google all-day events get a date, Graph all-day events get midnight with UTC, and
            // timed events get the instant in UTC. If the zone lookup fails, the copied master
            // value stays.
            if (all_day && !graph) {
                instance[key] = Json{{"date", date}};
            } else if (all_day) {
                instance[key] = Json{{"dateTime", std::string(date) + "T00:00:00.0000000"}, {"timeZone", "UTC"}};
            } else if (const auto instant = wall_in_zone(w, zone)) {
                instance[key] = graph ? Json{{"dateTime", utc_text(*instant, true)}, {"timeZone", "UTC"}}
                                      : Json{{"dateTime", utc_text(*instant, false)}};
            }
        };
        write(from, "start");
        write(to, "end");
        // The occurrence is linked to its master under each provider's own field name.
        if (graph) {
            instance["type"] = "occurrence";
            instance["seriesMasterId"] = master.value("id", std::string());
        } else {
            instance["recurringEventId"] = master.value("id", std::string());
        }
        instances.push_back(std::move(instance));
    }
    return instances;
}

// What a listing of single events shows of a calendar: the events, each series as its occurrences.
Json single_events(const Json& items, bool graph) {
    Json listed = Json::array();
    for (const auto& item : items) {
        // Graph tells masters apart by type, and Google by the presence of recurrence.
        const bool master = graph ? item.value("type", std::string()) == "seriesMaster" : item.contains("recurrence");
        if (!master) {
            listed.push_back(item);
            continue;
        }
        const auto rule = graph ? graph_rule(item) : google_rule(item);
        // A master is never listed itself. With an unreadable rule it simply vanishes from the
        // listing.
        if (!rule) continue;
        // Occurrences the data already lists stand for themselves.
        const std::string id = item.value("id", std::string());
        const bool listed_already = std::any_of(items.begin(), items.end(), [&](const Json& other) {
            return other.value(graph ? "seriesMasterId" : "recurringEventId", std::string()) == id;
        });
        // When any stored item already points to this master, its rule is not expanded, so stored
        // occurrences are not doubled.
        if (listed_already) continue;
        for (auto& instance : expand_master(item, *rule, graph)) listed.push_back(std::move(instance));
    }
    return listed;
}

// Removes an event, and with a master its occurrences.
bool remove_event(Served& served, const std::string& id, bool graph) {
    // Removes from every calendar both the item with this id and every item whose series link
    // names it. The result tells whether anything matched.
    bool removed = false;
    for (auto& [calendar, items] : served.events) {
        Json kept = Json::array();
        for (auto& item : items) {
            const bool hit = item.value("id", std::string()) == id ||
                             item.value(graph ? "seriesMasterId" : "recurringEventId", std::string()) == id;
            removed = removed || hit;
            // Moving kept items into a new array avoids erasing while iterating.
            if (!hit) kept.push_back(std::move(item));
        }
        items = std::move(kept);
    }
    return removed;
}

// Shallow merge: a PATCH with {"start":{...}} replaces the whole start object. A null value is
// stored as null, not removed.
void merge_into(Json& item, const Json& change) {
    for (const auto& [key, value] : change.items()) item[key] = value;
}

// ---- Google ----------------------------------------------------------------------------------

Json google_created_event(Served& served, Json body) {
    // Any id or status the client sent is overwritten. The owner is both organizer and creator,
    // and is marked as self.
    body["id"] = served.new_id("ev");
    body["status"] = "confirmed";
    body["organizer"] = Json{{"email", served.owner}, {"self", true}};
    body["creator"] = body["organizer"];
    if (body.contains("attendees")) {
        for (auto& attendee : body["attendees"]) {
            // Attendees that already have a response keep it.
            if (!attendee.contains("responseStatus")) attendee["responseStatus"] = "needsAction";
        }
    }
    return body;
}

// A copy of a stored event with its times as the provider answers them.
Json google_answered(Json item) {
    if (item.contains("start")) answer_in_utc(item["start"], false);
    if (item.contains("end")) answer_in_utc(item["end"], false);
    return item;
}

std::optional<CannedAnswer> google_calendar(Served& served, const RecordedRequest& request, const Target& t) {
    // The calendar list is not paged.
    if (request.method == "GET" && t.segments == std::vector<std::string>{"users", "me", "calendarList"}) {
        return json_answer(200, Json{{"items", served.calendars}});
    }
    if (t.at(0) != "calendars" || t.at(2) != "events") return std::nullopt;
    const std::string calendar = t.at(1);
    Json* items = served.events_of(calendar);
    if (items == nullptr) return not_found();
    if (t.segments.size() == 3 && request.method == "GET") {
        const Json listed = single_events(*items, false);
        // pageToken is a plain offset into the expanded listing. For example, 600 listed items
        // with the default size give tokens "250" and "500", and the third page has none.
        const std::size_t size = t.number("maxResults", 250);
        const std::size_t first = t.number("pageToken", 0);
        Json page{{"items", Json::array()}};
        for (auto& item : page_of(listed, first, size)) page["items"].push_back(google_answered(item));
        if (first + size < listed.size()) page["nextPageToken"] = std::to_string(first + size);
        return json_answer(200, page);
    }
    if (t.segments.size() == 3 && request.method == "POST") {
        Json created = google_created_event(served, parsed_body(request));
        items->push_back(created);
        // The stored copy keeps the client's times. Only the answer is converted to UTC.
        return json_answer(200, google_answered(created));
    }
    if (t.segments.size() != 4) return std::nullopt;
    auto found = served.find_event(t.at(3), calendar);
    // An event is found only in the calendar named in the path.
    if (!found) return status_answer(404, provider_error_body(404, "Not Found", "NOT_FOUND"));
    Json& item = (*found->first)[found->second];
    if (request.method == "GET") return json_answer(200, google_answered(item));
    if (request.method == "PATCH") {
        merge_into(item, parsed_body(request));
        return json_answer(200, google_answered(item));
    }
    if (request.method == "DELETE") {
        // Deletion goes by id across every calendar and also removes the event's linked
        // occurrences.
        remove_event(served, t.at(3), false);
        return empty_answer(204);
    }
    return std::nullopt;
}

// The pointer into contacts lasts only until the array gains or loses an element.
std::optional<Json*> find_contact(Served& served, std::string_view key, const std::string& id) {
    for (auto& contact : served.contacts) {
        if (contact.value(std::string(key), std::string()) == id) return &contact;
    }
    return std::nullopt;
}

std::optional<CannedAnswer> google_people(Served& served, const RecordedRequest& request, const Target& t) {
    if (request.method == "GET" && t.segments == std::vector<std::string>{"people", "me", "connections"}) {
        // Every contact is returned in one answer, with totalItems as the count.
        return json_answer(200, Json{{"connections", served.contacts}, {"totalItems", served.contacts.size()}});
    }
    if (request.method == "POST" && t.segments == std::vector<std::string>{"people:createContact"}) {
        Json person = parsed_body(request);
        // The resource name and etag take consecutive counter values, for example "people/c4" and
        // "%etag5".
        person["resourceName"] = served.new_id("people/c");
        person["etag"] = served.new_id("%etag");
        served.contacts.push_back(person);
        return json_answer(200, person);
    }
    if (t.at(0) != "people" || t.segments.size() != 2) return std::nullopt;
    const std::string name = t.at(1);
    const auto colon = name.find(':');
    // For example, segment "c4:updateContact" gives resource "people/c4" and action
    // "updateContact". A bare "c4" gives an empty action.
    const std::string resource = "people/" + name.substr(0, colon);
    const std::string action = colon == std::string::npos ? std::string() : name.substr(colon + 1);
    auto contact = find_contact(served, "resourceName", resource);
    if (!contact) return not_found();
    if (request.method == "GET" && action.empty()) {
        // A read returns only the resource name and the stored etag.
        return json_answer(200, Json{{"resourceName", resource}, {"etag", (**contact).value("etag", std::string())}});
    }
    if (request.method == "PATCH" && action == "updateContact") {
        Json person = parsed_body(request);
        person["resourceName"] = resource;
        // An update replaces the whole contact and gives it a fresh etag.
        person["etag"] = served.new_id("%etag");
        **contact = person;
        return json_answer(200, person);
    }
    if (request.method == "DELETE" && action == "deleteContact") {
        // Erasing by value removes the first contact equal to the one found.
        served.contacts.erase(std::find(served.contacts.begin(), served.contacts.end(), **contact));
        return json_answer(200, Json::object());
    }
    return std::nullopt;
}

// ---- Graph -----------------------------------------------------------------------------------

Json graph_answered(Json item) {
    // All-day events are answered exactly as stored.
    if (!item.value("isAllDay", false)) {
        if (item.contains("start")) answer_in_utc(item["start"], true);
        if (item.contains("end")) answer_in_utc(item["end"], true);
    }
    return item;
}

std::optional<CannedAnswer> graph_events(Served& served, const RecordedRequest& request, const Target& t,
                                         const std::string& origin) {
    const auto& s = t.segments;
    // The caller has already checked that the first segment is "me".
    if (request.method == "GET" && s.size() == 2 && s[1] == "calendars") {
        return json_answer(200, Json{{"value", served.calendars}});
    }
    if (s.size() == 4 && s[1] == "calendars") {
        Json* items = served.events_of(s[2]);
        if (items == nullptr) return not_found();
        // Only paging is applied. Any other query parameter, such as a date range, is ignored, and
        // $top defaults to 10.
        if (request.method == "GET" && s[3] == "calendarView") {
            const Json listed = single_events(*items, true);
            const std::size_t size = t.number("$top", 10);
            const std::size_t first = t.number("$skiptoken", 0);
            Json page{{"value", Json::array()}};
            for (auto& item : page_of(listed, first, size)) page["value"].push_back(graph_answered(item));
            if (first + size < listed.size()) {
                // The next link is the original target with any old skip token cut off and the new
                // offset appended. For example,
                // "/v1.0/me/calendars/c1/calendarView?startDateTime=x&$top=10" gives
                // "...&$top=10&$skiptoken=10", prefixed by origin.
                const std::string raw = request.target;
                const auto skip = raw.find("&$skiptoken=");
                page["@odata.nextLink"] = origin + raw.substr(0, skip) + "&$skiptoken=" + std::to_string(first + size);
            }
            return json_answer(200, page);
        }
        if (request.method == "POST" && s[3] == "events") {
            Json event = parsed_body(request);
            event["id"] = served.new_id("AAMk");
            event["isOrganizer"] = true;
            event["isCancelled"] = false;
            event["organizer"] = Json{{"emailAddress", {{"address", served.owner}, {"name", ""}}}};
            event["responseStatus"] = Json{{"response", "organizer"}};
            // A non-null recurrence makes the new event a series master, which listings expand
            // into occurrences.
            event["type"] = event.contains("recurrence") && !event["recurrence"].is_null() ? "seriesMaster" : "singleInstance";
            if (event.contains("attendees")) {
                for (auto& attendee : event["attendees"]) attendee["status"] = Json{{"response", "none"}};
            }
            items->push_back(event);
            return json_answer(201, graph_answered(event));
        }
        return std::nullopt;
    }
    if (s.size() < 3 || s[1] != "events") return std::nullopt;
    // Graph event paths name no calendar, so every calendar is searched.
    auto found = served.find_event(s[2]);
    if (!found) return status_answer(404, provider_error_body(404, "The specified object was not found.", "ErrorItemNotFound"));
    Json& item = (*found->first)[found->second];
    if (s.size() == 4 && request.method == "POST") {
        // Any action other than accept or decline is recorded as tentativelyAccepted.
        const std::string response = s[3] == "accept" ? "accepted" : s[3] == "decline" ? "declined" : "tentativelyAccepted";
        item["responseStatus"] = Json{{"response", response}};
        return empty_answer(202);
    }
    if (s.size() != 3) return std::nullopt;
    if (request.method == "GET") return json_answer(200, graph_answered(item));
    if (request.method == "PATCH") {
        merge_into(item, parsed_body(request));
        return json_answer(200, graph_answered(item));
    }
    if (request.method == "DELETE") {
        remove_event(served, s[2], true);
        return empty_answer(204);
    }
    return std::nullopt;
}

std::optional<CannedAnswer> graph_contacts(Served& served, const RecordedRequest& request, const Target& t) {
    const auto& s = t.segments;
    // Contacts are listed all at once, without paging.
    if (s.size() == 2 && request.method == "GET") return json_answer(200, Json{{"value", served.contacts}});
    if (s.size() == 2 && request.method == "POST") {
        Json contact = parsed_body(request);
        contact["id"] = served.new_id("AAMkC");
        served.contacts.push_back(contact);
        return json_answer(201, contact);
    }
    if (s.size() != 3) return std::nullopt;
    auto contact = find_contact(served, "id", s[2]);
    if (!contact) return status_answer(404, provider_error_body(404, "The specified object was not found.", "ErrorItemNotFound"));
    if (request.method == "PATCH") {
        merge_into(**contact, parsed_body(request));
        return json_answer(200, **contact);
    }
    if (request.method == "DELETE") {
        served.contacts.erase(std::find(served.contacts.begin(), served.contacts.end(), **contact));
        return empty_answer(204);
    }
    return std::nullopt;
}

Json parsed_items(const std::vector<std::string>& texts) {
    Json items = Json::array();
    // Unlike request bodies, seed texts must be valid JSON, and parse throws on anything else.
    for (const auto& text : texts) items.push_back(Json::parse(text));
    return items;
}

}  // namespace

// Seeds a fresh data set and installs a handler. served_ and the handler's closure share ownership
// of the data. Each request takes the mutex, answers with the refusal when one matches, and
// otherwise passes to route, whose nullopt means the path is not handled.
void FakeWebApi::serve_with(ProviderData data,
                            std::function<std::optional<CannedAnswer>(Served&, const RecordedRequest&)> route) {
    auto served = std::make_shared<Served>();
    served->owner = std::move(data.owner);
    served->calendars = parsed_items(data.calendars);
    for (auto& [calendar, items] : data.events) served->events.emplace_back(calendar, parsed_items(items));
    served->contacts = parsed_items(data.contacts);
    served_ = served;
    server_.set_handler([served, route = std::move(route)](const RecordedRequest& request) -> std::optional<CannedAnswer> {
        std::lock_guard lock(served->mutex);
        // A refusal with an empty method matches every request.
        if (const auto& refusal = served->refusal; refusal && (refusal->method.empty() || refusal->method == request.method)) {
            return status_answer(refusal->status, provider_error_body(refusal->status, refusal->message));
        }
        return route(*served, request);
    });
}

void FakeWebApi::refuse_all(int http_status, std::string message, std::string method) {
    // A refusal needs served data to attach to, so serve must run first.
    if (!served_) throw std::logic_error("refuse_all needs served data");
    std::lock_guard lock(served_->mutex);
    served_->refusal = Refusal{http_status, std::move(message), std::move(method)};
}

void FakeWebApi::accept_all() {
    // Without served data there is no refusal to clear.
    if (!served_) return;
    std::lock_guard lock(served_->mutex);
    served_->refusal.reset();
}

std::string FakeWebApi::served() const {
    // "{}" is returned when nothing is being served.
    if (!served_) return "{}";
    std::lock_guard lock(served_->mutex);
    Json events = Json::object();
    // Events are keyed by calendar id in the dump. They keep what clients changed, with times as
    // written.
    for (const auto& [calendar, items] : served_->events) events[calendar] = items;
    return Json{{"calendars", served_->calendars}, {"events", events}, {"contacts", served_->contacts}}.dump();
}

void FakeGoogle::serve(ProviderData data) {
    serve_with(std::move(data), [](Served& served, const RecordedRequest& request) -> std::optional<CannedAnswer> {
        // Calendar paths are tried before People paths.
        if (const auto calendar = parse_target(request.target, calendar_path)) {
            return google_calendar(served, request, *calendar);
        }
        if (const auto people = parse_target(request.target, people_path)) return google_people(served, request, *people);
        return std::nullopt;
    });
}

void FakeGraph::serve(ProviderData data) {
    // The origin is read once, when serving starts, and copied into the closure for next links.
    const std::string origin_url = origin();
    serve_with(std::move(data), [origin_url](Served& served, const RecordedRequest& request) -> std::optional<CannedAnswer> {
        const auto target = parse_target(request.target, base_path);
        if (!target || target->at(0) != "me") return std::nullopt;
        // Paths under /me/contacts go to the contact routes, and everything else under /me goes to
        // the event routes.
        if (target->at(1) == "contacts") return graph_contacts(served, request, *target);
        return graph_events(served, request, *target, origin_url);
    });
}

}  // namespace ombrelin::testing
