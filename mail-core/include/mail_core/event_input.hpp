#pragma once
// The content of one calendar event as the user edits it, with its repetition rule, and which
// part of a series a change is for.

#include "mail_core/calendar.hpp"
#include "mail_core/json_enum.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrelin::core {

enum class Frequency { daily, weekly, monthly, yearly };

template <>
struct JsonEnumNames<Frequency> {
    static constexpr std::array<std::string_view, 4> names{"daily", "weekly", "monthly", "yearly"};
};

// When a repetition stops.
struct RecurrenceNever {
    friend bool operator==(const RecurrenceNever&, const RecurrenceNever&) = default;
};
struct RecurrenceUntil {
    CalendarDate date;
    friend bool operator==(const RecurrenceUntil&, const RecurrenceUntil&) = default;
};
struct RecurrenceCount {
    std::uint32_t count = 0;
    friend bool operator==(const RecurrenceCount&, const RecurrenceCount&) = default;
};
using RecurrenceEnd = std::variant<RecurrenceNever, RecurrenceUntil, RecurrenceCount>;

struct Recurrence {
    Frequency frequency = Frequency::daily;
    std::uint32_t interval = 0;          // 0 is sent to the providers as 1
    std::vector<std::uint8_t> weekdays;  // 0 = Monday; taken as given, the providers filter them
    RecurrenceEnd end;
    friend bool operator==(const Recurrence&, const Recurrence&) = default;
};

// `start` and `end` stay texts: the provider conversions read them in `time_zone`.
struct EventInput {
    std::int64_t calendar_id = 0;
    std::string subject;
    std::string start;
    std::string end;
    bool all_day = false;
    std::string time_zone;
    std::optional<std::string> location;
    std::optional<std::string> body;
    std::vector<Attendee> attendees;
    std::optional<std::uint32_t> reminder_minutes;
    ShowAs show_as = ShowAs::busy;
    std::optional<Recurrence> recurrence;
    friend bool operator==(const EventInput&, const EventInput&) = default;
};

// Whether a change of a recurring event touches the one occurrence or the whole series.
enum class EditScope { this_event, series };

template <>
struct JsonEnumNames<EditScope> {
    static constexpr std::array<std::string_view, 2> names{"this", "series"};
};

}  // namespace ombrelin::core
