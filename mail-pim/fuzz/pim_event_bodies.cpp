// The event the user enters reaches the body builders unchecked: any times, zone, texts,
// weekdays and counts, and series dates at both ends of the supported range, must give a body
// or a refusal, never a crash.
//
// Input: lines separated by "\n": start, end, time zone, subject, flag bytes, location, body,
// attendee addresses separated by ",", weekday bytes, until date.
#include "mail_pim/event_times.hpp"
#include "mail_pim/google_event_body.hpp"
#include "mail_pim/graph_event_body.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using namespace ombrelin;

// Always returns at least one part. Empty text gives one empty part, and "a,,b" gives "a", "" and
// "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

core::EventInput event_input(std::string_view bytes) {
    const std::vector<std::string_view> lines = split(bytes, '\n');
    // Lines beyond the input read as empty, and flag bytes beyond the flags line read as 0, so any
    // input, even an empty one, builds an event.
    const auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string_view(); };
    const std::string_view flags = line(4);
    const auto flag = [&](std::size_t i) { return i < flags.size() ? static_cast<std::uint8_t>(flags[i]) : std::uint8_t{0}; };

    core::EventInput input;
    input.start = line(0);
    input.end = line(1);
    input.time_zone = line(2);
    input.subject = line(3);
    // Bits of flag byte 0: 1 makes the event all-day, 2 takes the location and 4 the body.
    input.all_day = (flag(0) & 1) != 0;
    if ((flag(0) & 2) != 0) input.location = line(5);
    if ((flag(0) & 4) != 0) input.body = line(6);
    // The modulo keeps the cast value among six values.
    input.show_as = static_cast<core::ShowAs>(flag(1) % 6);
    // Multiplying a byte by 16843009 copies it into all four bytes: 1 gives 16843009 and 255 gives
    // 4294967295. Only odd bytes set a reminder, so the value is never zero.
    if ((flag(2) & 1) != 0) input.reminder_minutes = flag(2) * 16843009u;  // spreads over all 32 bits
    for (const std::string_view address : split(line(7), ',')) {
        if (address.empty()) continue;
        // Even-length addresses get the address as their name and odd ones none, and the kind
        // comes from the length modulo 3. For example "a@b" (length 3) has no name and kind 0.
        input.attendees.push_back(core::Attendee{(address.size() % 2 == 0) ? std::optional<std::string>(address) : std::nullopt,
                                                 std::string(address), static_cast<core::AttendeeKind>(address.size() % 3),
                                                 core::ResponseStatus::none});
    }
    // A series exists only when flag byte 3 is odd. Its bits 1 and 2 choose the frequency, and the
    // weekday bytes are passed raw, whatever their values.
    if ((flag(3) & 1) != 0) {
        core::Recurrence recurrence;
        recurrence.frequency = static_cast<core::Frequency>((flag(3) >> 1) % 4);
        recurrence.interval = flag(5) * 16843009u;
        for (const char day : line(8)) recurrence.weekdays.push_back(static_cast<std::uint8_t>(day));
        const auto until = core::parse_date(line(9));
        switch (flag(6) % 3) {
            case 0: recurrence.end = core::RecurrenceNever{}; break;
            // An until date that does not parse falls back to the earliest representable year.
            case 1: recurrence.end = core::RecurrenceUntil{until ? *until : core::CalendarDate{std::numeric_limits<std::int32_t>::min(), 1, 1}}; break;
            // With flag byte 7 missing or zero the count is 0.
            default: recurrence.end = core::RecurrenceCount{flag(7) * 16843009u}; break;
        }
        input.recurrence = recurrence;
    }
    return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const core::EventInput input = event_input(std::string_view(reinterpret_cast<const char*>(data), size));
    // Both times are parsed in both modes, whatever the all-day flag says.
    for (const bool all_day : {false, true}) {
        (void)pim::parse_input_time(input.start, all_day);
        (void)pim::parse_input_time(input.end, all_day);
    }
    // Series starts: none, the first day of the smallest int32 year, the last day of the largest,
    // and a leap day.
    const std::optional<core::CalendarDate> series_starts[] = {
        std::nullopt, core::CalendarDate{std::numeric_limits<std::int32_t>::min(), 1, 1},
        core::CalendarDate{std::numeric_limits<std::int32_t>::max(), 12, 31}, core::CalendarDate{2024, 2, 29}};
    // Results are discarded; the run fails only if a body builder crashes.
    for (const auto& series_start : series_starts) {
        (void)pim::graph_event_body(input, input.recurrence, series_start);
        (void)pim::google_event_body(input, input.recurrence, series_start);
    }
    return 0;
}
