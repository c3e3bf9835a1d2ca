#pragma once
// An event as a calendar provider returns it: an Event without its three local ids.

#include "mail_core/calendar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::core {

struct RemoteEvent {
    std::string remote_id;
    std::optional<std::string> series_id;
    EventKind kind = EventKind::single;
    std::string subject;
    EventTime time;
    std::optional<std::string> location;
    std::optional<std::string> body;
    std::optional<Attendee> organizer;
    bool is_organizer = false;
    std::vector<Attendee> attendees;
    ResponseStatus my_response = ResponseStatus::none;
    bool cancelled = false;
    std::optional<std::string> online_url;
    std::optional<std::uint32_t> reminder_minutes;
    ShowAs show_as = ShowAs::busy;
    friend bool operator==(const RemoteEvent&, const RemoteEvent&) = default;
};

// The event to store: local id 0, the given calendar and account, everything else from the
// provider's event.
inline Event into_event(RemoteEvent remote, std::int64_t calendar_id, const AccountId& account_id) {
    Event event;
    event.calendar_id = calendar_id;
    event.account_id = account_id;
    event.remote_id = std::move(remote.remote_id);
    event.series_id = std::move(remote.series_id);
    event.kind = remote.kind;
    event.subject = std::move(remote.subject);
    event.time = std::move(remote.time);
    event.location = std::move(remote.location);
    event.body = std::move(remote.body);
    event.organizer = std::move(remote.organizer);
    event.is_organizer = remote.is_organizer;
    event.attendees = std::move(remote.attendees);
    event.my_response = remote.my_response;
    event.cancelled = remote.cancelled;
    event.online_url = std::move(remote.online_url);
    event.reminder_minutes = remote.reminder_minutes;
    event.show_as = remote.show_as;
    return event;
}

}  // namespace ombrelin::core
